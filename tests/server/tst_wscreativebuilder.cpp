/*
 * Runs the creative-builder wrappers against a scripted SOAP server and compares the request that
 * arrives, the values left in Session() and the status texts shown. Wrappers with a plain request
 * and answer share the table in wrappers_data(), which wrappers() works through row by row;
 * template content, lookup columns and file upload have tests of their own, since bytes, a
 * filtered answer or a local file come into play. Session() is the state shared by the wrappers
 * and the checks. A test therefore makes its WsFixture first, then sets session values and the
 * server's answer, and only then makes the call.
 */
#include "server/WsFixture.h"

#include "server/WsCall.h"
#include "server/WsCreativeBuilder.h"
#include "server/soap/SoapErrors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::test::TestSoapServer;

namespace {

// Used by the four variable rows, which expect it in the request as DefaultValue=Friend. Each call
// makes a new object, so no row can change the default of another.
std::shared_ptr<QVVariableValue> defaultValue()
{
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("Friend");
    return value;
}

// Builds one table for the scripted answer of lookupColumns(). The columns are told apart by ID
// alone: lookupTable(6, {61, 62}) is table 6 with the columns 61 and 62.
std::shared_ptr<QVLookupTable> lookupTable(qint32 id, const QList<qint32> &columnIDs)
{
    auto table = std::make_shared<QVLookupTable>();
    table->ID = id;
    table->Columns = itemsWithIDs<QVLookupColumn>(columnIDs);
    return table;
}

} // namespace

// Lets QTest hold a WrapperCase in a data column and QFETCH take it out again. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace, and it has to come
// before addColumn<WrapperCase>.
Q_DECLARE_METATYPE(WrapperCase)

class TestWsCreativeBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs the private slots in the order of declaration. A slot with a partner of the same
    // name plus _data runs once for each row which that partner adds, so the two names have to be
    // changed together.
    void wrappers_data();
    void wrappers();
    void builderVariablesMakeTheProxy();
    void cachesOnFailure_data();
    void cachesOnFailure();
    void contentBytes_data();
    void contentBytes();
    void createTemplateSendsConvertedContent();
    void updateTemplateSendsConvertedContent();
    void lookupColumns_data();
    void lookupColumns();
    void lookupColumnsReleasedOnFailure();
    void addCreativeFile();
    void addCreativeFileThatCannotBeRead();

private:
    // One folder for the whole run, deleted with its contents when the test object goes. The two
    // file tests share it and stay apart by file name: one writes "header image.png", the other
    // asks for "gone.png", which is not created.
    QTemporaryDir m_dir;
};

// A row holds, in this order, the SOAP operation, a function that scripts the server, the wrapper
// call, the expected parameter texts, the expected status texts and a check of what was stored.
// The calls and checks are lambdas because this slot only collects the rows: the fixture they need
// is made later, in wrappers(), anew for each row.
void TestWsCreativeBuilder::wrappers_data()
{
    QTest::addColumn<WrapperCase>("row");
    using B = QVCreativeBuilderSoap;

    // The call passes creative 12 while wrappers() sets the session's current creative to 30.
    // CreativeID=12 in the request therefore proves that the argument was used and not the session
    // value; the other rows that pass 12 work the same way.
    QTest::newRow("WsGetCreativeTemplates") << WrapperCase{
        QStringLiteral("GetCreativeTemplates"),
        answerWith(QStringLiteral("GetCreativeTemplates"),
                   listAnswer<B::GetCreativeTemplatesResponse, QVTemplate>({1, 2})),
        [] { WsGetCreativeTemplates(12); },
        {token(), QStringLiteral("CreativeID=12")},
        {QStringLiteral("Getting Creative Contents"), QStringLiteral("Received Creative Contents")},
        [] {
            return idsOf(Session().CreativeTemplates) == QList<qint32>{1, 2};
        }};

    // The operation speaks of events, the texts for the user speak of actions. Both are compared
    // literally, so a change of wording in the wrapper has to be made here as well.
    QTest::newRow("WsGetCreativeEvents") << WrapperCase{
        QStringLiteral("GetCreativeEvents"),
        answerWith(QStringLiteral("GetCreativeEvents"),
                   listAnswer<B::GetCreativeEventsResponse, QVEvent>({3})),
        [] { WsGetCreativeEvents(12); },
        {token(), QStringLiteral("CreativeID=12")},
        {QStringLiteral("Getting Creative Actions"), QStringLiteral("Received Creative Actions")},
        [] { return idsOf(Session().CreativeEvents) == QList<qint32>{3}; }};

    // The result belongs in BuilderVariables, but the operation on the wire is
    // GetCreativeVariables, and the server has to be scripted under that name.
    QTest::newRow("WsGetBuilderCreativeVariables") << WrapperCase{
        QStringLiteral("GetCreativeVariables"),
        answerWith(QStringLiteral("GetCreativeVariables"),
                   listAnswer<B::GetCreativeVariablesResponse, QVVariable>({4})),
        [] { WsGetBuilderCreativeVariables(12); },
        {token(), QStringLiteral("CreativeID=12")},
        {QStringLiteral("Getting Creative Variables"), QStringLiteral("Received Creative Variables")},
        [] { return idsOf(Session().BuilderVariables) == QList<qint32>{4}; }};

    // This wrapper takes no creative, so the request has to carry the session's current one, the
    // 30 set in wrappers().
    QTest::newRow("WsGetCreativeLookupTables")
        << WrapperCase{QStringLiteral("GetCreativeLookupTables"),
                       answerWith(QStringLiteral("GetCreativeLookupTables"),
                                  listAnswer<B::GetCreativeLookupTablesResponse, QVLookupTable>({5, 6})),
                       [] { WsGetCreativeLookupTables(); },
                       {token(), QStringLiteral("CreativeID=30")},
                       {QStringLiteral("Getting Lookup Tables"), QStringLiteral("Received Lookup Tables")},
                       [] {
                           return idsOf(Session().LookupTables) == QList<qint32>{5, 6};
                       }};

    // Built by hand because the check looks at a file name, whereas listAnswer, as the other rows
    // use it, is given only IDs. The name has to be set before answerWith receives the response.
    B::GetCreativeFilesResponse files;
    files.result = {std::make_shared<QVFileInfo>()};
    files.result.first()->FileName = QStringLiteral("banner.png");
    QTest::newRow("WsGetCreativeFiles")
        << WrapperCase{QStringLiteral("GetCreativeFiles"),
                       answerWith(QStringLiteral("GetCreativeFiles"), files),
                       [] { WsGetCreativeFiles(12); },
                       {token(), QStringLiteral("CreativeID=12")},
                       {QStringLiteral("Requesting File List"), QStringLiteral("Received File List")},
                       [] {
                           return Session().CreativeFiles.size() == 1 &&
                                  Session().CreativeFiles.first()->FileName == QStringLiteral("banner.png");
                       }};

    QTest::newRow("WsGetSharedVariables") << WrapperCase{
        QStringLiteral("GetSharedVariables"),
        answerWith(QStringLiteral("GetSharedVariables"),
                   listAnswer<B::GetSharedVariablesResponse, QVVariable>({7})),
        [] { WsGetSharedVariables(12); },
        {token(), QStringLiteral("CreativeID=12")},
        {QStringLiteral("Requesting Shared Variables"), QStringLiteral("Received Shared variables")},
        [] { return idsOf(Session().SharedVariables) == QList<qint32>{7}; }};

    QTest::newRow("WsGetSharedEvents") << WrapperCase{
        QStringLiteral("GetSharedEvents"),
        answerWith(QStringLiteral("GetSharedEvents"), listAnswer<B::GetSharedEventsResponse, QVEvent>({8})),
        [] { WsGetSharedEvents(12); },
        {token(), QStringLiteral("CreativeID=12")},
        {QStringLiteral("Requesting Shared Actions"), QStringLiteral("Received Shared variables")},
        [] { return idsOf(Session().SharedEvents) == QList<qint32>{8}; }};

    // The server answers with the new ID 606 and the wrapper has to leave it in NewEventID. The
    // two flags are given different values on purpose of the check: true, false must arrive as
    // Shared=true and Notify=false, so swapped flags would fail.
    QTest::newRow("WsCreateEvent") << WrapperCase{
        QStringLiteral("CreateEvent"),
        answerWith(QStringLiteral("CreateEvent"), B::CreateEventResponse{606}),
        [] { WsCreateEvent(QStringLiteral("Clicked offer"), true, false); },
        {token(), QStringLiteral("CreativeID=30"), QStringLiteral("EventName=Clicked offer"),
         QStringLiteral("Shared=true"), QStringLiteral("Notify=false")},
        {QStringLiteral("Creating Event"), QStringLiteral("Created Event")},
        [] { return Session().NewEventID == 606; }};

    // An empty answer leaves nothing to store, so the last function just returns true and the row
    // rests on the request and the texts. The flags are the reverse of those in the create row; a
    // flag sent with a fixed value would fail in one of the two.
    QTest::newRow("WsUpdateEvent") << WrapperCase{
        QStringLiteral("UpdateEvent"),
        answerEmpty(QStringLiteral("UpdateEvent")),
        [] { WsUpdateEvent(606, QStringLiteral("Opened"), false, true); },
        {token(), QStringLiteral("CreativeID=30"), QStringLiteral("EventID=606"),
         QStringLiteral("EventName=Opened"), QStringLiteral("Shared=false"), QStringLiteral("Notify=true")},
        {QStringLiteral("Updating Event"), QStringLiteral("Updated Event")},
        [] { return true; }};

    // The two IDs have the same type and stand side by side. As 12 and 70 differ, swapped
    // arguments would show up as CreativeID=70.
    QTest::newRow("WsImportSharedVariables") << WrapperCase{
        QStringLiteral("ImportSharedVariables"),
        answerEmpty(QStringLiteral("ImportSharedVariables")),
        [] { WsImportSharedVariables(12, 70); },
        {token(), QStringLiteral("CreativeID=12"), QStringLiteral("SharedVariables=70")},
        {QStringLiteral("Importing Shared Variable"), QStringLiteral("Imported Shared Variable")},
        [] { return true; }};

    QTest::newRow("WsImportSharedEvents")
        << WrapperCase{QStringLiteral("ImportSharedEvents"),
                       answerEmpty(QStringLiteral("ImportSharedEvents")),
                       [] { WsImportSharedEvents(12, 80); },
                       {token(), QStringLiteral("CreativeID=12"), QStringLiteral("SharedEvents=80")},
                       {QStringLiteral("Importing Shared Action"), QStringLiteral("Imported Shared action")},
                       [] { return true; }};

    // The part of the request that creating and updating a variable have in common, in the order
    // in which it must be sent. The numbers 2 to 6 each occur once, so a value that lands under
    // the wrong name can be traced back to its argument.
    const QStringList variableTail{
        QStringLiteral("RowOrder=2"),          QStringLiteral("VariableName=First name"),
        QStringLiteral("ParseName=FNAME"),     QStringLiteral("VariableType=QVVT_STRING"),
        QStringLiteral("DefaultValue=Friend"), QStringLiteral("LookupID=3"),
        QStringLiteral("LookupResult=4"),      QStringLiteral("LookupCombo=6"),
        QStringLiteral("ForceMap=false"),      QStringLiteral("DefaultField=5"),
        QStringLiteral("Required=true"),       QStringLiteral("Hidden=false"),
        QStringLiteral("Readonly=false"),      QStringLiteral("Shared=true")};
    // Only the head of the two lists differs: an update has VariableID=91 between the creative and
    // the common part. None of the four calls passes a creative, so CreativeID=30 has to come from
    // the session.
    const QStringList createParameters = QStringList{token(), QStringLiteral("CreativeID=30")} + variableTail;
    const QStringList updateParameters =
        QStringList{token(), QStringLiteral("CreativeID=30"), QStringLiteral("VariableID=91")} + variableTail;

    // After the default value, the arguments 3, 4, 6, false, 5 are LookupID, LookupResult,
    // LookupCombo, ForceMap and DefaultField; true, false, false, true are Required, Hidden,
    // Readonly and Shared.
    QTest::newRow("WsCreateVariable")
        << WrapperCase{QStringLiteral("CreateVariable"),
                       answerWith(QStringLiteral("CreateVariable"), B::CreateVariableResponse{91}),
                       [] {
                           WsCreateVariable(2, QStringLiteral("First name"), QStringLiteral("FNAME"),
                                            QVVariableType::QVVT_STRING, defaultValue(), 3, 4, 6, false, 5,
                                            true, false, false, true);
                       },
                       createParameters,
                       {QStringLiteral("Creating Variable"), QStringLiteral("Created Variable")},
                       [] { return true; }};

    // This overload takes one more number, the 999 behind the lookup ID. The expected parameters
    // are those of the shorter form, so 999 must not reach the server, and the 4 and 6 after it
    // must still arrive as LookupResult and LookupCombo.
    QTest::newRow("WsCreateVariable, editor form")
        << WrapperCase{QStringLiteral("CreateVariable"),
                       answerWith(QStringLiteral("CreateVariable"), B::CreateVariableResponse{91}),
                       [] {
                           WsCreateVariable(2, QStringLiteral("First name"), QStringLiteral("FNAME"),
                                            QVVariableType::QVVT_STRING, defaultValue(), 3, 999, 4, 6, false,
                                            5, true, false, false, true);
                       },
                       createParameters,
                       {QStringLiteral("Creating Variable"), QStringLiteral("Created Variable")},
                       [] { return true; }};

    // The ID of the variable to change, 91, comes first; the remaining arguments are those of the
    // create row. The answer is empty, as an update brings back no new ID.
    QTest::newRow("WsUpdateVariable")
        << WrapperCase{QStringLiteral("UpdateVariable"),
                       answerEmpty(QStringLiteral("UpdateVariable")),
                       [] {
                           WsUpdateVariable(91, 2, QStringLiteral("First name"), QStringLiteral("FNAME"),
                                            QVVariableType::QVVT_STRING, defaultValue(), 3, 4, 6, false, 5,
                                            true, false, false, true);
                       },
                       updateParameters,
                       {QStringLiteral("Updating Variable"), QStringLiteral("Updated Variable")},
                       [] { return true; }};

    // The two update overloads differ by a single number in the middle of the call. Without the
    // 999 this would be exactly the call of the row above, and it would compile without a word.
    QTest::newRow("WsUpdateVariable, editor form")
        << WrapperCase{QStringLiteral("UpdateVariable"),
                       answerEmpty(QStringLiteral("UpdateVariable")),
                       [] {
                           WsUpdateVariable(91, 2, QStringLiteral("First name"), QStringLiteral("FNAME"),
                                            QVVariableType::QVVT_STRING, defaultValue(), 3, 999, 4, 6, false,
                                            5, true, false, false, true);
                       },
                       updateParameters,
                       {QStringLiteral("Updating Variable"), QStringLiteral("Updated Variable")},
                       [] { return true; }};
}

// Carries out one row. The answer has to be scripted before the call, because the wrapper sends
// its request and waits for the reply within row.call().
void TestWsCreativeBuilder::wrappers()
{
    QFETCH(WrapperCase, row);
    WsFixture f;
    // Deliberately unlike the 12 that rows pass as an argument, so that the request shows which of
    // the two the wrapper took.
    Session().CurrentCreativeID = 30;
    row.answer(f.server);

    row.call();

    // Checked before the request is looked at: lastRequest() alone would not reveal a wrapper that
    // sent two requests.
    QCOMPARE(f.server.requestCount(), 1);
    const auto request = f.server.lastRequest();
    QCOMPARE(request.path, QByteArray("/qvws/creativebuilder.asmx"));
    QCOMPARE(request.operation, row.operation);
    // The whole list is compared, so an extra parameter, a left-out one or a changed order fails,
    // not just a wrong value.
    QCOMPARE(WsFixture::parameterTexts(request), row.parameters);
    QCOMPARE(f.status.texts(), row.texts);
    // Reads Session() after the call; rows whose operation returns nothing to keep answer true
    // here.
    QVERIFY(row.stored());
}

// The fixture comes first and the proxy is dropped afterwards, so that the wrapper starts without
// one. It has to make the proxy itself and then fetch the variables in the same call.
void TestWsCreativeBuilder::builderVariablesMakeTheProxy()
{
    WsFixture f;
    Session().CreativeBuilderService.reset();
    f.server.on(QStringLiteral("GetCreativeVariables"))
        .respondWith(listAnswer<QVCreativeBuilderSoap::GetCreativeVariablesResponse, QVVariable>({1}));

    WsGetBuilderCreativeVariables(12);

    // The proxy must stay in the session for later calls, and the ID 1 below shows that the
    // request really went out through it.
    QVERIFY(Session().CreativeBuilderService);
    QCOMPARE(idsOf(Session().BuilderVariables), QList<qint32>{1});
}

// The column releases states what a failed call leaves behind: true means that the cache is empty,
// false that the former list is still there. The texts in which are compared in cachesOnFailure(),
// where everything but the first two ends in the branch for variables; a new row needs a branch of
// its own.
void TestWsCreativeBuilder::cachesOnFailure_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("releases");
    QTest::newRow("CreativeTemplates") << QStringLiteral("templates") << true;
    QTest::newRow("SharedEvents") << QStringLiteral("shared events") << true;
    QTest::newRow("BuilderVariables") << QStringLiteral("variables") << false;
}

// Makes the wrapper named by the row fail with a SOAP fault and looks at the cache it fills. All
// three caches and all three faults are set up for each row, which keeps the setup free of
// branches.
void TestWsCreativeBuilder::cachesOnFailure()
{
    QFETCH(QString, which);
    QFETCH(bool, releases);

    WsFixture f;
    QVSession &s = Session();
    // The caches have to hold something beforehand. If they started empty, a list that was
    // released and one that was kept would look the same.
    s.CreativeTemplates = itemsWithIDs<QVTemplate>({1});
    s.SharedEvents = itemsWithIDs<QVEvent>({1});
    s.BuilderVariables = itemsWithIDs<QVVariable>({1});
    for (const char *operation : {"GetCreativeTemplates", "GetSharedEvents", "GetCreativeVariables"})
        f.server.on(QLatin1String(operation)).fault(QStringLiteral("Creative 12 not found"), 30);

    // QVERIFY_THROWS_EXCEPTION leaves the slot when the exception is absent or of another type, so
    // the comparison further down is reached only after the expected failure.
    QList<qint32> after;
    if (which == QStringLiteral("templates")) {
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, WsGetCreativeTemplates(12));
        after = idsOf(s.CreativeTemplates);
    } else if (which == QStringLiteral("shared events")) {
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, WsGetSharedEvents(12));
        after = idsOf(s.SharedEvents);
    } else {
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, WsGetBuilderCreativeVariables(12));
        after = idsOf(s.BuilderVariables);
    }
    QCOMPARE(after, releases ? QList<qint32>{} : QList<qint32>{1});
    // The one text is the request text. A wrapper that reported completion in spite of the fault
    // would make it two.
    QCOMPARE(f.status.texts().size(), 1);
}

// The expected bytes come in pairs, low byte first. If the name is utf-8, the text is turned into
// UTF-8 and each of those bytes is then read as a character of code page 1252: U+00E9 gives C3 A9,
// which becomes C3 00 A9 00. With another name the text's own UTF-16 units are used, so the same
// letter gives E9 00.
void TestWsCreativeBuilder::contentBytes_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("encodingName");
    QTest::addColumn<QByteArray>("bytes");

    // Given by its code point, so the rows do not depend on how the compiler reads this source
    // file.
    const QString eAcute(QChar(0x00E9));
    QTest::newRow("utf-8") << eAcute << QStringLiteral("utf-8") << QByteArray::fromHex("c300a900");
    // Case does not matter in the name, hence the same four bytes in these three rows.
    QTest::newRow("UTF-8") << eAcute << QStringLiteral("UTF-8") << QByteArray::fromHex("c300a900");
    QTest::newRow("Utf-8") << eAcute << QStringLiteral("Utf-8") << QByteArray::fromHex("c300a900");
    QTest::newRow("windows-1252") << eAcute << QStringLiteral("windows-1252") << QByteArray::fromHex("e900");
    // A null name is accepted and treated like one that is not utf-8.
    QTest::newRow("no encoding") << eAcute << QString() << QByteArray::fromHex("e900");
    QTest::newRow("utf8 without hyphen is not utf-8")
        << eAcute << QStringLiteral("utf8") << QByteArray::fromHex("e900");
    // The euro sign's UTF-8 bytes E2 82 AC read through code page 1252: 0x82 is U+201A, not U+0082.
    QTest::newRow("euro, utf-8") << QString(QChar(0x20AC)) << QStringLiteral("utf-8")
                                 << QByteArray::fromHex("e2001a20ac00");
    // In ISO 8859-15 the euro sign is the single byte A4. The expected AC 20 is U+20AC itself,
    // which shows that the name leads to no conversion of its own.
    QTest::newRow("euro, other") << QString(QChar(0x20AC)) << QStringLiteral("iso-8859-15")
                                 << QByteArray::fromHex("ac20");
    // Empty text gives no bytes at all, neither a byte order mark nor a terminating zero.
    QTest::newRow("empty") << QString() << QStringLiteral("utf-8") << QByteArray();
}

void TestWsCreativeBuilder::contentBytes()
{
    QFETCH(QString, content);
    QFETCH(QString, encodingName);
    QFETCH(QByteArray, bytes);
    // Compared as hex digits, so that a failure prints the zero bytes legibly.
    QCOMPARE(creativeContentBytes(content, encodingName).toHex(), bytes.toHex());
}

// Follows a template from the arguments to the request: the text must arrive converted as in
// contentBytes(), and the ID in the answer must end up in NewTemplateID.
void TestWsCreativeBuilder::createTemplateSendsConvertedContent()
{
    WsFixture f;
    f.server.on(QStringLiteral("CreateTemplateB"))
        .respondWith(QVCreativeBuilderSoap::CreateTemplateBResponse{321});

    // The false and true after the file name arrive as Text and Shared; the two strings after them
    // are the marks that open and close a variable.
    WsCreateTemplateB(12, QStringLiteral("Welcome"), QStringLiteral("welcome.html"), false, true,
                      QStringLiteral("[["), QStringLiteral("]]"), QString(QChar(0x00E9)),
                      QStringLiteral("UTF-8"), true, true);

    QCOMPARE(Session().NewTemplateID, 321);
    // Reading the request back as its typed struct allows fields to be compared as values, and
    // Content as bytes, instead of as parameter texts.
    const auto request = f.server.lastRequest().requestAs<QVCreativeBuilderSoap::CreateTemplateBRequest>();
    QCOMPARE(request.Token, WsFixture::token());
    QCOMPARE(request.CreativeID, 12);
    QCOMPARE(request.TemplateName, QStringLiteral("Welcome"));
    QCOMPARE(request.FileName, QStringLiteral("welcome.html"));
    // The name is passed on as it was given, in capitals; only the choice of conversion ignores
    // case.
    QCOMPARE(request.Encoding, QStringLiteral("UTF-8"));
    QVERIFY(!request.Text);
    QVERIFY(request.Shared);
    QCOMPARE(request.VarOpen, QStringLiteral("[["));
    QCOMPARE(request.VarClose, QStringLiteral("]]"));
    // One character has become four bytes, because the two UTF-8 bytes C3 and A9 were each widened
    // to 16 bits.
    QCOMPARE(request.Content.toHex(), QByteArray("c300a900"));
    QVERIFY(!request.InsertUnsubText); // the skip flag was set
    QVERIFY(request.CleanHTML);
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Creating Content"), QStringLiteral("Created Content")}));
}

// Takes the other branch of the conversion and turns the flags round: here Text is set and
// CleanHTML is not.
void TestWsCreativeBuilder::updateTemplateSendsConvertedContent()
{
    WsFixture f;
    // An update has no ID to bring back, so the wrapper has to be content with an answer without
    // fields.
    f.server.on(QStringLiteral("UpdateTemplateB")).respond({});

    WsUpdateTemplateB(12, 321, QStringLiteral("Welcome"), QStringLiteral("welcome.txt"), true, false,
                      QStringLiteral("{"), QStringLiteral("}"), QString(QChar(0x00E9)),
                      QStringLiteral("us-ascii"), false);

    const auto request = f.server.lastRequest().requestAs<QVCreativeBuilderSoap::UpdateTemplateBRequest>();
    QCOMPARE(request.CreativeID, 12);
    QCOMPARE(request.TemplateID, 321);
    QVERIFY(request.Text);
    QCOMPARE(request.Encoding, QStringLiteral("us-ascii"));
    // ASCII has no such letter, yet it is not replaced: the name is not utf-8, so the UTF-16 unit
    // 00E9 goes out low byte first.
    QCOMPARE(request.Content.toHex(), QByteArray("e900"));
    QVERIFY(!request.CleanHTML);
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Updating Content"), QStringLiteral("Updated Content")}));
}

// The scripted answer contains table 6 but no table 9. An unknown ID is no error: it must give an
// empty list, without an exception and without the columns of an earlier call.
void TestWsCreativeBuilder::lookupColumns_data()
{
    QTest::addColumn<qint32>("lookupID");
    QTest::addColumn<QList<qint32>>("columns");
    QTest::newRow("table present") << 6 << QList<qint32>{61, 62};
    QTest::newRow("no such table") << 9 << QList<qint32>{};
}

// The wrapper fetches all lookup tables of the current creative and keeps only the columns of the
// one asked for. With tables 5 (column 51) and 6 (columns 61, 62) in the answer, ID 6 gives {61,
// 62}, and 51 must not get in.
void TestWsCreativeBuilder::lookupColumns()
{
    QFETCH(qint32, lookupID);
    QFETCH(QList<qint32>, columns);

    WsFixture f;
    QVSession &s = Session();
    s.CurrentCreativeID = 30;
    // Left over from an earlier call, so to speak; column 1 has to be gone in both rows, also when
    // no table matches.
    s.LookupColumns = itemsWithIDs<QVLookupColumn>({1});
    // The call uses the same operation as WsGetCreativeLookupTables but must not touch that
    // wrapper's cache. Table 77 is not in the answer, so an overwritten cache would be noticed.
    const ArrayOfQVLookupTable tables = itemsWithIDs<QVLookupTable>({77});
    s.LookupTables = tables;
    QVCreativeBuilderSoap::GetCreativeLookupTablesResponse response;
    response.result = {lookupTable(5, {51}), lookupTable(6, {61, 62})};
    f.server.on(QStringLiteral("GetCreativeLookupTables")).respondWith(response);

    WsGetLookupColumns(lookupID);

    QCOMPARE(idsOf(s.LookupColumns), columns);
    QCOMPARE(s.LookupTables, tables);
    QCOMPARE(f.server.lastRequest().parameter(QStringLiteral("CreativeID")).text, QStringLiteral("30"));
    QCOMPARE(f.status.texts(), (QStringList{QStringLiteral("Getting Lookup Columns"),
                                            QStringLiteral("Received Lookup Columns")}));
}

// Here the connection breaks instead of the server sending a fault, so the exception is
// ENetworkError. The old column must be released all the same, or it could be taken for a column
// of table 6.
void TestWsCreativeBuilder::lookupColumnsReleasedOnFailure()
{
    WsFixture f;
    Session().LookupColumns = itemsWithIDs<QVLookupColumn>({1});
    f.server.on(QStringLiteral("GetCreativeLookupTables")).dropConnection();

    QVERIFY_THROWS_EXCEPTION(qv::soap::ENetworkError, WsGetLookupColumns(6));
    QVERIFY(Session().LookupColumns.isEmpty());
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Getting Lookup Columns")});
}

// The wrapper is given a full path, but the request may carry only the last part of it, together
// with the contents of the file.
void TestWsCreativeBuilder::addCreativeFile()
{
    WsFixture f;
    Session().CurrentCreativeID = 30;
    const QString path = m_dir.filePath(QStringLiteral("header image.png"));
    // Contains zero bytes and the pair 0D 0A. Reading the file as text or handling it as a
    // zero-terminated string could shorten or change it, and the comparison of Data would fail.
    const QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    {
        // The inner block ends the life of the QFile, which writes out its buffer and closes it
        // before the wrapper opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    f.server.on(QStringLiteral("AddCreativeFile")).respond({});

    WsAddCreativeFile(path);

    const auto request = f.server.lastRequest().requestAs<QVCreativeBuilderSoap::AddCreativeFileRequest>();
    QCOMPARE(request.Token, WsFixture::token());
    QCOMPARE(request.CreativeID, 30);
    QCOMPARE(request.FileName, QStringLiteral("header image.png"));
    QCOMPARE(request.Data, bytes);
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Sending file to server"), QStringLiteral("File Sent to Server")}));
}

// The folder exists and the file does not, so opening it fails with EFOpenError. No answer is
// scripted, because the wrapper has to give up before it sends a request.
void TestWsCreativeBuilder::addCreativeFileThatCannotBeRead()
{
    WsFixture f;
    QVERIFY_THROWS_EXCEPTION(EFOpenError, WsAddCreativeFile(m_dir.filePath(QStringLiteral("gone.png"))));
    // The file is read after the first status text; nothing was sent.
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Sending file to server")});
    QCOMPARE(f.server.requestCount(), 0);
}

// Supplies a main() with a QCoreApplication and no GUI. The .moc include has to follow, since the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestWsCreativeBuilder)
#include "tst_wscreativebuilder.moc"
