/*
 * Exercises the storing of list queries as named byte strings in the user data categories "QL" and
 * "QLA": the current XML form, the older sectioned text, the comparing of names, the save and load
 * dialogs, and the way a stored query fills the pages of the query form. The dialog and form tests
 * answer the user data calls from the map in UserDataServer, so a test can seed a query there or
 * look up what was saved. Whatever a modal dialog will need is queued in ModalSeam first, because
 * the call that opens the dialog returns only after it has closed. One test goes through the
 * sandbox server instead, and a few need no server because they call the savedquery functions
 * directly.
 */
#include "lists/QueryFixture.h"

#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "lists/query/SavedQueries.h"
#include "lists/query/frmLoadQuery.h"
#include "lists/query/frmSaveQuery.h"

#include "foundation/Sha1.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "server/SessionHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QXmlStreamReader>

using namespace QVWebServices;
using savedquery::OlderQueryText;

namespace {

// The criteria used by the tests of the current form. EventCriteria is left null, so the writer
// has an absent part to express. The search text mixes Latin, symbol and CJK characters, so a
// conversion to a single-byte encoding anywhere on the way would change it and fail the comparison
// after reading.
std::shared_ptr<QVListCriteria> sampleCriteria()
{
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = {1, 2};
    criteria->ExcludeLists = {4};
    auto row = std::make_shared<QVFieldCriteria>();
    row->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    row->Parameter = 103;
    row->Operator = QVSQLOperator::QVSQ_CONTAINS;
    row->SValue = {QStringLiteral("Zürich ✓ 東京")};
    row->OpenParenthesis = 2;
    row->CloseParenthesis = 2;
    criteria->FieldCriteria = {row};
    auto preference = std::make_shared<QVPreferenceCriteria>();
    preference->Parameter = 5;
    preference->Value = 1;
    criteria->PreferenceCriteria = {preference};
    return criteria;
}

// User data of the test server kept per category and name, answered honestly.
struct UserDataServer
{
    // The request handlers hold this lock while they touch items. The test bodies use items
    // without it, before a request is sent or after the operation that sent it has returned.
    QMutex mutex;
    // The key is category and name together, so the same name can exist under "QL" and "QLA" at
    // once. QMap keeps its keys sorted, which means the names of one category are listed in
    // ascending order, and inserting an existing key replaces its bytes.
    QMap<QPair<QString, QString>, QByteArray> items;

    // Installs the four user data calls on the test server. The handlers capture this object, so
    // they work on the live map: items a test inserts after this call are served too. They may run
    // only while the object exists.
    void serve(qv::test::TestSoapServer &server)
    {
        using CB = QVCreativeBuilderSoap;
        using qv::test::TestSoapServer;
        server.on(QStringLiteral("SetUserData")).handle([this](const qv::test::RecordedRequest &request) {
            const auto in = request.requestAs<CB::SetUserDataRequest>();
            QMutexLocker lock(&mutex);
            items.insert({in.Category, in.Name}, in.Stuff);
            return TestSoapServer::responseReply(CB::SetUserDataResponse{});
        });
        server.on(QStringLiteral("GetUserData")).handle([this](const qv::test::RecordedRequest &request) {
            const auto in = request.requestAs<CB::GetUserDataRequest>();
            QMutexLocker lock(&mutex);
            // A name that is not in the map yields an empty byte array in a normal response, not a
            // fault.
            return TestSoapServer::responseReply(
                CB::GetUserDataResponse{items.value({in.Category, in.Name})});
        });
        server.on(QStringLiteral("GetUserDataCategory"))
            .handle([this](const qv::test::RecordedRequest &request) {
                const auto in = request.requestAs<CB::GetUserDataCategoryRequest>();
                QMutexLocker lock(&mutex);
                CB::GetUserDataCategoryResponse out;
                // Scans the whole map and returns the names alone, without their bytes. The result
                // follows the order of the map, so A, B and C come back in that order however they
                // were inserted.
                for (auto it = items.cbegin(); it != items.cend(); ++it)
                    if (it.key().first == in.Category)
                        out.result.append(it.key().second);
                return TestSoapServer::responseReply(out);
            });
        server.on(QStringLiteral("DeleteUserData")).handle([this](const qv::test::RecordedRequest &request) {
            const auto in = request.requestAs<CB::DeleteUserDataRequest>();
            QMutexLocker lock(&mutex);
            // Removing a key that is not there changes nothing and gets the same reply, so the
            // response alone doesn't tell whether an item was deleted. Tests look at the map or at
            // the recorded request for that.
            items.remove({in.Category, in.Name});
            return TestSoapServer::responseReply(CB::DeleteUserDataResponse{});
        });
    }
};

// Makes the server report list 1 of category 10 as the one selected list, whatever the request
// says. Call it before the form is opened or a query loaded, since the answer has to be in place
// when the form asks. The tests then look at the mark of list 1.
void answerSelectedList(QueryFixture &f)
{
    QVSendMessageSoap::GetSelectedListsResponse selected;
    auto members = std::make_shared<QVSAMList>();
    members->ID = 1;
    members->CategoryID = 10;
    selected.result = {members};
    f.server.on(QStringLiteral("GetSelectedLists")).respondWith(selected);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the slot of the same name without that ending. Each test builds its own
// servers and data, so none relies on what an earlier one stored.
class TestSavedQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void currentFormIsTheCriteriaUnderAnEmptyRoot();
    void userDataRoundTripsThroughTheSandbox();
    void olderText_data();
    void olderText();
    void autosaveNameHasNoTimeZone();
    void namesCompareAsStored_data();
    void namesCompareAsStored();
    void saveDialogRefusesATakenName();
    void loadDialogListsAndRemoves();
    void savedQueryComesBackIntoThePages();
    void olderRowsCarryTheirParentheses();
    void loadingNothingLeavesThePages();
    void wizardButtonsSaveAndLoad();
    void olderEventSectionComesBack();
};

// Walks the written XML token by token and then reads it back. The walk pins the exact layout,
// which a round trip alone would not: a writer and a reader that changed together would still
// agree with each other.
void TestSavedQueries::currentFormIsTheCriteriaUnderAnEmptyRoot()
{
    const QByteArray bytes = savedquery::writeCurrentForm(*sampleCriteria());
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QXmlStreamReader xml(bytes);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"QVListCriteria");
    QVERIFY(xml.namespaceUri().isEmpty());
    // Both levels have the same local name, and only the namespace tells them apart: the root has
    // none, while its child is in QVWebServices.
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"QVListCriteria");
    QCOMPARE(xml.namespaceUri(), u"QVWebServices");
    QStringList children;
    QString eventNil;
    // Each pass stands on a direct child of the inner element. Skipping to the child's end is what
    // makes the next call find a sibling; without it the loop would descend into IncludeLists and
    // collect the names of its contents.
    while (xml.readNextStartElement()) {
        children.append(xml.name().toString());
        if (xml.name() == u"EventCriteria")
            eventNil =
                xml.attributes()
                    .value(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("nil"))
                    .toString();
        xml.skipCurrentElement();
    }
    // The order counts as well as the names. EventCriteria is present although the sample has
    // none: the null part is written as an element marked xsi:nil, not left out.
    QCOMPARE(children, (QStringList{"IncludeLists", "ExcludeLists", "EventCriteria", "FieldCriteria",
                                    "PreferenceCriteria"}));
    QCOMPARE(eventNil, QStringLiteral("true"));
    // Nothing follows the one child of the root.
    xml.readNext();
    // The loop stopped on the end tag of the inner element, so a single readNext has to land on
    // the end tag of the root. Even a line break between the two tags would arrive as a character
    // token and fail here.
    QVERIFY(xml.isEndElement());
    QCOMPARE(xml.name(), u"QVListCriteria");

    const auto back = savedquery::readCurrentForm(bytes);
    QVERIFY(back);
    QCOMPARE(back->IncludeLists, (QList<qint32>{1, 2}));
    QCOMPARE(back->ExcludeLists, (QList<qint32>{4}));
    // The nil element has to come back as a null pointer, not as an empty event criteria object.
    QVERIFY(!back->EventCriteria);
    QCOMPARE(back->FieldCriteria.size(), 1);
    QCOMPARE(back->FieldCriteria.first()->SValue, (QStringList{QStringLiteral("Zürich ✓ 東京")}));
    QCOMPARE(back->FieldCriteria.first()->OpenParenthesis, 2);
    QCOMPARE(back->PreferenceCriteria.first()->Value, 1);
    // The two stored forms are told apart by their bytes alone: the XML is not the older form, and
    // text that starts with a section header is.
    QVERIFY(!savedquery::isOlderForm(bytes));
    QVERIFY(savedquery::isOlderForm("[Header]\n"));
}

// Sends names and bytes through the sandbox server rather than the map, to see that both survive
// the trip. The name begins and ends with a blank and holds characters outside Latin-1, and it has
// to be listed exactly as it was sent.
void TestSavedQueries::userDataRoundTripsThroughTheSandbox()
{
    const auto sandbox = startSandbox(QString(), QStringLiteral("Demo-pass1"));
    QVERIFY(sandbox);
    const QString token = sandboxToken(*sandbox, QStringLiteral("Demo-pass1"));
    const auto builder = GetQVCreativeBuilderSoap(sandbox->basePath());
    const QString name = QStringLiteral(" Ünïcödé 名前 ✓ ");
    const QByteArray bytes = savedquery::writeCurrentForm(*sampleCriteria());
    builder->SetUserData(token, savedquery::SavedCategory, name, bytes);
    // An item in the other category shows that listing and deleting stay within one category: "QL"
    // lists only its own name, and after that name is deleted "QLA" still holds one item.
    builder->SetUserData(token, savedquery::AutosaveCategory, QStringLiteral("Autosave 1"),
                         QByteArray("[Header]\n"));
    QCOMPARE(builder->GetUserData(token, savedquery::SavedCategory, name), bytes);
    QCOMPARE(builder->GetUserDataCategory(token, savedquery::SavedCategory), (QStringList{name}));
    const auto back =
        savedquery::readCurrentForm(builder->GetUserData(token, savedquery::SavedCategory, name));
    QCOMPARE(back->FieldCriteria.first()->SValue.first(), QStringLiteral("Zürich ✓ 東京"));
    builder->DeleteUserData(token, savedquery::SavedCategory, name);
    QVERIFY(builder->GetUserDataCategory(token, savedquery::SavedCategory).isEmpty());
    QCOMPARE(builder->GetUserDataCategory(token, savedquery::AutosaveCategory).size(), 1);
    // This test has no fixture object, so it ends the session and resets the hooks itself. Both
    // act on state that outlives the function.
    TeardownSession();
    resetSessionHooks();
}

// Each row gives the raw bytes, the section and key to look up, and the two readings of the same
// value: as text and as an integer. The number is 0 where the text is no number.
void TestSavedQueries::olderText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    // The end of the data closes the last line too, so Fields=2 counts without a line feed behind
    // it.
    QTest::newRow("last line without a line feed") << QByteArray("[Header]\nLists=1\nFields=2") << "Header"
                                                   << "Fields"
                                                   << "2" << 2;
    // The section is found although a UTF-8 byte order mark and other bytes surround its brackets.
    // The lookup uses "header" and "LISTS" against [Header] and Lists, so letter case doesn't
    // matter for sections or keys.
    QTest::newRow("stray bytes around the header")
        << QByteArray("\xEF\xBB\xBFxx[Header]yy\r\nLists=3\r\n") << "header"
        << "LISTS"
        << "3" << 3;
    QTest::newRow("carriage returns dropped") << QByteArray("[Fields]\r\nField0=Email\r\n") << "Fields"
                                              << "Field0"
                                              << "Email" << 0;
    // 0x1F is 1 * 16 + 15 = 31. Reading the same value as a string keeps the prefix, so the
    // conversion belongs to readInteger and not to the parser. The next row does the same with the
    // Pascal prefix: $10 is 16.
    QTest::newRow("hexadecimal with 0x") << QByteArray("[Header]\nEvents=0x1F\n") << "Header"
                                         << "Events"
                                         << "0x1F" << 31;
    QTest::newRow("hexadecimal with $") << QByteArray("[Header]\nEvents=$10\n") << "Header"
                                        << "Events"
                                        << "$10" << 16;
    // A value that is no number reads as 0 when the caller gives no default, and the text itself
    // stays available.
    QTest::newRow("malformed integer") << QByteArray("[Header]\nEvents=ten\n") << "Header"
                                       << "Events"
                                       << "ten" << 0;
    QTest::newRow("comment skipped") << QByteArray("[Header]\n;Fields=9\nFields=1\n") << "Header"
                                     << "Fields"
                                     << "1" << 1;
    // In Windows-1252 the bytes 0x80 and 0xE9 are the euro sign and é. Read as Latin-1, the first
    // would be a control character, and as UTF-8 neither would be valid.
    QTest::newRow("Windows-1252 text") << QByteArray("[Fields]\nOperand1_0=\x80 caf\xE9\n") << "Fields"
                                       << "Operand1_0" << QStringLiteral("€ café") << 0;
    // Blanks are dropped before the key and on both sides of the value, while the lookup also
    // differs in case from the stored key.
    QTest::newRow("values trimmed") << QByteArray("[Fields]\n  Combine0 =  AND  \n") << "Fields"
                                    << "combine0"
                                    << "AND" << 0;
}

void TestSavedQueries::olderText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);
    const OlderQueryText parsed = OlderQueryText::parse(bytes);
    QCOMPARE(parsed.readString(section, key), text);
    QCOMPARE(parsed.readInteger(section, key), number);
    // A key that is missing from the section returns the default the caller passes. The value 7
    // differs from the 0 of the malformed row, so the two cases can't be confused.
    QCOMPARE(parsed.readInteger(section, QStringLiteral("Missing"), 7), 7);
}

// The name joins the locale's short date to a 12-hour time with seconds: 14:05:09 becomes 2:05:09
// PM, the hour without a leading zero. Full equality means that nothing, such as a zone, may
// follow PM. The expected date comes from the same locale object, so the test doesn't fix the date
// pattern itself.
void TestSavedQueries::autosaveNameHasNoTimeZone()
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString name = savedquery::autosaveName(QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9)), us);
    QCOMPARE(name, QStringLiteral("Autosave ") + us.toString(QDate(2008, 3, 1), QLocale::ShortFormat) +
                       QStringLiteral(" 2:05:09 PM"));
}

// A typed name is taken if it equals a stored one after both are trimmed and the letters A to Z
// are lowered. The rows probe the edges of that rule.
void TestSavedQueries::namesCompareAsStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("taken");
    QTest::newRow("letters A to Z lowered") << "WEEKLY" << QStringList{"weekly"} << true;
    // Both sides are trimmed, tabs included: "  Weekly\t" and "Weekly " both end up as "weekly".
    QTest::newRow("blanks around") << "  Weekly\t" << QStringList{"Weekly "} << true;
    // Ë is outside A to Z and is not lowered, so the typed name becomes "wËekly" and differs from
    // "wëekly". A full Unicode lowering would make them equal and wrongly refuse the name.
    QTest::newRow("other letters kept as they are") << "WËEKLY" << QStringList{"wëekly"} << false;
    // The names differ only in their last character. In an encoding that has neither mark, both
    // could turn into the same replacement character and compare as equal.
    QTest::newRow("every character kept") << "名前 ✓" << QStringList{"名前 ✗"} << false;
    QTest::newRow("the same Unicode name") << "名前 ✓" << QStringList{"x", "名前 ✓"} << true;
    // Blanks alone trim to an empty name, which clashes with a stored empty name and, as the next
    // row shows, not with any other.
    QTest::newRow("blank against a blank name") << "   " << QStringList{""} << true;
    QTest::newRow("blank is otherwise free") << "   " << QStringList{"a"} << false;
}

void TestSavedQueries::namesCompareAsStored()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    QFETCH(bool, taken);
    QCOMPARE(savedquery::nameTaken(typed, stored), taken);
}

// Drives the dialog through a refused name and then a free one in a single modal run. "Weekly" is
// already stored, and " weekly " clashes with it after trimming and lowering.
void TestSavedQueries::saveDialogRefusesATakenName()
{
    WsFixture f;
    ModalSeam::reset();
    UserDataServer data;
    data.serve(f.server);
    data.items.insert({QStringLiteral("QL"), QStringLiteral("Weekly")}, "x");
    TfrmSaveQuery dialog;
    QString firstMessage;
    // Runs once execModal has shown the dialog. The first click opens a message on top of it and
    // returns when that message has been answered, so the text can be read right afterwards while
    // the dialog is still open.
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *save = static_cast<TfrmSaveQuery *>(shown);
        save->Edit1()->setText(QStringLiteral(" weekly "));
        save->XPButton1()->click();
        firstMessage = ModalSeam::lastShown().text;
        QVERIFY(save->isVisible());
        save->Edit1()->setText(QStringLiteral(" Tägliche ✓"));
        save->XPButton1()->click();
    });
    // The queue is used up in order: the action above belongs to the save dialog, and this result
    // to the message that opens inside it. Swapped, the save dialog would take the Ok meant for
    // the message.
    ModalSeam::queueResult(ModalResult::Ok); // the message about the taken name
    QCOMPARE(execModal(&dialog), 1);
    // The message quotes the name as typed but trimmed: 'weekly', neither ' weekly ' nor the
    // stored 'Weekly'.
    QVERIFY(firstMessage.contains(QStringLiteral("There is already a list query named 'weekly'. Please use a "
                                                 "different name.")));
    // Trimming serves the comparison and the message only. The edit keeps its leading blank, and
    // so does the name that is saved.
    QCOMPARE(dialog.Edit1()->text(), QStringLiteral(" Tägliche ✓"));
    // One request for each of the two clicks: the stored names are fetched again at every attempt
    // and not remembered from the first.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetUserDataCategory")), 2);
    ModalSeam::reset();
}

// Checks the two lists of the load dialog, that a selection in one clears the other, and that
// removing works on saved queries only. The checks run inside the queued action, while the dialog
// is open.
void TestSavedQueries::loadDialogListsAndRemoves()
{
    WsFixture f;
    ModalSeam::reset();
    UserDataServer data;
    data.serve(f.server);
    for (const char *name : {"First", "Second"})
        data.items.insert({QStringLiteral("QL"), QString::fromLatin1(name)}, "x");
    // The category's names come in the server's order; the autosaved ones are shown last first.
    for (const char *name : {"A", "B", "C"})
        data.items.insert({QStringLiteral("QLA"), QString::fromLatin1(name)}, "x");
    TfrmLoadQuery dialog;
    QStringList autosaved;
    QString selectedAfterRemove;
    ModalSeam::queueAction([&](QDialog *) {
        for (int i = 0; i < dialog.lbAutoSaved()->count(); ++i)
            autosaved.append(dialog.lbAutoSaved()->item(i)->text());
        QCOMPARE(dialog.selectedQuery(), QStringLiteral("First"));
        QVERIFY(dialog.selectedAutoSaved().isEmpty());
        // Row 1 of the reversed list is "B". Setting the row from code is not a click, so the
        // click handler is called by hand; it clears the selection among the saved queries and
        // disables the remove button.
        dialog.lbAutoSaved()->setCurrentRow(1);
        dialog.lbAutoSavedClick();
        QVERIFY(dialog.selectedQuery().isEmpty());
        QVERIFY(!dialog.XPButton3()->isEnabled());
        dialog.lbQueries()->setCurrentRow(0);
        dialog.lbQueriesClick();
        QVERIFY(dialog.selectedAutoSaved().isEmpty());
        QVERIFY(dialog.XPButton3()->isEnabled());
        // Deletes "First" on the server and in the list. The selection then moves on to "Second",
        // which is read before the dialog is closed with XPButton2 and its result 2.
        dialog.XPButton3()->click();
        selectedAfterRemove = dialog.selectedQuery();
        dialog.XPButton2()->click();
    });
    QCOMPARE(execModal(&dialog), 2);
    QCOMPARE(autosaved, (QStringList{"C", "B", "A"}));
    const auto removed = f.server.requests(QStringLiteral("DeleteUserData"));
    QCOMPARE(removed.size(), 1);
    const auto sent = removed.first().requestAs<QVCreativeBuilderSoap::DeleteUserDataRequest>();
    QCOMPARE(sent.Category, QStringLiteral("QL"));
    QCOMPARE(sent.Name, QStringLiteral("First"));
    QCOMPARE(selectedAfterRemove, QStringLiteral("Second"));
    QVERIFY(!data.items.contains({QStringLiteral("QL"), QStringLiteral("First")}));
    ModalSeam::reset();
}

// Sends a field row from the pages into the store and back into the pages, through the form's own
// save and load methods.
void TestSavedQueries::savedQueryComesBackIntoThePages()
{
    QueryFixture f;
    UserDataServer data;
    data.serve(f.server);
    answerSelectedList(f);
    TfrmListQuery &w = f.open(1);
    w.ChosenList->ListCriteria.reset();
    auto stored = std::make_shared<QVFieldCriteria>();
    stored->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    stored->Parameter = 100;
    stored->Operator = QVSQLOperator::QVSQ_CONTAINS;
    stored->SValue = {QStringLiteral("@exämple.com ✓")};
    stored->OpenParenthesis = 1;
    stored->CloseParenthesis = 1;
    w.LoadFieldCriteria({stored});
    const QString name = QStringLiteral("Ünïcödé ✓");
    w.SaveQueryToDB(name, QStringLiteral("QL"));
    QVERIFY(data.items.contains({QStringLiteral("QL"), name}));

    // Empties the field rows first, so the row found after loading can come only from the stored
    // query.
    w.LoadFieldCriteria({});
    w.loadStoredQuery(QStringLiteral("QL"), name);
    // A loaded query belongs to no chosen list, so the pointer is null afterwards and the button
    // offers to execute the query.
    QVERIFY(!w.ChosenList);
    QCOMPARE(f.child<QPushButton>("btnExecuteQuery")->text(), QStringLiteral("Execute Query"));
    QCOMPARE(w.FieldRows.size(), size_t(1));
    QCOMPARE(w.FieldRows.front()->ValueEdit1->text(), QStringLiteral("@exämple.com ✓"));
    QCOMPARE(w.FieldRows.front()->OpenParen->Count(), 1);
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
    QVERIFY(f.child<QPushButton>("XPButton3")->isEnabled());
}

// Loads a query in the older text form whose parentheses span two rows: "((" opens in the first
// and "))" closes in the second. A value of one blank, as in lbClose_0, means no parenthesis, and
// Operator40 matches no row and must not disturb the others.
void TestSavedQueries::olderRowsCarryTheirParentheses()
{
    QueryFixture f;
    UserDataServer data;
    data.serve(f.server);
    answerSelectedList(f);
    // Two field rows in parentheses; the text ends without a line feed after the last row's ")".
    data.items.insert({QStringLiteral("QL"), QStringLiteral("old")},
                      QByteArray("[Header]\r\nLists=1\r\nExcludeList=0\r\nFields=2\r\nPreferences=0\r\n"
                                 "[Li]\r\nList1=1\r\n[Fields]\r\n"
                                 "Field0=Email\r\nOperand1_0=a@example.com\r\nlbOpen_0=((\r\nlbClose_0= \r\n"
                                 "Combine0=AND\r\nOperator40=ignored\r\n"
                                 "Field1=Email\r\nOperand1_1=b@example.com\r\nlbOpen_1= \r\nCombine1=DONE\r\n"
                                 "lbClose_1=))"));
    TfrmListQuery &w = f.open(1);
    w.loadStoredQuery(QStringLiteral("QL"), QStringLiteral("old"));
    QVERIFY2(f.failures().isEmpty(), qPrintable(f.failures().join(u'\n')));
    QCOMPARE(w.FieldRows.size(), size_t(2));
    QCOMPARE(w.FieldRows.at(0)->OpenParen->Count(), 2);
    QCOMPARE(w.FieldRows.at(0)->OpenParen->text(), QStringLiteral("(("));
    QCOMPARE(w.FieldRows.at(1)->CloseParen->Count(), 2);
    QCOMPARE(w.FieldRows.at(0)->CombineCombo->currentText(), QStringLiteral("AND"));
    // Row 0 opens two and closes none, row 1 opens none and closes two, so the sum is 0. If the
    // unterminated last line were lost, two would stay open and this check would fail.
    QVERIFY(!w.controller().HasMismatchedParentheses(RowKind::Field));
    // Builds the criteria from the pages again, which shows that the parsed values reached the
    // controls and can be run or saved from there.
    const auto criteria = w.BuildListCriteria();
    QCOMPARE(criteria->IncludeLists, (QList<qint32>{1}));
    QCOMPARE(criteria->FieldCriteria.size(), 2);
    QCOMPARE(criteria->FieldCriteria.at(0)->OpenParenthesis, 2);
    QCOMPARE(criteria->FieldCriteria.at(1)->CloseParenthesis, 2);
    QCOMPARE(criteria->FieldCriteria.at(1)->SValue.value(0), QStringLiteral("b@example.com"));
}

// An empty name stands for no choice. No bytes are requested and list 1 keeps its mark, yet the
// chosen list is cleared all the same. The last check makes sure that no wait cursor stays behind
// on this early way out.
void TestSavedQueries::loadingNothingLeavesThePages()
{
    QueryFixture f;
    UserDataServer data;
    data.serve(f.server);
    TfrmListQuery &w = f.open(1);
    w.loadStoredQuery(QStringLiteral("QL"), QString());
    QVERIFY(!w.ChosenList);
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetUserData")), 0);
    QVERIFY(!QApplication::overrideCursor());
}

// Goes through the form's own buttons, so it covers the step from a dialog's answer to the
// category and name that are requested. Each action is queued before the click, since the click
// returns only after the dialog has closed.
void TestSavedQueries::wizardButtonsSaveAndLoad()
{
    QueryFixture f;
    UserDataServer data;
    data.serve(f.server);
    answerSelectedList(f);
    f.open(1);
    ModalSeam::queueAction([](QDialog *shown) {
        auto *dialog = static_cast<TfrmSaveQuery *>(shown);
        dialog->Edit1()->setText(QStringLiteral(" Neu ✓"));
        dialog->XPButton1()->click();
    });
    f.click("btnSaveQuery");
    QVERIFY(data.items.contains({QStringLiteral("QL"), QStringLiteral(" Neu ✓")}));
    // Puts the bytes just saved under an autosave name as well. Both lists of the load dialog then
    // have an entry that can be read, and the category requested shows which one was chosen.
    data.items.insert({QStringLiteral("QLA"), QStringLiteral("Autosave 1")},
                      data.items.value({QStringLiteral("QL"), QStringLiteral(" Neu ✓")}));

    // The autosaved item chosen alone is loaded from its category.
    ModalSeam::queueAction([](QDialog *shown) {
        auto *dialog = static_cast<TfrmLoadQuery *>(shown);
        dialog->lbAutoSaved()->setCurrentRow(0);
        dialog->lbAutoSavedClick();
        dialog->XPButton1()->click();
    });
    f.click("btnLoadQuery");
    // The server keeps the requests of the whole test, so the last one is the one this click
    // caused.
    auto asked = f.server.requests(QStringLiteral("GetUserData"))
                     .last()
                     .requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
    QCOMPARE(asked.Category, QStringLiteral("QLA"));
    QCOMPARE(asked.Name, QStringLiteral("Autosave 1"));
    // Otherwise the saved query selected first wins.
    ModalSeam::queueAction([](QDialog *shown) { static_cast<TfrmLoadQuery *>(shown)->XPButton1()->click(); });
    f.click("btnLoadQuery");
    asked = f.server.requests(QStringLiteral("GetUserData"))
                .last()
                .requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
    QCOMPARE(asked.Category, QStringLiteral("QL"));
    QCOMPARE(asked.Name, QStringLiteral(" Neu ✓"));
    // Cancel loads nothing.
    const int loads = f.server.requestCount(QStringLiteral("GetUserData"));
    ModalSeam::queueAction([](QDialog *shown) { static_cast<TfrmLoadQuery *>(shown)->XPButton2()->click(); });
    f.click("btnLoadQuery");
    QCOMPARE(f.server.requestCount(QStringLiteral("GetUserData")), loads);
    QVERIFY(f.failures().isEmpty());
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
}

// Loads an older text with an event section. It names creatives and users by ID but the event by
// its name, so the server first has to offer users, creatives and events against which these can
// be resolved.
void TestSavedQueries::olderEventSectionComesBack()
{
    QueryFixture f;
    UserDataServer data;
    data.serve(f.server);
    answerSelectedList(f);
    // The creative categories are asked for through the reporting service, so it is created before
    // the form needs them.
    CreateReportingService();
    QVListManagerSoap::GetVisibleUsersResponse users;
    for (auto [id, name] : {std::pair{77, "alice"}, std::pair{78, "bob"}}) {
        auto user = std::make_shared<QVQUser>();
        user->ID = id;
        user->Name = QString::fromLatin1(name);
        users.result.append(user);
    }
    f.server.on(QStringLiteral("GetVisibleUsers")).respondWith(users);
    QVReportingSoap::GetCreativeCategoriesResponse categories;
    auto spring = std::make_shared<QVRCreativeCategory>();
    spring->ID = 30;
    spring->Name = QStringLiteral("Spring");
    // The category holds two creatives and the stored text names only 302. The result {302}
    // therefore shows that the single creative was taken over and not the whole of category 30.
    // Users work the same way, with 78 out of 77 and 78.
    for (int id : {301, 302}) {
        auto creative = std::make_shared<QVRCreative>();
        creative->ID = id;
        creative->Name = QStringLiteral("Creative %1").arg(id);
        spring->Creatives.append(creative);
    }
    categories.result = {spring};
    f.server.on(QStringLiteral("GetCreativeCategories")).respondWith(categories);
    QVListManagerSoap::GetEventsListResponse events;
    auto opened = std::make_shared<QVQEvent>();
    opened->ID = 7;
    opened->Name = QStringLiteral("Opened");
    events.result = {opened};
    f.server.on(QStringLiteral("GetEventsList")).respondWith(events);
    data.items.insert(
        {QStringLiteral("QL"), QStringLiteral("events")},
        QByteArray("[Header]\nLists=1\nCatCreatives=1\nCreatives=1\nUsers=1\nEvents=1\n[Li]\nList1=1\n"
                   "[CatCreatives]\nCatCreative0=30\n[Creatives]\nCreative0=302\n[Users]\nUser0=78\n"
                   "[Events]\nEvent0=Opened\nOperand0=3\nOperator0=greater than\nCombine0=DONE\n"
                   "lbOpen0=(\nlbClose0=)\n[EventTimes]\nDateFrom=2024-02-03\nTimeFrom=09:30:00\n"
                   "DateTo=2024-03-04\nTimeTo=17:00:00"));
    TfrmListQuery &w = f.open(1);
    w.loadStoredQuery(QStringLiteral("QL"), QStringLiteral("events"));
    QVERIFY2(f.failures().isEmpty(), qPrintable(f.failures().join(u'\n')));
    QVERIFY(f.child<QCheckBox>("chkEventCriteria")->isChecked());
    QCOMPARE(w.controller().SelectedCreatives, (ArrayOfInt{302}));
    QCOMPARE(w.EventRows.size(), size_t(1));
    const auto criteria = w.BuildListCriteria();
    QVERIFY(criteria->EventCriteria);
    QCOMPARE(criteria->EventCriteria->Creatives, (ArrayOfInt{302}));
    QCOMPARE(criteria->EventCriteria->Users, (ArrayOfInt{78}));
    const auto &row = criteria->EventCriteria->Events.first();
    // The text says Event0=Opened; the ID 7 can come only from the events list the server sent.
    QCOMPARE(row->EventID, 7);
    QCOMPARE(row->Operand, 3);
    QCOMPARE(row->Operator, QVOperator::QVOP_GREATERTHAN);
    QCOMPARE(row->OpenParenthesis, 1);
    QCOMPARE(row->CloseParenthesis, 1);
    const auto &range = criteria->EventCriteria->DateRanges.first();
    // Date and time are stored under separate keys and joined here: DateFrom=2024-02-03 and
    // TimeFrom=09:30:00 give the start. TimeTo ends the text without a line feed and still has to
    // count.
    QCOMPARE(range->Date1, QDateTime(QDate(2024, 2, 3), QTime(9, 30)));
    QCOMPARE(range->Date2, QDateTime(QDate(2024, 3, 4), QTime(17, 0)));
}

// Supplies main with the application object the widgets need. The class is declared in this source
// file, so its moc output has to be included after it.
QTEST_MAIN(TestSavedQueries)
#include "tst_savedqueries.moc"
