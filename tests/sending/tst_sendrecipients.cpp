/*
 * Checks the logic of the recipients page without a window: how rows are mapped to list fields,
 * what Next refuses, and how a stored setup is written and read back. A test prepares a fake
 * server, builds a page on a few variables, drives it through the calls the wizard would make, and
 * compares the row state, the stop keys or the number of server calls. Page, server and the global
 * Session() share state, so the server has to be filled before the call that reads from it. Round
 * trips save from one page and load into a second one, which shows that the values come from the
 * stored setup and not from memory.
 */
#include "RecipientsFixture.h"

#include "sending/setup/StoredSetup.h"
#include "sending/wizard/SendRecipients.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;
using namespace recipientsfixture;
using sendwizard::NextStop;
using sendwizard::SendRecipients;

namespace {

// Names follow the IDs, so lists({1, 2}) gives "List 1" and "List 2". The round trip relies on
// this when it compares the list text with the name the fake server gives list 1.
QList<TSelList> lists(std::initializer_list<qint32> ids)
{
    QList<TSelList> result;
    for (qint32 id : ids)
        result.append({id, QStringLiteral("List %1").arg(id)});
    return result;
}

// A stored setup in the current form: lists mode, list 1, the row Greeting mapped as given.
QByteArray SendRecipientsTestXml(int mapping)
{
    // Lists are numbered from zero in the keys (id0, name0), while the mapping is keyed by the
    // variable's name. A mapping of 1003 means field ID 3, because this form stores the ID plus
    // 1000.
    sendsetup::SetupWriter w;
    w.write(QStringLiteral("data"), QStringLiteral("sendto"), true);
    w.write(QStringLiteral("sellists"), QStringLiteral("id0"), 1);
    w.write(QStringLiteral("sellists"), QStringLiteral("name0"), QStringLiteral("List 1"));
    w.write(QStringLiteral("mappings"), QStringLiteral("Greeting"), mapping);
    return w.bytes();
}

} // namespace

// The slots are independent of one another: init() runs before each test function and each data
// row, so call counts and stored setups start empty.
class TestSendRecipients : public QObject
{
    Q_OBJECT

private:
    // Shared with the page, so a test can change the server's fields or make it fail after the
    // page is built, and the page sees it at its next call.
    std::shared_ptr<FakeRecipientsServer> m_server;
    // Owns the page under test. A second call of page() destroys the first page, so a reference
    // from an earlier call must not be used after it.
    std::unique_ptr<SendRecipients> m_page;

    // A page on the variables, in list mode with lists 1 and 2 selected.
    SendRecipients &page(const ArrayOfQVSAMVariable &variables)
    {
        // The lists are not set here; a test passes them to the calls that need them or puts them
        // into the session. buildRows() already asks the server for the values of combo variables,
        // so those must be registered before this point.
        m_page = std::make_unique<SendRecipients>(m_server);
        m_page->SendToLists = true;
        m_page->buildRows(variables);
        return *m_page;
    }

private Q_SLOTS:
    void init()
    {
        // The session is global and keeps selected lists, attachments and templates, which would
        // otherwise leak from one test into the next.
        Session().reset();
        m_server = std::make_shared<FakeRecipientsServer>();
        // Fields are registered by variable type; the last argument names the lists that have the
        // field. City is only in list 1, so with lists 1 and 2 selected it is offered with the
        // caution text.
        m_server->fields.insert(int(QVVariableType::QVVT_TOEMAIL), {field(5, QStringLiteral("Email"), {1, 2}),
                                                                    field(6, QStringLiteral("Email2"), {1})});
        m_server->fields.insert(int(QVVariableType::QVVT_STRING),
                                {field(3, QStringLiteral("LastName"), {1, 2}),
                                 field(4, QStringLiteral("FIRSTNAME"), {1, 2}),
                                 field(7, QStringLiteral("City"), {1})});
    }

    // Which field a row starts with when the fields are fetched, and when it is switched to mapping.
    void mappingChoice_data()
    {
        // Both choices are indexes into the map combo, where 0 is the prompt. With the fields of
        // this test, 1 is LastName, 2 is FIRSTNAME and 3 is City.
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint32>("defaultField");
        QTest::addColumn<int>("fetchChoice");
        QTest::addColumn<int>("toggleChoice");
        // Fields in order: LastName (3), FIRSTNAME (4), City (7).
        QTest::newRow("no match") << "Greeting" << 0 << 0 << 0;
        // ASCII case is ignored: "FirstName" matches FIRSTNAME, the second field, which is item 2.
        QTest::newRow("name without case") << "FirstName" << 0 << 2 << 2;
        // The default is a field ID, not a position: ID 7 is City, the third field, hence item 3.
        QTest::newRow("default field") << "Greeting" << 7 << 3 << 3;
        // Fetching: the last match wins. Toggling keeps the fetched choice.
        QTest::newRow("name before default") << "firstname" << 7 << 3 << 3;
        // LastName matches first as the default field (item 1), then City matches by name (item 3)
        // and replaces it. Neither kind of match ranks above the other; only the order of the
        // fields decides.
        QTest::newRow("default before name") << "City" << 3 << 3 << 3;
        // Non-ASCII letters are not folded.
        QTest::newRow("non-ASCII case") << QString::fromUtf8("FIRSTNAMÉ") << 0 << 0 << 0;
    }
    // The fetch makes a choice but leaves the row unmapped; the toggle then maps it and shows that
    // choice in the combo.
    void mappingChoice()
    {
        QFETCH(QString, name);
        QFETCH(qint32, defaultField);
        QFETCH(int, fetchChoice);
        QFETCH(int, toggleChoice);
        auto v = variable(20, name, QVVariableType::QVVT_STRING);
        v->DefaultField = defaultField;
        SendRecipients &p = page({v});
        QVERIFY(p.LoadMappableFields(lists({1, 2})));
        QCOMPARE(p.Rows.at(0).MapItemIndex, fetchChoice);
        // MapFields holds the field IDs in the order offered and has no entry for the prompt, so
        // combo item n belongs to MapFields[n - 1].
        QCOMPARE(p.Rows.at(0).MapFields, (QList<qint32>{3, 4, 7}));
        QVERIFY(p.ToggleMapping(0, lists({1, 2})));
        QVERIFY(p.Rows.at(0).Mapped);
        QCOMPARE(p.Rows.at(0).MapItemIndex, toggleChoice);
        QCOMPARE(p.Rows.at(0).mapSelection, toggleChoice);
    }

    // Switched to mapping before any choice: the first field with the name or the default field wins.
    void toggleWithoutChoice()
    {
        // Two fields match here: FIRSTNAME (ID 4) as the default at item 2, and City by name at
        // item 3. The fetch would end on 3, the last match, while a toggle with no choice made
        // stops at 2.
        auto v = variable(20, QStringLiteral("City"), QVVariableType::QVVT_STRING);
        v->DefaultField = 4;
        SendRecipients &p = page({v});
        p.LoadMappableFields(lists({1, 2}));
        // The fetch has already chosen an item, and a toggle keeps an existing choice. Setting -1
        // takes the choice away, so that the toggle has to search for itself.
        p.Rows.at(0).MapItemIndex = -1;
        p.ToggleMapping(0, lists({1, 2}));
        QCOMPARE(p.Rows.at(0).MapItemIndex, 2); // FIRSTNAME, the default field, comes before City
        // City gets the caution text because list 2 does not have it; the other two fields are in
        // both lists and keep their plain names.
        QCOMPARE(
            p.Rows.at(0).mapItems,
            (QStringList{SendRecipients::mapPrompt(), QStringLiteral("LastName"), QStringLiteral("FIRSTNAME"),
                         QStringLiteral("City (") + SendRecipients::cautionText() + QStringLiteral(")")}));
    }

    void toggleNeedsLists()
    {
        // No fields are fetched in this test, so it shows what a toggle does by itself: refused
        // without lists, allowed with one.
        SendRecipients &p = page({variable(20, QStringLiteral("A"), QVVariableType::QVVT_STRING)});
        QVERIFY(!p.ToggleMapping(0, {}));
        QVERIFY(!p.Rows.at(0).Mapped);
        // Without fetched fields the map combo holds the prompt alone, nothing selected.
        QVERIFY(p.ToggleMapping(0, lists({1})));
        QCOMPARE(p.Rows.at(0).mapItems, QStringList{SendRecipients::mapPrompt()});
        QCOMPARE(p.Rows.at(0).mapSelection, -1);
        // Back to a value: the value combo is as it was.
        p.Rows.at(0).valueText = QStringLiteral("kept");
        // The same call switches in both directions. The text was set while the row was mapped, so
        // finding it afterwards shows that switching back does not clear or refill the value.
        p.ToggleMapping(0, lists({1}));
        QVERIFY(!p.Rows.at(0).Mapped);
        QCOMPARE(p.Rows.at(0).valueText, QStringLiteral("kept"));
    }

    // One fetch per distinct type, and only when the set of lists changes.
    void fetchOnlyForNewLists()
    {
        // A and B have the same type and share one fetch, so three variables cost two server calls
        // and give two holders.
        SendRecipients &p = page({variable(20, QStringLiteral("A"), QVVariableType::QVVT_STRING),
                                  variable(21, QStringLiteral("B"), QVVariableType::QVVT_STRING),
                                  variable(22, QStringLiteral("To"), QVVariableType::QVVT_TOEMAIL)});
        QVERIFY(p.LoadMappableFields(lists({1, 2})));
        QCOMPARE(m_server->count(QStringLiteral("GetCompatibleFields")), 2);
        QCOMPARE(p.CompatHolders.size(), 2);

        // The same lists in another order are the same set, so nothing is fetched and the call
        // returns false.
        QVERIFY(!p.LoadMappableFields(lists({2, 1})));
        QCOMPARE(m_server->count(QStringLiteral("GetCompatibleFields")), 2);

        // A third list changes the set, so both types are fetched again and the count goes from 2
        // to 4. The IDs are kept in the order given.
        QVERIFY(p.LoadMappableFields(lists({2, 1, 3})));
        QCOMPARE(m_server->count(QStringLiteral("GetCompatibleFields")), 4);
        QCOMPARE(p.FetchedListIDs, (ArrayOfInt{2, 1, 3}));

        // No lists: the holders stay, the fetched lists are forgotten.
        QVERIFY(!p.LoadMappableFields({}));
        QVERIFY(p.FetchedListIDs.isEmpty());
        QCOMPARE(p.CompatHolders.size(), 2);
        QCOMPARE(m_server->count(QStringLiteral("GetCompatibleFields")), 4);
    }

    // A mapped row keeps its field by ID when the lists change; when the field is gone it shows the
    // prompt and Next asks for a valid mapping.
    void mappedFieldFollowsLists()
    {
        // The field is moved to another position and then removed, to show that the row follows
        // the field ID and not the item index.
        SendRecipients &p = page({variable(20, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING)});
        p.LoadMappableFields(lists({1}));
        p.ToggleMapping(0, lists({1}));
        p.chooseMapItem(0, 3); // City
        QCOMPARE(p.Rows.at(0).MappedFieldID, 7);

        // City moves from the third place to the first. A row that kept index 3 would point past
        // the two fields left; following ID 7 gives item 1.
        m_server->fields[int(QVVariableType::QVVT_STRING)] = {field(7, QStringLiteral("City"), {1, 2}),
                                                              field(3, QStringLiteral("LastName"), {1, 2})};
        p.LoadMappableFields(lists({1, 2}));
        QCOMPARE(p.Rows.at(0).MapItemIndex, 1);
        QCOMPARE(p.Rows.at(0).MappedFieldID, 7);

        // City is no longer offered, so the row falls back to item 0, the prompt. It stays mapped,
        // which is why Next stops on it with the focus on the map combo instead of sending a
        // value.
        m_server->fields[int(QVVariableType::QVVT_STRING)] = {field(3, QStringLiteral("LastName"), {1})};
        p.LoadMappableFields(lists({1}));
        QCOMPARE(p.Rows.at(0).MapItemIndex, 0);
        ArrayOfQVVariableMap mappings;
        const NextStop stop = p.buildVariableMappings(mappings);
        QCOMPARE(stop.key, QStringLiteral("QVMessage6"));
        QCOMPARE(stop.focus, NextStop::Focus::Map);
    }

    void variableMappings()
    {
        // Six rows cover the ways a value reaches the mappings: read-only, date, HTML content,
        // mapped field, typed text and combo.
        auto readOnly = variable(30, QStringLiteral("Locked"), QVVariableType::QVVT_STRING);
        readOnly->Readonly = true;
        readOnly->Required = true; // read-only rows are never checked
        auto date = variable(31, QStringLiteral("When"), QVVariableType::QVVT_DATE);
        auto html = variable(32, QStringLiteral("Body"), QVVariableType::QVVT_HTML);
        auto mapped = variable(33, QStringLiteral("FirstName"), QVVariableType::QVVT_STRING);
        mapped->Required = true; // a mapped row needs no value
        auto plain = variable(34, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING);
        // Registered before page() is called, because building the rows fetches the combo values;
        // the count of 1 right after it confirms this.
        m_server->combos.insert(35, {comboValue(QStringLiteral("v1"), QStringLiteral("One")),
                                     comboValue(QStringLiteral("v2"), QStringLiteral("Two"))});
        auto combo =
            variable(35, QStringLiteral("Pick"), QVVariableType::QVVT_STRING, QVEditorType::QVET_COMBO);

        // Dates travel in one form whatever the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The German default locale would write the date with dots and the day first. The expected
        // text has the month first, so 4 March 2027 has to come out as 03/04/2027.
        SendRecipients &p = page({readOnly, date, html, mapped, plain, combo});
        QCOMPARE(m_server->count(QStringLiteral("GetVariableComboValues")), 1);
        // The fetch matches FirstName to FIRSTNAME, field ID 4, so the toggle that follows maps
        // row 3 without a further choice.
        p.LoadMappableFields(lists({1}));
        p.ToggleMapping(3, lists({1}));
        p.dateChosen(1, QDateTime(QDate(2027, 3, 4), QTime(9, 0)));
        p.setContent(2, QStringLiteral("<p>Hi</p>"));
        QVERIFY(p.valueEntered(4, QStringLiteral("Hello")).isEmpty());
        p.comboChosen(5, 1);

        ArrayOfQVVariableMap mappings;
        QVERIFY(!p.buildVariableMappings(mappings));
        // The default locale belongs to the whole process, so it is changed again as soon as the
        // mappings are built.
        QLocale::setDefault(QLocale::c());
        // The read-only row adds no mapping, so six rows give five entries and entry n belongs to
        // row n + 1: entry 0 is the date row with variable 31.
        QCOMPARE(mappings.size(), 5);
        QCOMPARE(mappings.at(0)->VariableID, 31);
        QCOMPARE(mappings.at(0)->Value->Value, QStringLiteral("03/04/2027"));
        QCOMPARE(mappings.at(1)->Value->Value, QStringLiteral("<p>Hi</p>"));
        // A mapped row sends the field ID and no value object. A row with a value does the reverse
        // and has field ID 0.
        QCOMPARE(mappings.at(2)->FieldID, 4);
        QVERIFY(!mappings.at(2)->Value);
        QCOMPARE(mappings.at(3)->Value->Value, QStringLiteral("Hello"));
        QCOMPARE(mappings.at(3)->FieldID, 0);
        // The row's own value object travels, so its conditional values go too.
        QCOMPARE(mappings.at(3)->Value, p.Rows.at(4).VarValue);
        // Item 1 of the combo shows "Two", but what is sent is the value behind it.
        QCOMPARE(mappings.at(4)->Value->Value, QStringLiteral("v2"));

        // In single-recipient mode a mapping does not count: the required row needs its value.
        p.SendToLists = false;
        // Row 3 is still mapped, yet with a single recipient there is no list to take the field
        // from. Its required value is empty, so the same rows that passed before now stop.
        const NextStop stop = p.buildVariableMappings(mappings);
        QCOMPARE(stop.key, QStringLiteral("QVMessage5"));
        QCOMPARE(stop.row, 3);
    }

    // The checks of Next stop at the first that fails, in order.
    void nextChecksInOrder()
    {
        // One required row without a value and one row that can be mapped are enough to reach the
        // stops in turn, each cured before the next is tested.
        auto required = variable(40, QStringLiteral("Subject"), QVVariableType::QVVT_SUBJECT);
        required->Required = true;
        auto later = variable(41, QStringLiteral("FirstName"), QVVariableType::QVVT_STRING);
        SendRecipients &p = page({required, later});

        // With no list the first stop is QVMessage3. With a list but no mapped row it is
        // QVMessage4, which goes away once a single row is mapped.
        QCOMPARE(p.checkRecipients({}).key, QStringLiteral("QVMessage3"));
        QCOMPARE(p.checkRecipients({}).focus, NextStop::Focus::Lists);
        QCOMPARE(p.checkRecipients(lists({1})).key, QStringLiteral("QVMessage4"));
        p.LoadMappableFields(lists({1}));
        p.ToggleMapping(1, lists({1}));
        QVERIFY(!p.checkRecipients(lists({1})));

        ArrayOfQVVariableMap mappings;
        // The stop names the variable in its text and gives its row, so the page can lead the user
        // there. No mappings are handed out when a check fails.
        NextStop stop = p.buildVariableMappings(mappings);
        QCOMPARE(stop.key, QStringLiteral("QVMessage5"));
        QVERIFY(stop.text.endsWith(QStringLiteral(": Subject")));
        QCOMPARE(stop.row, 0);
        QVERIFY(mappings.isEmpty());

        p.valueEntered(0, QStringLiteral("Hi"));
        QVERIFY(!p.buildVariableMappings(mappings));
        // An index of -1 means nothing is chosen. One chosen content is enough, and in proof mode
        // the check passes with none.
        QCOMPARE(p.checkContent(-1, -1).key, QStringLiteral("QVMessage7"));
        QVERIFY(!p.checkContent(0, -1));
        p.ProofMode = true;
        QVERIFY(!p.checkContent(-1, -1));

        // Single recipient: no list checks at all.
        p.SendToLists = false;
        QVERIFY(!p.checkRecipients({}));
    }

    // A combo variable whose server has no values: nothing selected, an empty value, and the
    // required check catches it.
    void comboWithoutValues()
    {
        // Number 50 has no combo values registered, which is how the fake server plays a variable
        // with an empty list.
        auto v =
            variable(50, QStringLiteral("Choice"), QVVariableType::QVVT_STRING, QVEditorType::QVET_COMBO);
        v->Required = true;
        SendRecipients &p = page({v});
        p.SendToLists = false;
        QCOMPARE(p.Rows.at(0).comboIndex, -1);
        // Index 0 does not exist in an empty combo. The call has to leave an empty value behind,
        // which the required check then reports as a missing one.
        p.comboChosen(0, 0);
        QCOMPARE(p.comboValue(0), QString());
        ArrayOfQVVariableMap mappings;
        QCOMPARE(p.buildVariableMappings(mappings).key, QStringLiteral("QVMessage5"));
    }

    // A text holding the format's own tags is refused when entered, and the row keeps its value.
    void taggedValueRefused()
    {
        SendRecipients &p = page({variable(70, QStringLiteral("A"), QVVariableType::QVVT_STRING)});
        QVERIFY(p.valueEntered(0, QStringLiteral("fine")).isEmpty());
        // The return value is the tag that was found, or empty when the text was taken. The tag is
        // matched without its number, so "<condvalue0>" is reported as "<condvalue".
        QCOMPARE(p.valueEntered(0, QStringLiteral("a <condvalue0> b")), QStringLiteral("<condvalue"));
        QCOMPARE(p.Rows.at(0).valueText, QStringLiteral("fine"));
        QCOMPARE(p.Rows.at(0).VarValue->Value, QStringLiteral("fine"));
        // The main value is fine and only the conditional one holds a tag, here a closing one. The
        // edit is refused as a whole, so the row ends up with no conditions at all.
        auto edited = std::make_shared<QVVariableValue>();
        edited->Value = QStringLiteral("ok");
        auto conditional = std::make_shared<QVConditionalValue>();
        conditional->Value = QStringLiteral("x</defvalue>");
        edited->ConditionalValues.append(conditional);
        QVERIFY(!p.conditionsEdited(0, edited).isEmpty());
        QVERIFY(!p.Rows.at(0).hasConditions());
    }

    // Everything the page holds comes back into fresh rows: lists the server still has, values
    // with every character, the date, the mapping by field ID, conditional values, content side
    // files, the content choice and the attachments that still exist.
    void setupRoundTrip()
    {
        QTemporaryDir dir;
        QVSession &s = Session();
        s.CurrentClient.Name = QStringLiteral("Acme");
        s.CurrentCreative = std::make_shared<QVCreative>();
        s.CurrentCreative->Name = QStringLiteral("Spring");
        // Lists 1 and 2 and attachments 5 and 9 are saved, but the server below knows only list 1
        // and attachment 5. The load has to drop the rest.
        s.SelectedLists = lists({1, 2});
        s.AttachmentIDs = {5, 9};
        auto html = std::make_shared<QVSAMTemplate>();
        html->ID = 77;
        html->Name = QStringLiteral("Main HTML");
        s.HTMLTemplates = {html};
        // This is an index into the session's templates, not an ID. After the load the index is 0
        // again and the template value holds ID 77.
        s.SelectedHTMLTemplate = 0;
        m_server->lists = {std::make_shared<QVSAMList>()};
        m_server->lists[0]->ID = 1;
        m_server->lists[0]->Name = QStringLiteral("List 1");
        m_server->attachmentList = {std::make_shared<QVSAMAttachment>()};
        m_server->attachmentList[0]->ID = 5;
        m_server->attachmentList[0]->FileName = QStringLiteral("a.pdf");

        // Returns new variable objects at each call, so the second page cannot find values that
        // the first one left in its variables.
        const auto variables = [] {
            return ArrayOfQVSAMVariable{variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING),
                                        variable(2, QStringLiteral("FirstName"), QVVariableType::QVVT_STRING),
                                        variable(3, QStringLiteral("When"), QVVariableType::QVVT_DATE),
                                        variable(4, QStringLiteral("Body"), QVVariableType::QVVT_HTML),
                                        variable(5, QStringLiteral("Plain"), QVVariableType::QVVT_TEXT)};
        };
        const SendRecipients::SetupPlace place{
            dir.path() + QLatin1Char('/'), QStringLiteral("Acme"), QStringLiteral("Spring"), {}};
        // The snowman and the Omega lie outside Latin-1, so a setup written in an 8-bit local
        // encoding would lose them.
        const QString wide = QString::fromUtf8("Grüße ☃ Ω");
        {
            SendRecipients &p = page(variables());
            p.LoadMappableFields(s.SelectedLists);
            p.valueEntered(0, wide);
            auto value = std::make_shared<QVVariableValue>();
            value->Value = wide;
            auto conditional = std::make_shared<QVConditionalValue>();
            conditional->Value = QStringLiteral("Hi");
            auto condition = std::make_shared<QVCondition>();
            condition->Operand1 = QStringLiteral("Country");
            condition->Operand2 = QString::fromUtf8("Ünited");
            conditional->Conditions.append(condition);
            value->ConditionalValues.append(conditional);
            QVERIFY(p.conditionsEdited(0, value).isEmpty());
            p.ToggleMapping(1, s.SelectedLists);
            // The name match would choose FIRSTNAME, item 2. Choosing LastName instead shows later
            // that the mapping came from the setup and was not matched afresh.
            p.chooseMapItem(1, 1); // LastName, ID 3
            p.dateChosen(2, QDateTime(QDate(2027, 5, 6), QTime(7, 8)));
            p.setContent(3, QString::fromUtf8("<p>Ωmega</p>"));
            p.setContent(4, QStringLiteral("text body"));
            p.listsText = QStringLiteral("List 1, List 2");
            p.ProofMode = true;
            // One save writes to three places: the server under the creative's name, a setup file
            // named after client and creative, and a side file for each filled content.
            p.SaveMessageSetup(place);
        }
        QVERIFY(m_server->setups.contains(QStringLiteral("Spring")));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("_Acme_Spring.QVDAT2"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Spring.Body.html"))));

        // Clears what the load should restore, so that the checks below cannot pass on values left
        // over in the session.
        s.AttachmentIDs.clear();
        s.SelectedHTMLTemplate = -1;
        s.TemplateValue = nullptr;
        // The fields are not fetched for this page beforehand; applySetup() has to get them before
        // it can turn the stored field ID into an item.
        SendRecipients &p = page(variables());
        const auto setup = p.readSetup(place, false, false);
        QVERIFY(setup->readBool(QStringLiteral("data"), QStringLiteral("sendto"), false));
        p.applySetup(*setup, place);
        QCOMPARE(s.SelectedLists.size(), 1);
        // The text saved was "List 1, List 2". It is built again from the lists that were found,
        // not taken over as stored.
        QCOMPARE(p.listsText, QStringLiteral("List 1"));
        QCOMPARE(p.Rows.at(0).valueText, wide);
        QCOMPARE(p.Rows.at(0).VarValue->ConditionalValues.size(), 1);
        QCOMPARE(p.Rows.at(0).VarValue->ConditionalValues.at(0)->Conditions.at(0)->Operand2,
                 QString::fromUtf8("Ünited"));
        QVERIFY(p.Rows.at(1).Mapped);
        QCOMPARE(p.Rows.at(1).MapItemIndex, 1);
        QCOMPARE(p.Rows.at(1).MappedFieldID, 3);
        QCOMPARE(p.Rows.at(2).date.date(), QDate(2027, 5, 6));
        QCOMPARE(p.Rows.at(3).HtmlContent, QString::fromUtf8("<p>Ωmega</p>"));
        QCOMPARE(p.Rows.at(4).TextContent, QStringLiteral("text body"));
        QCOMPARE(s.SelectedHTMLTemplate, 0);
        QCOMPARE(s.TemplateValue->HtmlTemplate, 77);
        QCOMPARE(p.templatesText, QStringLiteral("Main HTML"));
        QVERIFY(p.ProofMode);
        QCOMPARE(s.AttachmentIDs, (ArrayOfInt{5}));
        QCOMPARE(p.attachmentsText, QStringLiteral("a.pdf"));

        // An emptied content removes its side file, so the old text does not come back.
        p.setContent(3, QString());
        p.SaveMessageSetup(place);
        // A side file left in place would be read by the next load and bring the deleted content
        // back, as the second load below checks.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Spring.Body.html"))));
        SendRecipients &again = page(variables());
        again.applySetup(*again.readSetup(place, false, false), place);
        QCOMPARE(again.Rows.at(3).HtmlContent, QString());
    }

    // Stored mappings: a field ID + 1000, an item index of older setups, and ones no longer offered.
    void storedMappings_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<int>("item");
        // 1003 is ID 3, which is LastName, the first field and so item 1. 1099 is ID 99, which no
        // list offers, so that row stays unmapped instead of showing a wrong field.
        QTest::newRow("field 3 by ID") << SendRecipientsTestXml(1003) << true << 1;
        QTest::newRow("field ID gone") << SendRecipientsTestXml(1099) << false << -1;
        // Numbers below 1000 from the older form are item indexes: 2 is the second field. The
        // combo has items 0 to 3, so the 9 of the next row points past its end.
        QTest::newRow("older item 2") << QByteArray("[data]\nsendto=1\n[sellists]\nid0=1\nname0=List 1\n"
                                                    "[mappings]\nGreeting=2\n")
                                      << true << 2;
        QTest::newRow("older item past the fields")
            << QByteArray("[data]\nsendto=1\n[sellists]\nid0=1\nname0=List 1\n[mappings]\nGreeting=9\n")
            << false << -1;
    }
    void storedMappings()
    {
        QFETCH(QByteArray, copy);
        QFETCH(bool, mapped);
        QFETCH(int, item);
        QVSession &s = Session();
        m_server->lists = {std::make_shared<QVSAMList>()};
        m_server->lists[0]->ID = 1;
        m_server->lists[0]->Name = QStringLiteral("List 1");
        m_server->setups.insert(QStringLiteral("C"), copy);
        QTemporaryDir dir;
        const SendRecipients::SetupPlace place{
            dir.path() + QLatin1Char('/'), QStringLiteral("Acme"), QStringLiteral("C"), {}};
        SendRecipients &p = page({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING)});
        // The older reader fetches no fields: it offers those the page has.
        s.SelectedLists = lists({1});
        p.LoadMappableFields(s.SelectedLists);
        // Takes away the choice made by the fetch, so that -1 after the load means the stored
        // mapping was not applied.
        p.Rows.at(0).MapItemIndex = -1;
        const auto setup = p.readSetup(place, false, false);
        p.applySetup(*setup, place);
        QCOMPARE(p.Rows.at(0).Mapped, mapped);
        QCOMPARE(p.Rows.at(0).MapItemIndex, item);
        if (mapped)
            QCOMPARE(p.Rows.at(0).MapFieldIndex, item - 1);
        // An unmapped row stores no mapping.
        const QByteArray bytes = p.writeSetup(place);
        // Writing the page again closes the circle: a mapping that could not be restored in list
        // mode is dropped and does not linger in the setup.
        QCOMPARE(sendsetup::StoredSetup::fromXml(bytes)->exists(QStringLiteral("mappings"),
                                                                QStringLiteral("Greeting")),
                 mapped);
    }

    // What a rebuild of the rows must keep: the chosen combo value, and no row left mapped to a default
    // field the lists do not have (Next would refuse it after every rebuild).
    void rebuildKeepsComboAndDefaultFields()
    {
        QVSession &s = Session();
        m_server->lists = {std::make_shared<QVSAMList>()};
        m_server->lists[0]->ID = 1;
        m_server->combos.insert(60, {comboValue(QStringLiteral("veg"), QStringLiteral("Vegetarian")),
                                     comboValue(QStringLiteral("fish"), QStringLiteral("Fish")),
                                     comboValue(QStringLiteral("meat"), QStringLiteral("Meat"))});
        // No row is toggled in this test, so it is the load that maps a row to its default field.
        // It may do so only when the field is offered: ID 3 is, ID 99 is not.
        const auto variables = [] {
            auto menu = variable(60, QStringLiteral("Menu"), QVVariableType::QVVT_STRING, QVEditorType::QVET_COMBO);
            auto gone = variable(61, QStringLiteral("Birthday"), QVVariableType::QVVT_STRING);
            gone->DefaultField = 99;
            auto offered = variable(62, QStringLiteral("Surname"), QVVariableType::QVVT_STRING);
            offered->DefaultField = 3;
            return ArrayOfQVSAMVariable{menu, gone, offered};
        };
        QTemporaryDir dir;
        const SendRecipients::SetupPlace place{
            dir.path() + QLatin1Char('/'), QStringLiteral("Acme"), QStringLiteral("C"), {}};
        s.SelectedLists = lists({1});
        {
            SendRecipients &p = page(variables());
            p.LoadMappableFields(s.SelectedLists);
            p.comboChosen(0, 1);
            p.SaveMessageSetup(place);
        }
        SendRecipients &p = page(variables());
        p.LoadMappableFields(s.SelectedLists);
        p.applySetup(*p.readSetup(place, false, false), place);
        // The rebuilt combo gets its items from the server again, so the stored choice has to be
        // found among them: "fish" is item 1.
        QCOMPARE(p.Rows.at(0).comboIndex, 1);
        QCOMPARE(p.comboValue(0), QStringLiteral("fish"));
        QVERIFY(!p.Rows.at(1).Mapped);
        QVERIFY(p.Rows.at(2).Mapped);
        QCOMPARE(p.Rows.at(2).MappedFieldID, 3);
        ArrayOfQVVariableMap mappings;
        QCOMPARE(p.buildVariableMappings(mappings).key, QString());
    }

    // In single-recipient mode the stored mapping cannot be shown, but it is stored again, so a
    // switch back to lists restores it.
    void mappingCarriedThroughSingleMode()
    {
        QVSession &s = Session();
        m_server->lists = {std::make_shared<QVSAMList>()};
        m_server->lists[0]->ID = 1;
        m_server->setups.insert(QStringLiteral("C"), SendRecipientsTestXml(1004));
        QTemporaryDir dir;
        const SendRecipients::SetupPlace place{
            dir.path() + QLatin1Char('/'), QStringLiteral("Acme"), QStringLiteral("C"), {}};
        SendRecipients &p = page({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING)});
        // Set before the load, because the page's own mode decides: the stored setup says lists,
        // but the page stays with a single recipient and leaves the row unmapped.
        p.SendToLists = false;
        p.applySetup(*p.readSetup(place, false, false), place);
        QVERIFY(!p.Rows.at(0).Mapped);
        // The stored number for field ID 4 comes out unchanged although the row shows no mapping.
        // In list mode an unmapped row would store nothing.
        QCOMPARE(sendsetup::StoredSetup::fromXml(p.writeSetup(place))
                     ->readInt(QStringLiteral("mappings"), QStringLiteral("Greeting"), 0),
                 1004);
        Q_UNUSED(s);
    }

    // A server copy that fails or cannot be read gives way to the default files.
    void setupSources()
    {
        QTemporaryDir dir;
        const SendRecipients::SetupPlace place{
            dir.path() + QLatin1Char('/'), QStringLiteral("Acme"), QStringLiteral("C"), {}};
        SendRecipients &p = page({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING)});
        // The failure must not reach the caller. With no file in the folder yet, the result is an
        // empty setup, not an exception or a null pointer.
        m_server->setupFails = true;
        QVERIFY(!p.readSetup(place, false, false)->exists(QStringLiteral("data"), QStringLiteral("sendto")));
        // The older setup file ends in QVDAT, the current one in QVDAT2. Only the older one exists
        // here, so the reader has to fall back to it.
        QFile old(dir.filePath(QStringLiteral("_Acme_C.QVDAT")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[data]\r\nsendto=1\r\n[Greeting]\r\nGreeting0=a=b\r\n");
        old.close();
        auto setup = p.readSetup(place, false, false);
        QCOMPARE(setup->form(), sendsetup::StoredSetup::Form::OldIni);
        // Only the first equals sign of a line separates key and value, so a value may contain
        // more of them.
        QCOMPARE(setup->sectionValues(QStringLiteral("Greeting")), QStringList{QStringLiteral("a=b")});
        // A user file that is not XML is read as the older form.
        const SendRecipients::SetupPlace user{place.configsFolder, place.clientName, place.creativeName,
                                              dir.filePath(QStringLiteral("mine.QV"))};
        QVERIFY(QFile::copy(old.fileName(), user.userFile));
        QCOMPARE(p.readSetup(user, true, false)->form(), sendsetup::StoredSetup::Form::OldIni);
        // The two reads from the default place asked the server first; the read of a user file
        // went to that file alone.
        QCOMPARE(m_server->count(QStringLiteral("GetUserData")), 2);
    }

    void valueHistory()
    {
        SendRecipients &p = page({variable(60, QStringLiteral("A"), QVVariableType::QVVT_STRING)});
        // Empty text is not remembered, and entering "one" again adds no second entry. The history
        // therefore keeps the order in which texts were first entered.
        p.valueEntered(0, QStringLiteral("one"));
        p.valueEntered(0, QString());
        p.valueEntered(0, QStringLiteral("two"));
        p.valueEntered(0, QStringLiteral("one"));
        QCOMPARE(p.Rows.at(0).ValueHistory, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        p.Rows.at(0).valueItems = {QString(), QStringLiteral("two"), QStringLiteral("three"),
                                   QStringLiteral("one")};
        // A rebuild starts with the current value, "one", and then goes through the combo's items
        // in order, leaving out the empty one and those already taken.
        p.rebuildHistory(0);
        QCOMPARE(p.Rows.at(0).ValueHistory,
                 (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    }
};

// Runs with a core application only, since nothing here draws or opens a window; the tests
// therefore need no display.
QTEST_GUILESS_MAIN(TestSendRecipients)
#include "tst_sendrecipients.moc"
