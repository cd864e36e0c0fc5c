/*
 * Drives the action windows from end to end: a test sets a window's public fields, opens it with
 * runDialog, works its controls and click handlers inside the callback, and then checks the dialog
 * result and the requests the fake server recorded. Server replies are set on the fixture before
 * the window runs. Message boxes and nested dialogs go through ModalSeam, where the answer has to
 * be queued before the click that opens them. The session and the phrase table live outside the
 * windows, so a test sets the parts it relies on.
 */
#include "content/ContentFixture.h"

#include "content/variables/frmActionInfo.h"
#include "content/variables/frmEventURLs.h"
#include "content/variables/frmNewEvent.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace QVWebServices;
using Builder = QVCreativeBuilderSoap;

namespace {

// Sets three fields and leaves the rest of the event at its defaults. Each call makes a separate
// object, so a window's event and a reply's event with the same ID stay distinct.
std::shared_ptr<QVEvent> makeEvent(qint32 id, const QString &name, QStringList urls)
{
    auto e = std::make_shared<QVEvent>();
    e->ID = id;
    e->Name = name;
    e->URLS = urls;
    return e;
}

// Reads the rows in display order, so comparing the result checks order and count as well as the
// texts.
QStringList items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the slot of the same name and isn't a test itself.
class TestActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nameLength_data();
    void nameLength();
    void createAndModify();
    void localOnlyOnlyCloses();
    void cancelIsToldByResult();
    void wizardDuplicateNames();
    void serverFaultKeepsWindowOpen();
    void actionInfoWithoutAction();
    void removeUrlShowsServerState();
    void removeWithoutSelection();
    void trackedUrls();
};

// The rows sit on both sides of the limit: lengths 0 and 1 are refused and 2 is accepted, so an
// off-by-one in the check fails a row.
void TestActions::nameLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("one character") << "a" << false;
    QTest::newRow("two characters") << "ab" << true;
}

void TestActions::nameLength()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    ListsSessionFixture f;
    TfrmNewEvent window;
    window.LocalOnly = true;
    // A failing check inside the callback returns from the callback alone, so the code after
    // runDialog still runs.
    const int result = runDialog<TfrmNewEvent>(window, [&](TfrmNewEvent &w) {
        namedControl<QLineEdit>(w, "edname")->setText(name);
        // The refusal opens a message box inside btnNext1Click, so its answer must be waiting
        // before the click. Nothing is queued for an accepted name, as no box is expected.
        if (!accepted)
            ModalSeam::queueResult(ModalResult::Ok);
        w.btnNext1Click();
        if (!accepted) {
            QCOMPARE(ModalSeam::lastShown().text,
                     QStringLiteral("Please enter an event name (at least 2 characters)"));
            QVERIFY(w.isVisible());
            // A refused name leaves the window open, so the callback has to cancel it; the Cancel
            // result checked below comes from here.
            w.XPButton2Click();
        }
    });
    QCOMPARE(result, int(accepted ? ModalResult::Ok : ModalResult::Cancel));
}

// Takes the window through its two server paths. By default it sends CreateEvent and stores the
// returned ID in the session; with IsModify set it sends UpdateEvent for EventID.
void TestActions::createAndModify()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 3;
    f.server.on("CreateEvent").respondWith(Builder::CreateEventResponse{40});
    f.server.on("UpdateEvent").respond({});
    TfrmNewEvent create;
    runDialog<TfrmNewEvent>(create, [](TfrmNewEvent &w) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Action Form"));
        QCOMPARE(namedControl<QLabel>(w, "lbltitle")->text(), QStringLiteral("Create Action"));
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Bought"));
        namedControl<QCheckBox>(w, "cbShareAction")->setChecked(true);
        w.btnNext1Click();
    });
    QCOMPARE(create.result(), int(ModalResult::Ok));
    QCOMPARE(Session().NewEventID, 40);
    const auto created = f.server.requests("CreateEvent").at(0).requestAs<Builder::CreateEventRequest>();
    // The window was given no creative ID; the 3 comes from Session().CurrentCreativeID.
    QCOMPARE(created.CreativeID, 3);
    QCOMPARE(created.EventName, QStringLiteral("Bought"));
    QVERIFY(created.Shared && !created.Notify);

    TfrmNewEvent modify;
    modify.IsModify = true;
    modify.EventID = 40;
    runDialog<TfrmNewEvent>(modify, [](TfrmNewEvent &w) {
        QCOMPARE(namedControl<QLabel>(w, "lbltitle")->text(), QStringLiteral("Modify Action"));
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Bought twice"));
        namedControl<QCheckBox>(w, "chkNotify")->setChecked(true);
        w.btnNext1Click();
    });
    const auto updated = f.server.requests("UpdateEvent").at(0).requestAs<Builder::UpdateEventRequest>();
    QCOMPARE(updated.EventID, 40);
    QCOMPARE(updated.EventName, QStringLiteral("Bought twice"));
    // The mirror image of the flags sent with CreateEvent, so mixing up the two check boxes would
    // fail here or above.
    QVERIFY(!updated.Shared && updated.Notify);
}

// With LocalOnly set, Next ends in Ok without a request and the caller reads the entries from the
// closed window's controls. The window must therefore outlive runDialog.
void TestActions::localOnlyOnlyCloses()
{
    ListsSessionFixture f;
    TfrmNewEvent window;
    window.LocalOnly = true;
    runDialog<TfrmNewEvent>(window, [](TfrmNewEvent &w) {
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Later"));
        namedControl<QCheckBox>(w, "chkNotify")->setChecked(true);
        w.btnNext1Click();
    });
    QCOMPARE(window.result(), int(ModalResult::Ok));
    QVERIFY(f.server.requests().isEmpty());
    QCOMPARE(namedControl<QLineEdit>(window, "edname")->text(), QStringLiteral("Later"));
    QVERIFY(namedControl<QCheckBox>(window, "chkNotify")->isChecked());
}

// Cancelling puts a translated word into the window title, so callers have to test the result
// code, which doesn't change with the language.
void TestActions::cancelIsToldByResult()
{
    ListsSessionFixture f;
    // A translation of "canceled" must not make a cancel read as Done.
    auto phrases = std::make_shared<TPhraseTable>();
    // The table is keyed by the hash of the source text, so the key must be built from the exact
    // spelling.
    phrases->add(HashText(QStringLiteral("canceled")), QStringLiteral("abgebrochen"));
    setPhraseTable(phrases);
    TfrmNewEvent window;
    const int result = runDialog<TfrmNewEvent>(window, [](TfrmNewEvent &w) {
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Bought"));
        w.XPButton2Click();
    });
    // Taken out before the checks: a failing QCOMPARE returns at once, and a table still set would
    // translate texts in later tests.
    setPhraseTable(nullptr);
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(window.windowTitle(), QStringLiteral("abgebrochen"));
    QVERIFY(f.server.requests().isEmpty());
}

// The comparison ignores case while the message quotes the stored spelling. The second choice has
// a name but a null event, which the check must cope with.
void TestActions::wizardDuplicateNames()
{
    ListsSessionFixture f;
    TfrmNewEvent window;
    window.LocalOnly = true;
    window.WizardChoices =
        QList<WizardActionChoice>{{makeEvent(1, "Clicked Buy", {}), {}}, {nullptr, "Opened"}};
    runDialog<TfrmNewEvent>(window, [](TfrmNewEvent &w) {
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("CLICKED buy"));
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnNext1Click();
        QCOMPARE(ModalSeam::lastShown().text,
                 QStringLiteral("An action with the name of: Clicked Buy already exists."));
        QVERIFY(w.isVisible());
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Fresh"));
        w.btnNext1Click();
    });
    QCOMPARE(window.result(), int(ModalResult::Ok));
}

// After a fault the user must be able to try again, so the window stays open with Next enabled.
// The size of 1 shows that the fault was reported once.
void TestActions::serverFaultKeepsWindowOpen()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 3;
    f.server.on("CreateEvent").fault("An action named Bought exists already.", 3);
    TfrmNewEvent window;
    runDialog<TfrmNewEvent>(window, [&f](TfrmNewEvent &w) {
        namedControl<QLineEdit>(w, "edname")->setText(QStringLiteral("Bought"));
        w.btnNext1Click();
        QVERIFY(w.isVisible());
        QVERIFY(namedControl<QPushButton>(w, "btnNext1")->isEnabled());
        QCOMPARE(f.failures.size(), 1);
        w.XPButton2Click();
    });
}

// Without an Event the window lists URLList and hides Remove, as there is no event ID to send.
void TestActions::actionInfoWithoutAction()
{
    TfrmActionInfo info;
    info.URLList = {QStringLiteral("http://a.example/"), QStringLiteral("http://b.example/")};
    runDialog<TfrmActionInfo>(info, [](TfrmActionInfo &w) {
        QCOMPARE(items(namedControl<QListWidget>(w, "lbactions")),
                 QStringList({"http://a.example/", "http://b.example/"}));
        QVERIFY(!namedControl<QPushButton>(w, "btnRemove")->isVisible());
        w.btnNext1Click();
    });
}

void TestActions::removeUrlShowsServerState()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 3;
    f.server.on("SetEventAutoMap").respond({});
    f.server.on("GetCreativeVariables").respondWith(Builder::GetCreativeVariablesResponse{});
    f.server.on("GetCreativeTemplates").respondWith(Builder::GetCreativeTemplatesResponse{});
    Builder::GetCreativeEventsResponse own;
    own.result = {makeEvent(9, "Bought", {"http://a/", "http://c/"})};
    f.server.on("GetCreativeEvents").respondWith(own);
    Builder::GetSharedEventsResponse shared;
    shared.result = {makeEvent(9, "Bought", {"http://c/"})};
    f.server.on("GetSharedEvents").respondWith(shared);
    f.server.on("GetSharedVariables").respondWith(Builder::GetSharedVariablesResponse{});

    TfrmNewEvent window;
    window.Event = makeEvent(9, "Bought", {"http://a/", "http://b/", "http://c/"});
    runDialog<TfrmNewEvent>(window, [](TfrmNewEvent &w) {
        // btnAdvancedClick returns after the nested window has closed, so the work on that window
        // is queued first.
        ModalSeam::queueAction([](QDialog *dialog) {
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("lbactions"));
            QCOMPARE(items(list), QStringList({"http://a/", "http://b/", "http://c/"}));
            list->setCurrentRow(1);
            static_cast<TfrmActionInfo *>(dialog)->btnRemoveClick();
            // A hit among the shared actions wins over the creative's own.
            QCOMPARE(items(list), QStringList({"http://c/"}));
            static_cast<TfrmActionInfo *>(dialog)->btnNext1Click();
        });
        w.btnAdvancedClick();
        w.XPButton2Click();
    });
    const auto sent = f.server.requests("SetEventAutoMap").at(0).requestAs<Builder::SetEventAutoMapRequest>();
    QCOMPARE(sent.EventID, 9);
    QCOMPARE(sent.URL, QStringLiteral("http://b/"));
    QVERIFY(!sent.AutoMap);
    // The outer window was cancelled, yet its event must carry the refreshed URLs, because the
    // removal has already been sent.
    QCOMPARE(window.Event->URLS, QStringList({"http://c/"}));
}

// The event is set because the window hides Remove without one. No selection means a message and
// no request.
void TestActions::removeWithoutSelection()
{
    ListsSessionFixture f;
    TfrmActionInfo info;
    info.Event = makeEvent(9, "Bought", {"http://a/"});
    runDialog<TfrmActionInfo>(info, [](TfrmActionInfo &w) {
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnRemoveClick();
        QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Please select the url you wish to remove."));
        w.btnNext1Click();
    });
    QVERIFY(f.server.requests().isEmpty());
}

void TestActions::trackedUrls()
{
    ListsSessionFixture f;
    Builder::GetEventURLsResponse urls;
    // The first entry names std::pair because the list's element type is deduced from it; the bare
    // braces are converted to that type.
    for (const auto &[address, automatic] : {std::pair{"http://a/", true}, {"http://b/", false}}) {
        auto url = std::make_shared<QVURL>();
        url->URL = QString::fromLatin1(address);
        url->AutoMap = automatic;
        urls.result.append(url);
    }
    f.server.on("GetEventURLs").respondWith(urls);
    QString shown;
    // The window belongs to showEventURLs, so its text is copied out while it is open.
    ModalSeam::queueAction([&shown](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Tracked URLs"));
        auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("memoURLS"));
        QVERIFY(memo->isReadOnly());
        shown = memo->toPlainText();
        static_cast<TfrmEventURLs *>(dialog)->btnNext1Click();
    });
    showEventURLs(nullptr, 9);
    QCOMPARE(shown, QStringLiteral("http://a/\n"));
    QCOMPARE(f.server.requests("GetEventURLs").at(0).requestAs<Builder::GetEventURLsRequest>().EventID, 9);
}

QTEST_MAIN(TestActions)
#include "tst_actions.moc"
