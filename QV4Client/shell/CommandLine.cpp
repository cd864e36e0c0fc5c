/*
 * Turns the start-up arguments into options, chooses the web-service base path and prepares the
 * arguments of a restart. ParseCommandLine tests each argument against optionTable and hands
 * numeric values to the two number parsers; RestartArguments goes through the same table to leave
 * credentials out. A session token can also come by standard input: TokenOnInputRequested looks
 * for the flag, ReadSessionTokenFromStandardInput opens the input and ReadSessionToken checks what
 * it holds. No state is kept between calls.
 */
#include "shell/CommandLine.h"

#include "server/QVVersion.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

#include <unistd.h>

namespace {

enum class Option
{
    HostWindow,
    User,
    Password,
    Token,
    ServicePath,
    Module,
    HostApp,
    CreativeID,
    CreativeCategoryID
};

// Ties an option to the text that marks it. The length of the text is also the number of
// characters ParseCommandLine takes off the argument.
struct OptionText
{
    Option option;
    QLatin1StringView text;
};

// In the order they are tested.
constexpr OptionText optionTable[] = {
    {Option::HostWindow, QLatin1StringView("axwnd:")},
    {Option::User, QLatin1StringView("kvuser:")},
    {Option::Password, QLatin1StringView("kvpass:")},
    {Option::Token, QLatin1StringView("kvtoken:")},
    {Option::ServicePath, QLatin1StringView("wspath:")},
    {Option::Module, QLatin1StringView("kvmodule:")},
    {Option::HostApp, QLatin1StringView("isquorlin:")},
    {Option::CreativeID, QLatin1StringView("kvcreativeid:")},
    {Option::CreativeCategoryID, QLatin1StringView("kvcreativecatid:")},
};

// RestartArguments relies on this list: a new option that carries a secret has to be added here,
// or a restart puts it on the new process's command line.
bool isCredential(Option option)
{
    return option == Option::User || option == Option::Password || option == Option::Token;
}

// Fails on empty text, on a foreign character and on a number beyond 64 bits; letters count as
// digits only in base 16.
bool parseUnsigned(QStringView digits, int base, quint64 &value)
{
    if (digits.isEmpty())
        return false;
    // Digits only: toULongLong would also take a sign and surrounding blanks.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!digit && !(base == 16 && hex))
            return false;
    }
    bool ok = false;
    value = digits.toULongLong(&ok, base);
    return ok;
}

} // namespace

TCommandLineOptions ParseCommandLine(const QStringList &arguments)
{
    TCommandLineOptions options;
    options.CommandLineArgs = arguments;
    for (const QString &argument : arguments) {
        for (const OptionText &entry : optionTable) {
            // The search is case-sensitive and does not stop at the first hit, so one argument can
            // set several options. "kvuser:anna" loses 7 characters and gives "anna";
            // "/kvuser:anna" loses 7 as well and gives ":anna".
            if (!argument.contains(entry.text))
                continue;
            // The option's length comes off the front wherever the option text stood.
            const QString value = argument.mid(entry.text.size());
            switch (entry.option) {
            case Option::HostWindow:
                options.HostWindow = ParseWindowHandle(value);
                options.HostTopWindow = options.HostWindow;
                break;
            case Option::User:
                options.CmdUser = value;
                break;
            case Option::Password:
                options.CmdPassword = value;
                break;
            case Option::Token:
                options.CmdToken = value;
                break;
            case Option::ServicePath:
                options.CmdServicePath = value;
                break;
            case Option::Module:
                options.CmdModule = value;
                break;
            case Option::HostApp:
                // The presence of the option is enough; its value is not looked at.
                options.HostAppMode = true;
                break;
            case Option::CreativeID:
                options.CmdCreativeID = ParseCreativeNumber(value);
                break;
            case Option::CreativeCategoryID:
                options.CmdCreativeCategoryID = ParseCreativeNumber(value);
                break;
            }
        }
    }
    return options;
}

quint64 ParseWindowHandle(const QString &text)
{
    QStringView view(text);
    int base = 10;
    // "$1F", "x1F", "0x1F" and "31" all give 31. "1F" without a prefix is read as decimal and
    // gives 0, as does "$" alone.
    if (view.startsWith(u'$')) {
        view = view.mid(1);
        base = 16;
    } else if (view.startsWith(u"0x", Qt::CaseInsensitive)) {
        view = view.mid(2);
        base = 16;
    } else if (view.startsWith(u'x', Qt::CaseInsensitive)) {
        view = view.mid(1);
        base = 16;
    }
    quint64 value = 0;
    return parseUnsigned(view, base, value) ? value : 0;
}

qint32 ParseCreativeNumber(const QString &text)
{
    const QStringView view = QStringView(text).left(255);
    qsizetype at = 0;
    const bool negative = view.startsWith(u'-');
    if (negative)
        at = 1;
    qint64 value = 0;
    // One more than the largest qint32, because the negative range reaches one further:
    // "-2147483648" must survive, while a positive value is cut to 2147483647 at the end.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    for (; at < view.size() && view.at(at).unicode() >= '0' && view.at(at).unicode() <= '9'; ++at) {
        // Beyond the range of an identifier the value stays at its bound.
        value = qMin(limit, value * 10 + (view.at(at).unicode() - '0'));
    }
    if (negative)
        return qint32(-value);
    return qint32(qMin(value, qint64(std::numeric_limits<qint32>::max())));
}

QString besideFolder(const QString &folder, const QString &fileName)
{
    // An empty folder gives the bare file name, a relative path; adding "/" would point to the
    // root folder instead.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + fileName;
    return folder + u'/' + fileName;
}

QString ChooseWebServiceBasePath(const QString &cmdServicePath, const QString &programFolder,
                                 const QString &fileDescription)
{
    QString path;
    if (cmdServicePath.isEmpty()) {
        // A description "base/app&more" gives "base/app", which ends as "base/app/".
        const qsizetype amp = fileDescription.indexOf(u'&');
        path = amp < 0 ? fileDescription : fileDescription.left(amp);

        QFile file(besideFolder(programFolder, QStringLiteral("wspath.txt")));
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(file.readAll());
            if (text.startsWith(QChar(QChar::ByteOrderMark)))
                text.remove(0, 1);
            qsizetype end = 0;
            // Either kind of line ending stops the scan, and later lines are ignored. Blanks on
            // the first line stay part of the path.
            while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
                ++end;
            path = text.left(end);
        }
    } else {
        path = cmdServicePath;
    }
    // An empty path stays empty, so that it can still be told from a given one and does not become
    // "/".
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString ChooseWebServiceBasePath(const QString &cmdServicePath, const QString &programFolder)
{
    return ChooseWebServiceBasePath(cmdServicePath, programFolder, GetFileDescription());
}

bool ExecutionMarkerPresent(const QString &programFolder)
{
    return QFileInfo::exists(besideFolder(programFolder, QStringLiteral("execution.txt")));
}

bool InExecutionFolder(const QString &programFolder)
{
    // Case-sensitive and not bound to a whole folder name: "/srv/execution-2/" matches,
    // "/srv/Execution/" does not.
    return programFolder.trimmed().contains(QLatin1StringView("execution"));
}

bool AutoLoginBlocked(const QStringList &commandLineArgs)
{
    QString text;
    // The line break keeps an argument ending in "x:" and a next one starting with "1" from
    // forming a match. Within one argument the text may stand anywhere, so "max:10" blocks too.
    for (const QString &argument : commandLineArgs)
        text += argument + QStringLiteral("\r\n");
    return text.contains(QLatin1StringView("x:1"));
}

QStringList RestartArguments(const QStringList &commandLineArgs)
{
    QStringList passed;
    for (qsizetype i = 1; i < commandLineArgs.size(); ++i) {
        const QString &argument = commandLineArgs.at(i);
        // A substring test, wider than the exact comparison in TokenOnInputRequested. One hit
        // drops the whole argument, together with any other option it carries.
        bool dropped = argument.contains(TokenOnInputOption);
        for (const OptionText &entry : optionTable) {
            if (isCredential(entry.option) && argument.contains(entry.text))
                dropped = true;
        }
        if (!dropped)
            passed.append(argument);
    }
    return passed;
}

bool TokenOnInputRequested(const QStringList &commandLineArgs)
{
    for (qsizetype i = 1; i < commandLineArgs.size(); ++i) {
        // Only the exact flag counts, so that an argument merely containing its text does not make
        // the start-up wait for input.
        if (commandLineArgs.at(i) == TokenOnInputOption)
            return true;
    }
    return false;
}

QString ReadSessionToken(QIODevice &input)
{
    constexpr qint64 limit = 4096;
    QByteArray bytes;
    // Reads block until the writer has closed its end: nothing but end of input gives an empty read.
    while (bytes.size() <= limit) {
        // Asks for up to one byte more than the limit, which is how too long an input is noticed
        // without reading it all: 4096 bytes are accepted, 4097 are refused.
        const QByteArray chunk = input.read(limit + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > limit)
        return {};
    const qsizetype end = bytes.indexOf('\n');
    // Input without a line feed is taken whole. Trimming also removes the carriage return of a
    // CRLF ending.
    const QByteArray line = (end < 0 ? bytes : bytes.left(end)).trimmed();
    for (const char c : line) {
        // Blanks inside the line are refused as well. Bytes above 0x7F fail whether char is signed
        // (they are negative) or unsigned (they exceed 0x7E).
        if (c < 0x21 || c > 0x7E)
            return {};
    }
    return QString::fromLatin1(line);
}

QString ReadSessionTokenFromStandardInput()
{
    if (::isatty(STDIN_FILENO))
        return {};
    QFile input;
    // DontCloseHandle leaves descriptor 0 open when the local QFile is destroyed.
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return ReadSessionToken(input);
}
