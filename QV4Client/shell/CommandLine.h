#pragma once

#include "shell/ShellWindows.h"

#include <QString>
#include <QStringList>

class QIODevice;

// Reading the console's start-up options, as its own restarts, the log-in-as-client module and a
// host application write them: every option is found anywhere inside an argument, and its value is
// the argument without as many leading characters as the option text has.

namespace CommandLineOptions {
// The creative options' value when they are absent.
inline constexpr qint32 NotGiven = -777;
} // namespace CommandLineOptions

// Reads the options from every argument, index 0 (the program path) included, in order; a later
// argument overwrites what an earlier one set, and one argument may set several options.
// HostTopWindow starts as HostWindow; the embedding replaces it by the host's top-level ancestor.
TCommandLineOptions ParseCommandLine(const QStringList &arguments);

// A window id: decimal, or hexadecimal after "$", "x" or "0x"; 0 for anything else.
quint64 ParseWindowHandle(const QString &text);

// A creative option's value: its first 255 characters read as decimal digits with an optional
// leading "-", up to the first character that is not a digit; empty (or no digits) gives 0.
qint32 ParseCreativeNumber(const QString &text);

// The web-service base path: the "wspath:" option when given; otherwise the description stamped
// into the program cut at its first "&", replaced by the first line of "wspath.txt" beside the
// program when that file exists (even an empty one). A result that is not empty ends with "/".
QString ChooseWebServiceBasePath(const QString &cmdServicePath, const QString &programFolder,
                                 const QString &fileDescription);
// The same with the description compiled into the program.
QString ChooseWebServiceBasePath(const QString &cmdServicePath, const QString &programFolder);

// "execution.txt" beside the program (its content is never read): no installation offer and no
// version check.
bool ExecutionMarkerPresent(const QString &programFolder);
// A program folder whose path contains "execution": no installation offer and no update download.
bool InExecutionFolder(const QString &programFolder);

// The automatic logins do not run when the arguments, each followed by a line break, contain "x:1".
bool AutoLoginBlocked(const QStringList &commandLineArgs);

// The arguments a restart passes on: arguments 1 and later, each as it stands, without those that
// carry credentials ("kvuser:", "kvpass:", "kvtoken:"), which must not appear in another process's
// command line, and without the token-on-input flag, whose input a restart does not get.
QStringList RestartArguments(const QStringList &commandLineArgs);

// The argument that tells a console to read its session token from its standard input at start-up
// (first line, written by the console that started it), so that the token never appears in any
// process's command line. The token read is used as a "kvtoken:" token is.
inline constexpr QLatin1StringView TokenOnInputOption("kvtoken-stdin");
bool TokenOnInputRequested(const QStringList &commandLineArgs);
// The token of the input: its first line without surrounding blanks; empty when the input holds
// more than a token can be (4 KiB) or anything but printable ASCII on that line.
QString ReadSessionToken(QIODevice &input);
// The same from the process's standard input; empty when that is a terminal (nobody writes a token
// there and the start would wait for one).
QString ReadSessionTokenFromStandardInput();

// The path of a file in a folder given with or without its trailing "/".
QString besideFolder(const QString &folder, const QString &fileName);
