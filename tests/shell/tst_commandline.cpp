/*
 * Checks the functions that read the console's start arguments, choose the web service address and
 * build the arguments for a restart. The table-driven tests come in pairs: QTest runs a slot once
 * for each row of the slot named like it with _data, and QFETCH reads the columns by name and
 * type, so both halves have to change together. No state passes from one test to the next; those
 * that need files make a temporary folder of their own.
 */
#include "shell/CommandLine.h"

#include "qvversion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void options_data();
    void options();
    void laterArgumentWins();
    void windowHandle_data();
    void windowHandle();
    void creativeNumber_data();
    void creativeNumber();

    void basePath_data();
    void basePath();
    void compiledDefaultBasePath();

    void markers();
    void autoLoginBlocked_data();
    void autoLoginBlocked();
    void restartArguments();
};

// Given the program path alone, the fields keep their starting values. The creative numbers start
// at -777 and not at 0, because an empty "kvcreativeid:" is read as 0 and has to differ from an
// option that was not given.
void TestCommandLine::defaults()
{
    const TCommandLineOptions options = ParseCommandLine({QStringLiteral("/opt/kv/korvanta_mhclient")});
    QCOMPARE(options.CommandLineArgs, QStringList{QStringLiteral("/opt/kv/korvanta_mhclient")});
    QCOMPARE(options.HostWindow, quint64(0));
    QCOMPARE(options.HostTopWindow, quint64(0));
    QVERIFY(options.CmdUser.isEmpty());
    QVERIFY(options.CmdPassword.isEmpty());
    QVERIFY(options.CmdToken.isEmpty());
    QVERIFY(options.CmdServicePath.isEmpty());
    QVERIFY(options.CmdModule.isEmpty());
    QCOMPARE(options.CmdCreativeID, -777);
    QCOMPARE(options.CmdCreativeCategoryID, -777);
    QVERIFY(!options.HostAppMode);
}

// One argument after the program path; the field it must set and the value.
void TestCommandLine::options_data()
{
    // Expected values are text whatever the type of the field, so that one table covers strings,
    // numbers and flags; options() turns the parsed fields into text before it compares.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("user") << "kvuser:user1"
                          << "CmdUser"
                          << "user1";
    // Seven characters come off the front whatever they are.
    QTest::newRow("user inside") << "xkvuser:user1"
                                 << "CmdUser"
                                 << ":user1";
    QTest::newRow("password") << "kvpass:s3cr3t"
                              << "CmdPassword"
                              << "s3cr3t";
    QTest::newRow("token") << "kvtoken:abc-123"
                           << "CmdToken"
                           << "abc-123";
    QTest::newRow("service path") << "wspath:https://h.example/ws"
                                  << "CmdServicePath"
                                  << "https://h.example/ws";
    QTest::newRow("module") << "kvmodule:12"
                            << "CmdModule"
                            << "12";
    QTest::newRow("host mode") << "isquorlin:whatever"
                               << "HostAppMode"
                               << "true";
    QTest::newRow("host window") << "axwnd:4242"
                                 << "HostWindow"
                                 << "4242";
    // 0x1f is 1 * 16 + 15 = 31.
    QTest::newRow("host window hex") << "axwnd:0x1f"
                                     << "HostWindow"
                                     << "31";
    QTest::newRow("host window not a number") << "axwnd:abc"
                                              << "HostWindow"
                                              << "0";
    QTest::newRow("creative") << "kvcreativeid:-15"
                              << "CmdCreativeID"
                              << "-15";
    QTest::newRow("creative category") << "kvcreativecatid:8"
                                       << "CmdCreativeCategoryID"
                                       << "8";
    QTest::newRow("creative empty") << "kvcreativeid:"
                                    << "CmdCreativeID"
                                    << "0";
    // "kvcreativeid:" does not occur inside "kvcreativecatid:".
    QTest::newRow("category leaves id") << "kvcreativecatid:8"
                                        << "CmdCreativeID"
                                        << "-777";
    QTest::newRow("unknown") << "--verbose"
                             << "CmdUser"
                             << "";
}

void TestCommandLine::options()
{
    QFETCH(QString, argument);
    QFETCH(QString, field);
    QFETCH(QString, value);

    const TCommandLineOptions o = ParseCommandLine({QStringLiteral("prog"), argument});
    const QHash<QString, QString> fields = {
        {QStringLiteral("CmdUser"), o.CmdUser},
        {QStringLiteral("CmdPassword"), o.CmdPassword},
        {QStringLiteral("CmdToken"), o.CmdToken},
        {QStringLiteral("CmdServicePath"), o.CmdServicePath},
        {QStringLiteral("CmdModule"), o.CmdModule},
        {QStringLiteral("HostAppMode"), o.HostAppMode ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("HostWindow"), QString::number(o.HostWindow)},
        {QStringLiteral("CmdCreativeID"), QString::number(o.CmdCreativeID)},
        {QStringLiteral("CmdCreativeCategoryID"), QString::number(o.CmdCreativeCategoryID)},
    };
    // Without this check a misspelt field name in the table would read as an empty string from
    // value(), and a row that expects an empty string would pass.
    QVERIFY(fields.contains(field));
    QCOMPARE(fields.value(field), value);
    // One "axwnd:" argument fills both host handles, so these rows check the second as well,
    // including the 0 of a text that is no number.
    if (field == u"HostWindow")
        QCOMPARE(o.HostTopWindow, o.HostWindow);
}

// A later argument replaces an earlier one for its own option only: "wspath:a", standing between
// two user names, survives.
void TestCommandLine::laterArgumentWins()
{
    const TCommandLineOptions o =
        ParseCommandLine({QStringLiteral("prog"), QStringLiteral("kvuser:first"), QStringLiteral("wspath:a"),
                          QStringLiteral("kvuser:second")});
    QCOMPARE(o.CmdUser, QStringLiteral("second"));
    QCOMPARE(o.CmdServicePath, QStringLiteral("a"));

    // The program path is read as well, and one argument may carry two options.
    const TCommandLineOptions p = ParseCommandLine({QStringLiteral("/tmp/kvmodule:3/prog")});
    // The nine characters are "/tmp/kvmo": the length of "kvmodule:" is cut from the start of the
    // argument, not from the place where the option was found.
    QCOMPARE(p.CmdModule, QStringLiteral("dule:3/prog")); // nine characters off the front
    const TCommandLineOptions q =
        ParseCommandLine({QStringLiteral("prog"), QStringLiteral("kvuser:kvpass:x")});
    // Both option names occur in this argument and both are seven characters long, so each field
    // gets what follows "kvuser:".
    QCOMPARE(q.CmdUser, QStringLiteral("kvpass:x"));
    QCOMPARE(q.CmdPassword, QStringLiteral("kvpass:x"));
}

// Plain digits are decimal, while "$", "x" and "0x" announce hex. 0x3E00001 equals 65011713, so
// the first three rows spell the same window in three ways. A text that is not a number as a whole
// gives 0, the same value as when no host was named.
void TestCommandLine::windowHandle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("handle");
    QTest::newRow("decimal") << "65011713" << quint64(65011713);
    QTest::newRow("dollar") << "$3E00001" << quint64(0x3E00001);
    QTest::newRow("x") << "x3e00001" << quint64(0x3E00001);
    QTest::newRow("0X") << "0X10" << quint64(16);
    QTest::newRow("empty") << "" << quint64(0);
    QTest::newRow("letters") << "abc" << quint64(0);
    QTest::newRow("hex without prefix") << "3e00001" << quint64(0);
    QTest::newRow("blank") << " 12" << quint64(0);
    QTest::newRow("negative") << "-5" << quint64(0);
    QTest::newRow("prefix only") << "0x" << quint64(0);
}

void TestCommandLine::windowHandle()
{
    QFETCH(QString, text);
    QFETCH(quint64, handle);
    QCOMPARE(ParseWindowHandle(text), handle);
}

// Unlike a window handle, a creative number is read as far as its digits go: "12ab" is 12, whereas
// the handle "3e00001" is 0. The last row is 254 zeros and "79": the 7 is character 255, the 9 is
// cut off, and the result is 7 instead of 79.
void TestCommandLine::creativeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("digits") << "1234" << 1234;
    QTest::newRow("negative") << "-42" << -42;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("minus only") << "-" << 0;
    QTest::newRow("trailing text") << "12ab" << 12;
    QTest::newRow("text") << "abc" << 0;
    // 300 nines do not fit 32 bits, so the value has to stop at the limit and not wrap around. The
    // lowest value is written as -2147483647 - 1 because 2147483648 by itself does not fit an int.
    QTest::newRow("huge") << QString(300, u'9') << 2147483647;
    QTest::newRow("huge negative") << u'-' + QString(300, u'9') << qint32(-2147483647 - 1);
    // Only the first 255 characters are read.
    QTest::newRow("cut at 255") << QString(254, u'0') + QStringLiteral("79") << 7;
}

void TestCommandLine::creativeNumber()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(ParseCreativeNumber(text), value);
}

// The option beats wspath.txt, and the file beats the description. Whichever source wins, a result
// that is not empty ends in exactly one slash.
void TestCommandLine::basePath_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QString>("expected");

    // The description is cut at its first "&" and then gets its slash; "&&&&" leaves nothing, and
    // nothing gets no slash.
    QTest::newRow("description") << ""
                                 << "https://d.example/ws&&&&&&" << false << QByteArray()
                                 << "https://d.example/ws/";
    QTest::newRow("description with slash")
        << ""
        << "https://d.example/ws/" << false << QByteArray() << "https://d.example/ws/";
    QTest::newRow("empty description") << ""
                                       << "&&&&" << false << QByteArray() << "";
    // Only the first line counts, and its "\r" has to go before the slash is added, or it would
    // end up inside the address.
    QTest::newRow("file replaces description")
        << ""
        << "https://d.example/ws" << true << QByteArray("https://f.example/qv\r\nsecond line\r\n")
        << "https://f.example/qv/";
    QTest::newRow("file lf only") << ""
                                  << "" << true << QByteArray("https://f.example/qv/\nx")
                                  << "https://f.example/qv/";
    QTest::newRow("file without line end")
        << ""
        << "" << true << QByteArray("https://f.example/qv") << "https://f.example/qv/";
    // The three bytes of the UTF-8 byte order mark must not become part of the address. The last
    // escape ends where it should because "h" is no hex digit.
    QTest::newRow("file with bom") << ""
                                   << "" << true << QByteArray("\xEF\xBB\xBFhttps://f.example/qv")
                                   << "https://f.example/qv/";
    // An empty file gives an empty base path, even when the description holds one.
    QTest::newRow("empty file") << ""
                                << "https://d.example/ws" << true << QByteArray() << "";
    QTest::newRow("option wins") << "https://o.example/ws"
                                 << "https://d.example/ws" << true << QByteArray("https://f.example/qv")
                                 << "https://o.example/ws/";
}

void TestCommandLine::basePath()
{
    QFETCH(QString, option);
    QFETCH(QString, description);
    QFETCH(bool, withFile);
    QFETCH(QByteArray, fileText);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Leaving the block closes the file, so its text is written out before the calls below read
    // it. A folder without the file is a different case from one with an empty file: only the
    // first falls back to the description.
    if (withFile) {
        QFile file(folder.filePath(QStringLiteral("wspath.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileText);
    }
    // The program folder may come with or without its trailing "/".
    QCOMPARE(ChooseWebServiceBasePath(option, folder.path(), description), expected);
    QCOMPARE(ChooseWebServiceBasePath(option, folder.path() + u'/', description), expected);
}

void TestCommandLine::compiledDefaultBasePath()
{
    QTemporaryDir folder;
    // The expected value follows from the macro by the rules of the table above, so the test holds
    // for whatever address the build was given, as long as there is one.
    QString expected = QString::fromUtf8(QV_DEFAULT_BASE_PATH).section(u'&', 0, 0);
    if (!expected.isEmpty() && !expected.endsWith(u'/'))
        expected += u'/';
    QCOMPARE(ChooseWebServiceBasePath(QString(), folder.path()), expected);
    QVERIFY(!expected.isEmpty());
}

// Two separate signs are tested: a file execution.txt in the program folder, and "execution" in
// the folder's own path. The last check makes sure that the file does not count as the second
// sign.
void TestCommandLine::markers()
{
    QTemporaryDir root;
    const QString plain = root.filePath(QStringLiteral("console"));
    const QString test = root.filePath(QStringLiteral("execution-tests"));
    QVERIFY(QDir().mkpath(plain) && QDir().mkpath(test));

    QVERIFY(!ExecutionMarkerPresent(plain));
    QVERIFY(!InExecutionFolder(plain));
    QVERIFY(InExecutionFolder(test + u'/'));
    QVERIFY(!InExecutionFolder(root.filePath(QStringLiteral("Execution")))); // letter case counts

    QFile marker(plain + QStringLiteral("/execution.txt"));
    QVERIFY(marker.open(QIODevice::WriteOnly)); // empty: only its presence counts
    marker.close();
    QVERIFY(ExecutionMarkerPresent(plain));
    QVERIFY(ExecutionMarkerPresent(plain + u'/'));
    QVERIFY(!InExecutionFolder(plain));
}

// "x:1" blocks wherever it stands within one argument, even at the end of a token. Arguments are
// looked at one by one, so "x:" followed by "1" does not join up.
void TestCommandLine::autoLoginBlocked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("plain") << QStringList{"prog", "kvuser:a", "kvpass:b"} << false;
    QTest::newRow("x:1") << QStringList{"prog", "kvuser:a", "x:1"} << true;
    QTest::newRow("inside an argument") << QStringList{"prog", "kvtoken:abcx:1"} << true;
    QTest::newRow("across arguments") << QStringList{"prog", "x:", "1"} << false;
}

void TestCommandLine::autoLoginBlocked()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, blocked);
    QCOMPARE(AutoLoginBlocked(arguments), blocked);
}

// Eight arguments go in and four come out, in their old order. The program path is dropped too,
// because a console is started with the program and its arguments given separately.
void TestCommandLine::restartArguments()
{
    const QStringList arguments = {QStringLiteral("/opt/kv/korvanta_mhclient"),
                                   QStringLiteral("axwnd:4242"),
                                   QStringLiteral("kvuser:alice"),
                                   QStringLiteral("kvpass:secret"),
                                   QStringLiteral("kvtoken:tok"),
                                   QStringLiteral("wspath:https://h.example/a b/"),
                                   QStringLiteral("isquorlin:"),
                                   QStringLiteral("kvmodule:3")};
    // Credentials stay behind; the rest goes on as separate arguments, blanks and all.
    QCOMPARE(RestartArguments(arguments),
             (QStringList{QStringLiteral("axwnd:4242"), QStringLiteral("wspath:https://h.example/a b/"),
                          QStringLiteral("isquorlin:"), QStringLiteral("kvmodule:3")}));
    QVERIFY(RestartArguments({QStringLiteral("prog")}).isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
