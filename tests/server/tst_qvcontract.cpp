// The contract generator's checks of the description, and the registry it
// produced from the real one.

#include "server/QVWebServices.h"
#include "server/soap/SoapTypes.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qv::soap;

namespace {

// The three parent steps climb from tests/server/data to the root of the source tree, and
// cleanPath removes them from the result: /src/tests/server/data gives
// /src/tools/qvcontract/generate.py. initTestCase checks that the script is there, which also
// catches a variable that is not set.
QString generatorScript()
{
    // QV_TEST_DATA is tests/server/data in the source tree.
    return QDir::cleanPath(qEnvironmentVariable("QV_TEST_DATA") + "/../../../tools/qvcontract/generate.py");
}

QString contractFolder()
{
    return QDir::cleanPath(qEnvironmentVariable("QV_TEST_DATA") + "/../../../QV4Client/server/contract");
}

// What one run of the generator left behind. The exit code stays -1 when the run did not happen or
// did not end in time, so neither a test that expects 0 nor one that expects 1 can pass by
// accident.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the script and blocks until it ends, for at most 60 seconds. The output is read after the
// end, from what QProcess has buffered, so each stream is complete.
Run runGenerator(const QStringList &arguments)
{
    Run run;
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        return run;
    QProcess process;
    process.start(python, QStringList{generatorScript()} + arguments);
    // This is also false when the process could not be started, so that case gives the same -1 as
    // a timeout.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestQvContract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip in initTestCase skips the whole class, so without python3 the registry test does not
    // run either, although it starts no process.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not on the PATH");
        QVERIFY2(QFile::exists(generatorScript()), qPrintable(generatorScript()));
    }

    // Hands all the description files to one run, since a type or service in one file may be used
    // or continued in another. With --check the test names no output folder.
    void theContractIsAccepted()
    {
        QDir dir(contractFolder());
        QStringList files;
        for (const QString &name : dir.entryList({"*.qvc"}, QDir::Files, QDir::Name))
            files << dir.absoluteFilePath(name);
        QVERIFY(!files.isEmpty());
        const Run run = runGenerator(QStringList{"--check"} + files);
        QCOMPARE(run.exitCode, 0);
        // registry() counts the same totals in the compiled tables. A class, enumeration, array,
        // service or operation added to the description changes the number here and there.
        QVERIFY2(run.out.contains("118 classes, 34 enumerations, 106 arrays, 11 services, 310 operations"),
                 qPrintable(run.out));
    }

    // The first text is written as a.qvc and the second as b.qvc, with an empty one left out. The
    // message is a part of what must appear on the error stream, and its line number counts from
    // the first line of the text given here.
    void badDescriptionsAreRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");

        // Owner stands on the third line of the text, hence a.qvc:3. The test puts one line above
        // it and therefore looks for a.qvc:4.
        QTest::newRow("unknown property type")
            << "class QVA\n    ID: int\n    Owner: QVNobody\n"
            << ""
            << "a.qvc:3: unknown type QVNobody of property Owner of class QVA";
        QTest::newRow("unknown array item") << "array ArrayOfQVB of QVB\n"
                                            << ""
                                            << "unknown type QVB of the items of array ArrayOfQVB";
        QTest::newRow("array misnamed") << "class QVA\n    ID: int\narray ArrayOfQVC of QVA\n"
                                        << ""
                                        << "is not named ArrayOf followed by its item type";
        QTest::newRow("array of arrays") << "array ArrayOfInt of int\narray ArrayOfArrayOfInt of ArrayOfInt\n"
                                         << ""
                                         << "has arrays as items";
        // Classes and enumerations share one set of names, even between files. The expected text
        // stops before the place of the first declaration, because the test shifts just the first
        // line number it finds in a message.
        QTest::newRow("type declared twice, across files") << "class QVA\n    ID: int\n"
                                                           << "enum QVA\n    X = 0\n"
                                                           << "b.qvc:1: QVA is declared twice (first at";
        QTest::newRow("property twice") << "class QVA\n    ID: int\n    ID: string\n"
                                        << ""
                                        << "property ID of class QVA is declared twice";
        QTest::newRow("enum value twice") << "enum QVE\n    QVE_A = 0\n    QVE_A = 1\n"
                                          << ""
                                          << "value QVE_A of enum QVE is declared twice";
        // Names and numbers of an enumeration must each be unique. Here the names differ and the
        // shared 0 alone is the reason for the refusal.
        QTest::newRow("enum number twice") << "enum QVE\n    QVE_A = 0\n    QVE_B = 0\n"
                                           << ""
                                           << "enum QVE gives the number 0 to QVE_A and QVE_B";
        QTest::newRow("empty enum") << "enum QVE\n"
                                    << ""
                                    << "enum QVE has no values";
        // A service may be spread over several blocks, and the later ones need not repeat the file
        // and getter. The operations of all blocks are then one set: a second Ping is refused even
        // though its result differs.
        QTest::newRow("operation twice in merged service blocks")
            << "service QVS file \"s.asmx\" getter GetQVS\n    Ping(Token: string)\n"
            << "service QVS\n    Ping(Token: string) -> int\n"
            << "b.qvc:2: operation Ping of QVS is declared twice";
        // The operations differ here, so it is the second file and getter that are refused. They
        // belong in one block of a service.
        QTest::newRow("service file given twice") << "service QVS file \"s.asmx\" getter GetQVS\n    Ping()\n"
                                                  << "service QVS file \"t.asmx\" getter GetQVS\n    Pong()\n"
                                                  << "already has its file and getter";
        QTest::newRow("unknown parameter type") << "service QVS\n    Ping(out Answer: QVNope)\n"
                                                << ""
                                                << "unknown type QVNope of parameter Answer of Ping";
        QTest::newRow("unknown result type") << "service QVS\n    Ping() -> QVNope\n"
                                             << ""
                                             << "unknown type QVNope of the result of Ping";
        QTest::newRow("parameter twice") << "service QVS\n    Ping(A: int, out A: int)\n"
                                         << ""
                                         << "parameter A of Ping is declared twice";
        QTest::newRow("C++ keyword") << "class QVA\n    delete: boolean\n"
                                     << ""
                                     << "property delete is a reserved word in C++";
        QTest::newRow("bad modifier") << "service QVS\n    Ping(inout A: int)\n"
                                      << ""
                                      << "parameter 'inout A: int' of Ping is not";
        QTest::newRow("bad member line") << "class QVA\n    ID int\n"
                                         << ""
                                         << "a.qvc:2: expected 'Property: Type'";
        QTest::newRow("member outside a block") << "    ID: int\n"
                                                << ""
                                                << "an indented line outside";
        QTest::newRow("not a declaration") << "struct QVA\n"
                                           << ""
                                           << "a.qvc:1: not a declaration";
        QTest::newRow("service without operations") << "service QVS\n"
                                                    << ""
                                                    << "service QVS has no operations";
    }

    // A refused description must give exit code 1, the message on the error stream and no output
    // folder at all, rather than a partly written one.
    void badDescriptionsAreRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList files;
        const QList<QPair<QString, QString>> sources{{"a.qvc", first}, {"b.qvc", second}};
        for (const auto &[name, text] : sources) {
            if (text.isEmpty())
                continue;
            // The file object ends with each pass of the loop, which flushes and closes the file
            // before the generator reads it.
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# a comment line\n" + text.toUtf8());
            files << f.fileName();
        }
        // The folder is named but not created here, so finding it after the run would mean that
        // the generator had made it.
        const QString out = dir.filePath("out");
        const Run run = runGenerator(QStringList{"--out", out} + files);
        QCOMPARE(run.exitCode, 1);
        // Line numbers count the comment line written first.
        QString expected = message;
        // Group 1 holds the digits, so "a.qvc:3:" becomes "a.qvc:4:". A message without a file and
        // line is left as it is.
        const QRegularExpression lineRef(QStringLiteral("\\.qvc:(\\d+):"));
        const QRegularExpressionMatch m = lineRef.match(expected);
        if (m.hasMatch())
            expected.replace(m.capturedStart(1), m.capturedLength(1),
                             QString::number(m.captured(1).toInt() + 1));
        QVERIFY2(run.err.contains(expected), qPrintable(run.err));
        QVERIFY(run.err.contains("nothing generated"));
        QVERIFY(!QFile::exists(out));
    }

    // Walks the tables compiled into this program and checks their order, their totals and the
    // pointers between them. The generator is not run here.
    void registry()
    {
        int classes = 0, enums = 0, arrays = 0, unregistered = 0;
        QStringView previous;
        for (const TypeDesc *t : contractTypes()) {
            // Names must rise strictly, so a duplicate fails as well as a wrong order. The first
            // comparison holds because an empty view sorts before a name with characters.
            QVERIFY(previous < t->name);
            previous = t->name;
            classes += t->kind == TypeKind::Class;
            enums += t->kind == TypeKind::Enumeration;
            arrays += t->kind == TypeKind::Array;
            unregistered += !t->registered;
            if (t->kind == TypeKind::Array) {
                QVERIFY(t->item);
                // Case is ignored because the array name capitalises its item: ArrayOfInt holds
                // int.
                QVERIFY(t->name.endsWith(t->item->name, Qt::CaseInsensitive));
            }
        }
        QCOMPARE(classes, 118);
        QCOMPARE(enums, 34);
        QCOMPARE(arrays, 106);
        QCOMPARE(unregistered, 10);
        QVERIFY(!findType(u"QVEncodingInfo")->registered);
        // Pointers are compared, not names: an array must refer to the very descriptor that
        // findType returns for its item.
        QCOMPARE(findType(u"ArrayOfInt")->item, &IntType);
        QCOMPARE(findType(u"ArrayOfQVList")->item, findType(u"QVList"));
        // The lookup is case-sensitive.
        QVERIFY(!findType(u"qvlist"));

        int operations = 0;
        for (const ServiceDesc *s : contractServices()) {
            for (const OperationDesc *op : s->operationList()) {
                ++operations;
                QCOMPARE(op->service, s);
                QCOMPARE(op->soapAction, QString("QVWebServices/" + op->name.toString()));
                QCOMPARE(op->request->operation, op);
                QCOMPARE(op->response->operation, op);
                // The response holds the result first, then out and in-out parameters in order.
                qsizetype next = 0;
                // With a result and one out parameter next ends at 2, and without a result the
                // parameters start at 0. Plain in parameters take no place in the response.
                if (op->result) {
                    QCOMPARE(op->response->properties[next].name, op->resultName);
                    ++next;
                }
                for (const ParamDesc &p : op->paramList()) {
                    if (p.direction != ParamDirection::In)
                        QCOMPARE(op->response->properties[next++].name, p.name);
                }
                // Equality here also shows that the response has no property beyond those just
                // matched.
                QCOMPARE(next, op->response->propertyCount);
            }
        }
        QCOMPARE(contractServices().size(), size_t(11));
        QCOMPARE(operations, 310);

        // The list manager is one service from two description files.
        const ServiceDesc *lists = findService(u"QVListManagerSoap");
        QVERIFY(lists->findOperation(u"ExecuteListQuery") && lists->findOperation(u"CreateRecipientList"));
        QCOMPARE(lists->file, QStringView(u"listmanager.asmx"));
        QCOMPARE(findServiceByFile(u"clientmanager2.asmx"), &QVWebServices::QVClientManager2Soap::service());
        QVERIFY(!findServiceByFile(u""));

        // Names the server spells its own way.
        QVERIFY(findService(u"QVCreativeBuilderSoap")->findOperation(u"DeleteCreateiveFile"));
        QVERIFY(findType(u"QVEvent")->findProperty(u"URLS"));
        QVERIFY(findType(u"SAReportRow")->findProperty(u"desc"));
        QCOMPARE(enumName(QVWebServices::QVDeploymentStatus::QVDS_PREFECTHING_IN_PROGRESS),
                 QStringView(u"QVDS_PREFECTHING_IN_PROGRESS"));
        // enumFromName reports success by its return value and writes the number through the
        // second argument, so an unknown name has to be told by the false.
        QVWebServices::QVEncryptionSetup setup{};
        QVERIFY(enumFromName(u"QVES_SaveEdittedKeys", setup));
        QCOMPARE(int(setup), 4);
        QVERIFY(!enumFromName(u"QVES_Unknown", setup));
        QVERIFY(enumName(QVWebServices::QVExceptionType(12)).isEmpty()); // reserved number
    }
};

// The tests need an event loop object for QProcess but no display, so a QCoreApplication is
// enough. The moc include below is required because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestQvContract)
#include "tst_qvcontract.moc"
