/*
 * Tests the wrapper around web-service calls: it shows a request text, runs a callable, shows a
 * completion text and returns the answer. A second form also stores the answer in a session list,
 * which it either empties before the call or keeps until the answer is there. Failures reach the
 * caller as exceptions and skip the completion text. The tests script the fixture's server first,
 * make the call, and then compare the status texts and recorded requests; the last test covers the
 * file helpers.
 */
#include "server/WsFixture.h"

#include "server/WsCall.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"
#include "foundation/Translate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace QVWebServices;
using qv::test::RecordedRequest;

namespace {

// Has the shape the wrapper expects of a callable that takes the token, so tests can pass it by
// name.
ArrayOfQVCategory callListCategories(const QString &token)
{
    return Session().SendMessageService->GetListCategories(token);
}

} // namespace

class TestWsCall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusTextsAroundTheCall();
    void failureLeavesWithoutCompletionText_data();
    void failureLeavesWithoutCompletionText();
    void releasesAndKeeps_data();
    void releasesAndKeeps();
    void tokenGoesFirst();
    void callWithoutToken();
    void statusTextsAreTranslated();
    void nullKeyShowsNothing();
    void missingProxyIsReported();
    void readWholeFile();
};

void TestWsCall::statusTextsAroundTheCall()
{
    WsFixture f;
    // Written in the server's handler and read by the test, possibly on different threads, hence
    // atomic. -1 can't be a real count, so it would show that the handler never ran.
    std::atomic<int> textsWhenAsked{-1};
    f.server.on(QStringLiteral("GetListCategories")).handle([&](const RecordedRequest &) {
        textsWhenAsked = f.status.count();
        QVSendMessageSoap::GetListCategoriesResponse response;
        response.result = itemsWithIDs<QVCategory>({3, 4});
        return qv::test::TestSoapServer::responseReply(response);
    });

    const ArrayOfQVCategory answer =
        wsCall("frmstring29", QStringLiteral("Requesting List Categories"), "frmstring32",
               QStringLiteral("Received List Categories"), callListCategories);

    QCOMPARE(idsOf(answer), (QList<qint32>{3, 4}));
    // The texts are compared as displayed, with the indent and the "Status" label put in front;
    // texts() in other tests gives the bare phrases.
    QCOMPARE(f.status.shown(), (QStringList{QStringLiteral("  Status: Requesting List Categories"),
                                            QStringLiteral("  Status: Received List Categories")}));
    // The request text was up before the server was asked, the completion text only after.
    QCOMPARE(textsWhenAsked.load(), 1);
}

void TestWsCall::failureLeavesWithoutCompletionText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("soap fault") << 0;
    QTest::newRow("http error") << 1;
    QTest::newRow("connection dropped") << 2;
}

void TestWsCall::failureLeavesWithoutCompletionText()
{
    QFETCH(int, kind);
    WsFixture f;
    // Has to be a reference, so that the failure chosen below goes into the server's own script.
    auto &script = f.server.on(QStringLiteral("GetListCategories"));
    if (kind == 0)
        script.fault(QStringLiteral("Category store offline"), 12);
    else if (kind == 1)
        script.httpError(503, "Service Unavailable");
    else
        script.dropConnection();

    // Set only after the call inside the callable has returned, so it shows that the exception
    // left at the call and the code behind it did not run.
    bool stored = false;
    try {
        wsCall("frmstring29", QStringLiteral("Requesting List Categories"), "frmstring32",
               QStringLiteral("Received List Categories"), [&](const QString &token) {
                   const auto answer = callListCategories(token);
                   stored = true;
                   return answer;
               });
        // Reached only if nothing was thrown, which would mean that the wrapper swallowed the
        // failure.
        QFAIL("the failure did not reach the caller");
    } catch (const qv::soap::ERemotableException &e) {
        // Each handler compares the kind, so a failure that arrives as the wrong one of these
        // types fails the test.
        QCOMPARE(kind, 0);
        QCOMPARE(e.message(), QStringLiteral("Category store offline"));
    } catch (const qv::soap::EHttpStatusError &e) {
        QCOMPARE(kind, 1);
        QCOMPARE(e.status(), 503);
    } catch (const qv::soap::ENetworkError &) {
        QCOMPARE(kind, 2);
    }
    QVERIFY(!stored);
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Requesting List Categories")});
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListCategories")), 1); // no retry
}

void TestWsCall::releasesAndKeeps_data()
{
    QTest::addColumn<bool>("releases");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QList<qint32>>("seenDuringCall");
    QTest::addColumn<QList<qint32>>("after");

    // The list starts as 1, 2 in each row. Releasing empties it before the call, so a failure
    // leaves it empty; keeping it means a failure leaves 1, 2 untouched. An answer replaces the
    // content in both modes and is not appended: 8, 9 and not 1, 2, 8, 9.
    QTest::newRow("releases, answered") << true << false << QList<qint32>{} << QList<qint32>{8, 9};
    QTest::newRow("releases, failed") << true << true << QList<qint32>{} << QList<qint32>{};
    QTest::newRow("keeps, answered") << false << false << QList<qint32>{1, 2} << QList<qint32>{8, 9};
    QTest::newRow("keeps, failed") << false << true << QList<qint32>{1, 2} << QList<qint32>{1, 2};
}

void TestWsCall::releasesAndKeeps()
{
    QFETCH(bool, releases);
    QFETCH(bool, fails);
    QFETCH(QList<qint32>, seenDuringCall);
    QFETCH(QList<qint32>, after);

    WsFixture f;
    if (fails) {
        f.server.on(QStringLiteral("GetListCategories")).fault(QStringLiteral("no"), 3);
    } else {
        QVSendMessageSoap::GetListCategoriesResponse response;
        response.result = itemsWithIDs<QVCategory>({8, 9});
        f.server.on(QStringLiteral("GetListCategories")).respondWith(response);
    }
    ArrayOfQVCategory &cache = Session().ListCategories;
    cache = itemsWithIDs<QVCategory>({1, 2});
    // A second owner of entry 1, as a window would be. Emptying or replacing the list drops only
    // the list's own reference.
    const std::shared_ptr<QVCategory> heldByWindow = cache.first();

    // Starts with -1 because an empty list is a valid result in the releasing rows and must differ
    // from a callable that never ran.
    QList<qint32> seen{-1};
    bool failed = false;
    try {
        wsCallInto(cache, releases ? WsCache::Releases : WsCache::Keeps, "frmstring29",
                   QStringLiteral("Asking"), "frmstring32", QStringLiteral("Done"),
                   [&](const QString &token) {
                       // Looks at the list in the middle of the call, the only moment when the two
                       // modes differ if the server answers.
                       seen = idsOf(cache);
                       return callListCategories(token);
                   });
    } catch (const qv::soap::ERemotableException &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    QCOMPARE(seen, seenDuringCall);
    QCOMPARE(idsOf(cache), after);
    // An entry a window still holds stays valid whatever the cache did.
    QCOMPARE(heldByWindow->ID, 1);
    QCOMPARE(f.status.texts().size(), fails ? 1 : 2);
}

void TestWsCall::tokenGoesFirst()
{
    WsFixture f;
    f.server.on(QStringLiteral("GetVariableComboValues")).respond({});
    wsCall("frmstring61", QStringLiteral("Getting Combo Variables"), "frmstring62",
           QStringLiteral("Received combo variables"), [](const QString &token) {
               // 5 and 6 are distinct so that swapped arguments would show up in the recorded
               // parameters.
               return Session().SendMessageService->GetVariableComboValues(token, 5, 6);
           });
    QCOMPARE(WsFixture::parameterTexts(f.server.lastRequest()),
             (QStringList{QStringLiteral("Token=") + WsFixture::token(), QStringLiteral("CreativeID=5"),
                          QStringLiteral("VariableID=6")}));
}

void TestWsCall::callWithoutToken()
{
    WsFixture f;
    int calls = 0;
    // This callable takes no token, which the wrapper accepts too. The result of 1 shows both that
    // the value is passed through and that the callable ran once.
    const int result = wsCall("frmstring1", QStringLiteral("One"), "frmstring2", QStringLiteral("Two"),
                              [&] { return ++calls; });
    QCOMPARE(result, 1);
    QCOMPARE(f.status.texts(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

void TestWsCall::statusTextsAreTranslated()
{
    WsFixture f;
    // Phrases are looked up by the hash of their source text. The completion text is left out of
    // the table on purpose, and is expected to appear untranslated behind the translated label.
    auto table = std::make_shared<TPhraseTable>();
    table->add(HashText(QStringLiteral("Requesting List Categories")),
               QStringLiteral("Listenkategorien anfordern"));
    table->add(HashText(QStringLiteral("Status")), QStringLiteral("Zustand"));
    setPhraseTable(table);
    f.server.on(QStringLiteral("GetListCategories")).respond({});

    wsCall("frmstring29", QStringLiteral("Requesting List Categories"), "frmstring32",
           QStringLiteral("Received List Categories"), callListCategories);
    // The table is global, so it is taken out before the comparison: a failing QCOMPARE returns at
    // once and would leave it in place for later tests.
    setPhraseTable(nullptr);

    QCOMPARE(f.status.shown(), (QStringList{QStringLiteral("  Zustand: Listenkategorien anfordern"),
                                            QStringLiteral("  Zustand: Received List Categories")}));
}

void TestWsCall::nullKeyShowsNothing()
{
    WsFixture f;
    // The callable returns nothing here, so the wrapper has to work without a result as well.
    wsCall(nullptr, {}, nullptr, {}, [] {});
    QCOMPARE(f.status.count(), 0);
}

void TestWsCall::missingProxyIsReported()
{
    WsFixture f;
    Session().SendMessageService.reset();
    QVERIFY_THROWS_EXCEPTION(
        EProxyMissing,
        wsCall(
            "frmstring29", QStringLiteral("Requesting List Categories"), "frmstring32",
            QStringLiteral("Received List Categories"), [](const QString &token) {
                // The proxy is looked up inside the callable, after the request text is shown.
                // That is why the text appears although no request is sent. wsProxy throws on the
                // missing proxy before anything is called through it.
                return wsProxy(Session().SendMessageService, "SendMessageService").GetListCategories(token);
            }));
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Requesting List Categories")});
    QCOMPARE(f.server.requestCount(), 0);
}

void TestWsCall::readWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.bin"));
    // 70000 bytes is more than 64 KiB, so a read that stopped after one block of that size would
    // come up short.
    QByteArray bytes(70000, '\0');
    // The pattern wraps at 256, for example 37 * 7 = 259 is stored as 3, and runs through all byte
    // values. Zeros and line ends are among them, so treating the file as text would change or cut
    // it.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QCOMPARE(wsReadWholeFile(path), bytes);
    QCOMPARE(wsFileNameOnly(path), QStringLiteral("logo.bin"));
    // A file that can't be opened raises an error, so a caller can tell it from an empty file.
    QVERIFY_THROWS_EXCEPTION(EFOpenError, wsReadWholeFile(dir.filePath(QStringLiteral("missing.bin"))));
}

QTEST_GUILESS_MAIN(TestWsCall)
#include "tst_wscall.moc"
