/*
 * Drives the variable window through its own controls and click methods, then checks what it
 * shows, stores and sends. A test that opens the window first prepares the fixture's server
 * answers, the session and the window's public fields, and then hands runDialog a lambda that acts
 * while the window is open. The lambda has to end in a click or call that closes the window.
 * Message boxes and inner dialogs are answered through ModalSeam, whose entries must be queued
 * before the click that opens them. After runDialog the tests read the result, the window's fields
 * and the recorded requests.
 */
#include "content/ContentFixture.h"

#include "content/ContentHooks.h"
#include "content/variables/frmNewVar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace QVWebServices;
using Builder = QVCreativeBuilderSoap;

namespace {

// Columns keep the order they are passed in. lookupSelection depends on that order, since choosing
// a table there selects its first column.
std::shared_ptr<QVLookupTable> table(qint32 id, const QString &name,
                                     QList<std::pair<qint32, QString>> columns)
{
    auto t = std::make_shared<QVLookupTable>();
    t->ID = id;
    t->Name = name;
    for (const auto &[columnId, columnName] : columns) {
        auto c = std::make_shared<QVLookupColumn>();
        c->ID = columnId;
        c->Name = columnName;
        t->Columns.append(c);
    }
    return t;
}

// Sets both texts in one go, because btnNext1Click refuses an empty variable name as well as an
// empty parse name. Calling it again replaces the earlier texts, as the second try in
// wizardNameClash does.
void fill(TfrmNewVar &w, const QString &name, const QString &parse)
{
    namedControl<QLineEdit>(w, "edvarname")->setText(name);
    namedControl<QLineEdit>(w, "edparsename")->setText(parse);
}

} // namespace

// Each slot builds its own window and, where a server is involved, its own fixture, so no requests
// carry over between tests. A failed QVERIFY or QCOMPARE inside a dialog lambda leaves the lambda
// and not the test method.
class TestNewVar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validation_data();
    void validation();
    void wizardNameClash();
    void sendWizardOptionsExcludeEachOther();
    void cancelSendsNothing();
    void deferredStoresWithoutServer();
    void createSendsTheVariable();
    void updateAndServerFaultKeepsWindowOpen();
    void lookupSelection();
    void newTableWithoutImporter();
    void listVariableDefaultField();
    void conditionsGoThroughTheEditor();
};

void TestNewVar::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parse");
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Both texts are empty here, so this row fixes the order of the checks: the name is complained
    // about before the parse name.
    QTest::newRow("name first, even with parse empty") << ""
                                                       << "" << false << "Please enter a variable name."
                                                       << "edvarname";
    QTest::newRow("parse name") << "City"
                                << "" << false << "Please enter a parse name."
                                << "edparsename";
    // Both names are filled in, so the checks get as far as the lookup table. The answer in
    // validation holds no tables, which leaves the ticked lookup option with nothing selected.
    QTest::newRow("lookup without tables")
        << "City"
        << "{city}" << true << "You must select or create a lookup table to use."
        << "cbLutTable";
}

void TestNewVar::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, parse);
    QFETCH(bool, lookup);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    ListsSessionFixture f;
    Session().CurrentCreativeID = 4;
    // An empty list is still a proper answer. The third row needs it, because ticking the lookup
    // option makes the window ask for the tables.
    f.server.on("GetCreativeLookupTables").respondWith(Builder::GetCreativeLookupTablesResponse{});
    TfrmNewVar window;
    const int result = runDialog<TfrmNewVar>(window, [&](TfrmNewVar &w) {
        fill(w, name, parse);
        if (lookup)
            namedControl<QCheckBox>(w, "cblut")->setChecked(true);
        // The click on the next line opens the message box and waits for it, so the answer has to
        // be queued beforehand.
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnNext1Click();
        QVERIFY(w.isVisible());
        QCOMPARE(ModalSeam::lastShown().text, message);
        // The focus must land on the control that has to be corrected. Without a focus widget the
        // name compares as an empty string, which fails the check instead of dereferencing null.
        QCOMPARE(w.focusWidget() ? w.focusWidget()->objectName() : QString(), focus);
        // A refused Done leaves the window open, so the test closes it itself; this is why the
        // result below is Cancel.
        w.XPButton2Click();
    });
    QCOMPARE(result, int(ModalResult::Cancel));
    QVERIFY(f.server.requests("CreateVariable").isEmpty());
    // The count is exact, so a second complaint for the same click would fail the test even if its
    // text were right.
    QCOMPARE(ModalSeam::shownCount(), 2);
}

// In the wizard the clash is found against WizardRows, without asking the server. The names Town
// and City differ, but {CITY} equals {city} when case is ignored, and one match is enough to
// refuse the entry.
void TestNewVar::wizardNameClash()
{
    ListsSessionFixture f;
    auto existing = std::make_shared<QVVariable>();
    existing->Name = QStringLiteral("City");
    existing->ParseName = QStringLiteral("{city}");
    TfrmNewVar window;
    window.Deferred = true;
    window.WizardRows = QList<WizardVariableRow>{{existing, nullptr}};
    runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        fill(w, "Town", "{CITY}");
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnNext1Click();
        QVERIFY(w.isVisible());
        // The message quotes the existing variable's spelling, City/{city}, and not the text just
        // typed.
        QCOMPARE(ModalSeam::lastShown().text,
                 QStringLiteral("A variable with the name/parse of:City/{city} already exists."));
        fill(w, "Town", "{town}");
        // No answer is queued for this click: with {town} there is no clash left, so the window
        // closes with Ok without a message.
        w.btnNext1Click();
    });
    QCOMPARE(window.result(), int(ModalResult::Ok));
}

void TestNewVar::sendWizardOptionsExcludeEachOther()
{
    TfrmNewVar w;
    auto *required = namedControl<QCheckBox>(w, "cbrequired");
    auto *readOnly = namedControl<QCheckBox>(w, "cbreadonly");
    auto *hide = namedControl<QCheckBox>(w, "cbhide");
    // Ticking read-only also disables the hide box, as the end of this test shows. setChecked
    // still works on a disabled box when called from code, which lets the next line test the
    // unticking on its own.
    readOnly->setChecked(true);
    hide->setChecked(true); // unchecks read-only
    QVERIFY(!readOnly->isChecked());
    required->setChecked(true);
    // Required clears the other two as well as disabling them, so a disabled box cannot keep a
    // tick that contradicts it.
    QVERIFY(!readOnly->isChecked() && !hide->isChecked());
    QVERIFY(!readOnly->isEnabled() && !hide->isEnabled());
    required->setChecked(false);
    // Clearing required gives the two boxes back, but their earlier ticks are not restored;
    // read-only has to be ticked again below.
    QVERIFY(readOnly->isEnabled() && hide->isEnabled());
    readOnly->setChecked(true);
    QVERIFY(!hide->isEnabled() && !required->isEnabled());
    readOnly->setChecked(false);
    QVERIFY(hide->isEnabled() && required->isEnabled());
}

// Valid names are filled in first, so the missing request is due to the cancel and not to a failed
// check.
void TestNewVar::cancelSendsNothing()
{
    ListsSessionFixture f;
    TfrmNewVar window;
    const int result = runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        fill(w, "City", "{city}");
        w.XPButton2Click();
    });
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(window.windowTitle(), QStringLiteral("canceled"));
    QVERIFY(f.server.requests().isEmpty());

    // The close box is a cancel too; a Done is told by its result whatever the caption reads.
    TfrmNewVar closed;
    // reject is public and virtual in QDialog, so calling it through the base class still reaches
    // an override in the window, the way the close box does.
    QCOMPARE(runDialog<TfrmNewVar>(closed, [](TfrmNewVar &w) { static_cast<QDialog &>(w).reject(); }),
             int(ModalResult::Cancel));
}

// With Deferred set, Done accepts the window without a request, and the caller then moves the
// entries into WizardItem through StoreToVariable.
void TestNewVar::deferredStoresWithoutServer()
{
    ListsSessionFixture f;
    TfrmNewVar window;
    window.Deferred = true;
    window.WizardItem = std::make_shared<QVVariable>();
    const int result = runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        fill(w, "Greeting", "{greet}");
        // The type is chosen by its position in the box: entry 9 is the one stored as QVVT_HTML
        // below.
        namedControl<QComboBox>(w, "cbvartype")->setCurrentIndex(9);
        namedControl<QLineEdit>(w, "edDefaultVal")->setText(QStringLiteral("<b>Hi</b>"));
        namedControl<QCheckBox>(w, "cbshare")->setChecked(true);
        namedControl<QCheckBox>(w, "cbhide")->setChecked(true);
        w.btnNext1Click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QVERIFY(f.server.requests().isEmpty());
    // Called after the window has closed: the entered values can still be read from it at this
    // point.
    window.StoreToVariable();
    const QVVariable &v = *window.WizardItem;
    QCOMPARE(v.Name, QStringLiteral("Greeting"));
    QCOMPARE(v.ParseName, QStringLiteral("{greet}"));
    QCOMPARE(v.VariableType, QVVariableType::QVVT_HTML);
    // The stored variable and the window refer to the same default value; the next line then
    // checks its content.
    QCOMPARE(v.DefaultValue, window.DefValue);
    QCOMPARE(v.DefaultValue->Value, QStringLiteral("<b>Hi</b>"));
    // Shared and hidden can be combined, unlike the three options that exclude each other.
    QVERIFY(v.Shared && v.Hidden && !v.Readonly && !v.Required);
}

void TestNewVar::createSendsTheVariable()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 8;
    // Without a prepared answer the request could not succeed, and the window closes with Ok only
    // after the server has accepted the variable.
    f.server.on("CreateVariable").respondWith(Builder::CreateVariableResponse{77});
    TfrmNewVar window;
    const int result = runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        // The caption and the preselected type are checked before anything is entered, so these
        // are the window's own defaults for a new variable.
        QCOMPARE(namedControl<QLabel>(w, "lblTitle")->text(), QStringLiteral(" Create New Variable"));
        QCOMPARE(namedControl<QComboBox>(w, "cbvartype")->currentText(), QStringLiteral("Standard"));
        fill(w, "City", "{city}");
        namedControl<QLineEdit>(w, "edDefaultVal")->setText(QStringLiteral("Paris"));
        namedControl<QCheckBox>(w, "cbrequired")->setChecked(true);
        w.btnNext1Click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    const auto requests = f.server.requests("CreateVariable");
    QCOMPARE(requests.size(), 1);
    const auto sent = requests.at(0).requestAs<Builder::CreateVariableRequest>();
    QCOMPARE(sent.CreativeID, 8);
    QCOMPARE(sent.RowOrder, 0);
    QCOMPARE(sent.VariableName, QStringLiteral("City"));
    QCOMPARE(sent.ParseName, QStringLiteral("{city}"));
    // The type box was not touched, so this is the Standard entry in the form the server receives.
    QCOMPARE(sent.VariableType, QVVariableType::QVVT_STRING);
    QCOMPARE(sent.DefaultValue->Value, QStringLiteral("Paris"));
    // One ticked option must arrive as exactly one true flag; checking the other four catches
    // flags that are mixed up while the request is filled.
    QVERIFY(sent.Required && !sent.Hidden && !sent.Readonly && !sent.Shared && !sent.ForceMap);
    // Zero stands for no lookup table, since the lookup option was left unticked.
    QCOMPARE(sent.LookupID, 0);
}

void TestNewVar::updateAndServerFaultKeepsWindowOpen()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 8;
    // The answers are used in order: the first UpdateVariable fails with a fault, the one after
    // then() succeeds. The two clicks below rely on this.
    f.server.on("UpdateVariable").fault("A variable with that parse name exists.", 3).then().respond({});
    TfrmNewVar window;
    // EditMode 1 turns Done into UpdateVariable, and VariableID tells which variable is changed.
    // Both have to be set before the window runs.
    window.EditMode = 1;
    window.VariableID = 31;
    const int result = runDialog<TfrmNewVar>(window, [&f](TfrmNewVar &w) {
        QCOMPARE(namedControl<QLabel>(w, "lblTitle")->text(), QStringLiteral(" Modify Variable"));
        fill(w, "City", "{city}");
        w.btnNext1Click();
        QVERIFY(w.isVisible());
        // The fault is reported once through the fixture and the window stays open, so the entries
        // survive for another try.
        QCOMPARE(f.failures.size(), 1);
        w.btnNext1Click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    const auto requests = f.server.requests("UpdateVariable");
    // The retry is a full second request, not a replay; the next line checks that it still names
    // variable 31.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).requestAs<Builder::UpdateVariableRequest>().VariableID, 31);
}

void TestNewVar::lookupSelection()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 8;
    Builder::GetCreativeLookupTablesResponse tables;
    // Table 6 has three columns, so its output column 62 and display column 63 can differ from its
    // first column, 61. Table 7 has none, for the empty case below.
    tables.result = {table(5, "Stores", {{51, "Key"}, {52, "Address"}}),
                     table(6, "Regions", {{61, "Code"}, {62, "Name"}, {63, "Manager"}}),
                     table(7, "Empty", {})};
    f.server.on("GetCreativeLookupTables").respondWith(tables);
    f.server.on("CreateVariable").respondWith(Builder::CreateVariableResponse{1});
    TfrmNewVar window;
    // These three preset an existing choice by ID. The window has to find table 6 in the server's
    // list and turn 62 and 63 into the matching box entries.
    window.InitLookupID = 6;
    window.InitLookupResult = 62;
    window.InitLookupCombo = 63;
    runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        QVERIFY(namedControl<QCheckBox>(w, "cblut")->isChecked());
        QCOMPARE(namedControl<QComboBox>(w, "cbLutTable")->currentText(), QStringLiteral("Regions"));
        QCOMPARE(namedControl<QComboBox>(w, "cblutoutput")->currentText(), QStringLiteral("Name"));
        QVERIFY(namedControl<QCheckBox>(w, "cblutcombo")->isChecked());
        QCOMPARE(namedControl<QComboBox>(w, "cblutdisplay")->currentText(), QStringLiteral("Manager"));
        QCOMPARE(w.LookupID, 6);
        QCOMPARE(w.LookupResult, 62);
        QCOMPARE(w.LookupCombo, 63);
        // A table without columns puts nothing out.
        auto *tablesBox = namedControl<QComboBox>(w, "cbLutTable");
        tablesBox->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test emits it to make the window react.
        Q_EMIT tablesBox->activated(2);
        QCOMPARE(w.LookupID, 7);
        // The old column 62 belongs to table 6 and must not survive the change, so the result
        // falls back to zero.
        QCOMPARE(w.LookupResult, 0);
        QCOMPARE(namedControl<QComboBox>(w, "cblutoutput")->count(), 0);
        tablesBox->setCurrentIndex(0);
        Q_EMIT tablesBox->activated(0);
        // Back on table 5, the first column is taken by itself: of 51 and 52 it is 51.
        QCOMPARE(w.LookupResult, 51);
        fill(w, "Store", "{store}");
        w.btnNext1Click();
    });
    const auto sent = f.server.requests("CreateVariable").at(0).requestAs<Builder::CreateVariableRequest>();
    QCOMPARE(sent.LookupID, 5);
    QCOMPARE(sent.LookupResult, 51);
    QCOMPARE(sent.LookupCombo, 0); // the drop-down option was unchecked by the table change
}

void TestNewVar::newTableWithoutImporter()
{
    ListsSessionFixture f;
    // The hook is a process-wide setting. Emptying it first makes the test independent of what was
    // installed earlier.
    contentHooks().importLookupTable = {};
    f.server.on("GetCreativeLookupTables").respondWith(Builder::GetCreativeLookupTablesResponse{});
    TfrmNewVar window;
    runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        namedControl<QCheckBox>(w, "cblut")->setChecked(true);
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnnewtableClick();
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("not available in this build")));
        w.XPButton2Click();
    });

    int opened = 0;
    // The hook receives the current creative's ID, 12 here. It captures the local counter by
    // reference, so it must be cleared before this method returns.
    contentHooks().importLookupTable = [&opened](QWidget *, int creativeId) {
        ++opened;
        QCOMPARE(creativeId, 12);
    };
    Session().CurrentCreativeID = 12;
    TfrmNewVar second;
    runDialog<TfrmNewVar>(second, [](TfrmNewVar &w) {
        namedControl<QCheckBox>(w, "cblut")->setChecked(true);
        w.btnnewtableClick();
        w.XPButton2Click();
    });
    contentHooks().importLookupTable = {};
    QCOMPARE(opened, 1);
    // The first window asks once, when the lookup option is ticked. The second asks on the tick
    // and again after the import: 1 + 2 = 3.
    QCOMPARE(f.server.requests("GetCreativeLookupTables").size(), 3); // the tables are loaded again after it
}

void TestNewVar::conditionsGoThroughTheEditor()
{
    ListsSessionFixture f;
    auto other = std::make_shared<QVVariable>();
    other->Name = QStringLiteral("Other");
    other->ParseName = QStringLiteral("{other}");
    // Gives the condition editor a variable, apart from the one being edited, that a condition can
    // be built on.
    Session().BuilderVariables = {other};
    TfrmNewVar window;
    window.Deferred = true;
    runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        fill(w, "City", "{city}");
        namedControl<QLineEdit>(w, "edDefaultVal")->setText(QStringLiteral("Paris"));
        const auto before = w.DefValue;
        // btncondClick does not return until the editor is closed, so the steps inside the editor
        // have to be queued before it. Pressing btnDone there is what lets the call return.
        ModalSeam::queueAction([](QDialog *editor) {
            auto *add = editor->findChild<QPushButton *>(QStringLiteral("btnAddConditional"));
            add->click();
            editor->findChild<QLineEdit *>(QStringLiteral("SValue"))->setText(QStringLiteral("Lyon"));
            editor->findChild<QPushButton *>(QStringLiteral("btnDone"))->click();
        });
        w.btncondClick();
        // The editor's result arrives as a new object instead of a change to the old one, so a
        // pointer kept from before does not see the new condition.
        QVERIFY(w.DefValue != before);
        // The edit field follows the editor's value, replacing the Paris typed earlier.
        QCOMPARE(namedControl<QLineEdit>(w, "edDefaultVal")->text(), QStringLiteral("Lyon"));
        QCOMPARE(w.DefValue->ConditionalValues.size(), 1);
        QCOMPARE(namedControl<QToolButton>(w, "btncond")->property("glyph").toInt(), 7);
        w.btnNext1Click();
    });
    QCOMPARE(window.result(), int(ModalResult::Ok));
}

void TestNewVar::listVariableDefaultField()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 8;
    QVSendMessageSoap::GetAllCompatibleFieldsResponse fields;
    // The IDs differ from the positions in the list, so a window that stored the box index instead
    // of the ID would be caught.
    for (const auto &[id, name] : {std::pair{10, "Email"}, {20, "city"}, {30, "Zip"}}) {
        auto field = std::make_shared<QVCompatibleField>();
        field->ID = id;
        field->Name = QString::fromLatin1(name);
        fields.result.append(field);
    }
    f.server.on("GetAllCompatibleFields").respondWith(fields);
    f.server.on("CreateVariable").respondWith(Builder::CreateVariableResponse{1});
    TfrmNewVar window;
    runDialog<TfrmNewVar>(window, [](TfrmNewVar &w) {
        auto *defField = namedControl<QComboBox>(w, "cbDefField");
        QVERIFY(!defField->isEnabled());
        // The name has to be there before the box is ticked, because ticking it loads the fields
        // and preselects the one with the variable's name. CITY finds city, so case does not
        // count.
        fill(w, "CITY", "{city}");
        namedControl<QCheckBox>(w, "cbforcemap")->setChecked(true);
        QVERIFY(defField->isEnabled());
        // Three fields plus the Auto-Select entry in front, which shifts every field down by one:
        // entry 3 is Zip with ID 30.
        QCOMPARE(defField->count(), 4);
        QCOMPARE(defField->itemText(0), QStringLiteral(" Auto-Select"));
        QCOMPARE(defField->currentText(), QStringLiteral("city"));
        QCOMPARE(w.DefaultField, 20);
        defField->setCurrentIndex(0);
        Q_EMIT defField->activated(0);
        // Auto-Select is stored as zero, which also drops the 20 found by name.
        QCOMPARE(w.DefaultField, 0);
        defField->setCurrentIndex(3);
        Q_EMIT defField->activated(3);
        QCOMPARE(w.DefaultField, 30);
        w.btnNext1Click();
    });
    // The fields are asked for by variable type, here that of the untouched type box.
    const auto asked = f.server.requests("GetAllCompatibleFields").at(0);
    QCOMPARE(asked.requestAs<QVSendMessageSoap::GetAllCompatibleFieldsRequest>().VariableType,
             QVVariableType::QVVT_STRING);
    const auto sent = f.server.requests("CreateVariable").at(0).requestAs<Builder::CreateVariableRequest>();
    QVERIFY(sent.ForceMap);
    QCOMPARE(sent.DefaultField, 30);
}

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestNewVar)
#include "tst_newvar.moc"
