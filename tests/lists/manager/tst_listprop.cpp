/*
 * Drives the list properties dialog through the list manager window and checks what reaches the
 * test server. PropFixture gives the server two categories and two lists, opens the window and
 * selects category 1. A test then calls openProperties, which queues the answers for the coming
 * modal dialogs and clicks the button, so the exchange is over when that call returns. Afterwards
 * the test reads the recorded UpdateList requests and the dialogs noted by ModalSeam. The answers
 * must be queued in the order in which the dialogs will need them.
 */
#include "ListsFixture.h"

#include "lists/manager/frmListProp.h"

#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

namespace {

// Category 1 holds a regular list (12) and a smart list (11); the send-message categories name 1,
// 2 and 99, the last of which the list manager did not load.
struct PropFixture : ListsFixture
{
    // Derived members are destroyed before the base, so the window is gone before ListsFixture is
    // torn down.
    std::unique_ptr<TfrmListMan> window;

    PropFixture()
    {
        {
            // Holds the mutex only while the state is filled. The inner block releases it before
            // the window exists, because a QMutex kept longer would block whatever else locks it
            // to read the state.
            QMutexLocker lock(&state.mutex);
            state.categories = {category(1, QStringLiteral("Top"), 0),
                                category(2, QStringLiteral("Other"), 0)};
            // Having ListCriteria is what makes list 11 smart. AllowOptout and IsDefault are set
            // so that a test can see both survive an update that does not touch them.
            auto smart = list(11, QStringLiteral("Smart"), QVListType::QVLT_RECIPIENT, 1);
            smart->ListCriteria = std::make_shared<QVListCriteria>();
            smart->ListCriteria->IncludeLists = {12};
            smart->AllowOptout = true;
            smart->IsDefault = true;
            auto plain = list(12, QStringLiteral("Plain"), QVListType::QVLT_RECIPIENT, 1);
            // The bare line feed is deliberate: the update is expected to carry it as CR LF.
            plain->Description = QStringLiteral("first\nsecond");
            // The order gives the item indexes used by openProperties: 0 is the smart list 11, 1
            // is the regular list 12.
            state.listsOfCategory[1] = {smart, plain};
        }
        QVSendMessageSoap::GetListCategoriesResponse categories;
        // The order gives the rows of cbCat: index 0 is ID 1, index 1 is ID 2 and index 2 is ID
        // 99.
        for (auto [id, name] : {std::pair{1, "Top"}, std::pair{2, "Other"}, std::pair{99, "Not loaded"}}) {
            auto c = std::make_shared<QVCategory>();
            c->ID = id;
            c->Name = QString::fromLatin1(name);
            categories.result.append(c);
        }
        server.on(QStringLiteral("GetListCategories")).respondWith(categories);
        answerEmpty(QStringLiteral("UpdateList"));
        // Made only after the answers are registered, so requests from the window find them in
        // place.
        window = std::make_unique<TfrmListMan>();
        window->show();
        // Selecting category 1 brings up its two lists; openProperties relies on this when it
        // selects an item by index.
        window->tvCategories()->setCurrentIndex(window->findNode(1));
    }

    // Opens the properties of the list at the item index; the action gets the dialog.
    // Later answers go, in order, to the dialogs that come up from there (and to the properties
    // dialog itself while it stays open).
    void openProperties(int itemIndex, ModalSeam::Action action, const QList<int> &laterAnswers = {})
    {
        // The button works on the selected item, so the selection has to come first.
        window->selectItem(itemIndex);
        // Queued before the click, because the click does not return until the dialogs have been
        // answered. That also makes it fine for an action to capture locals of the test by
        // reference.
        ModalSeam::queueAction(std::move(action));
        for (int answer : laterAnswers)
            ModalSeam::queueResult(answer);
        window->XPButton1()->click();
    }

    QList<LM::UpdateListRequest> updates() const
    {
        // Decodes the recorded requests in the order of the log. The result is empty if no update
        // was sent, so callers check the size before they use first().
        QList<LM::UpdateListRequest> result;
        for (const RecordedRequest &request : server.requests(QStringLiteral("UpdateList")))
            result.append(request.requestAs<LM::UpdateListRequest>());
        return result;
    }
};

// Null if another kind of dialog came up. The actions then close it with ModalResult::None, and
// the test goes on to fail at its own checks instead of following a null pointer.
TfrmListProp *asProperties(QDialog *dialog)
{
    return qobject_cast<TfrmListProp *>(dialog);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot it is named after. Each test builds its own PropFixture, so no server state or
// window is carried over.
class TestListProp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regularListSendsNoCriteria();
    void smartListKeepsOrDropsCriteria_data();
    void smartListKeepsOrDropsCriteria();
    void optOutGovernsOptIn();
    void categoryNotLoadedSendsNothingAndSaysSo();
    void failedUpdateShowsNoCompletion();
    void categoryNamesAreNotTranslated();
};

void TestListProp::regularListSendsNoCriteria()
{
    PropFixture f;
    // Starts with the value the test rejects, so an action that never ran cannot pass the check
    // below.
    bool convertEnabled = true;
    f.openProperties(1,
                     [&](QDialog *dialog) {
                         TfrmListProp *properties = asProperties(dialog);
                         if (!properties)
                             return dialog->done(ModalResult::None);
                         convertEnabled = properties->ckConvertToList()->isEnabled();
                         properties->edName()->setText(QStringLiteral("Renamed"));
                         // Row 1 of the combo is "Other", so the update must carry category ID 2,
                         // not the row number.
                         properties->cbCat()->setCurrentIndex(1);
                         properties->btndone()->click();
                     },
                     {ModalResult::Ok}); // the completion notice
    // Checked first, so that a failed call reports its own text instead of showing up as a wrong
    // count further down.
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QVERIFY(ListsFixture::allAnswered());
    QVERIFY(!convertEnabled);
    const auto sent = f.updates();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().Token, WsFixture::token());
    QCOMPARE(sent.first().ListID, 12);
    QCOMPARE(sent.first().ListName, QStringLiteral("Renamed"));
    QCOMPARE(sent.first().CategoryID, 2);
    QCOMPARE(sent.first().Description, QStringLiteral("first\r\nsecond"));
    QVERIFY(!sent.first().ListCriteria);
    QVERIFY(!sent.first().IsDefault);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("List Properties Update Completed."));
    // The global pointer must be null again once the dialog has closed.
    QVERIFY(frmListProp.isNull());
    // The lists of the list's category were read again.
    QCOMPARE(f.server.lastRequest().operation, QStringLiteral("GetLists"));
}

void TestListProp::smartListKeepsOrDropsCriteria_data()
{
    QTest::addColumn<bool>("convert");
    // Both rows open the smart list; only the state of ckConvertToList differs.
    QTest::newRow("kept a smart list") << false;
    QTest::newRow("converted to a regular list") << true;
}

void TestListProp::smartListKeepsOrDropsCriteria()
{
    QFETCH(bool, convert);
    PropFixture f;
    // Both flags start false, the failing value, so they prove that the action ran and saw the
    // dialog.
    bool convertEnabled = false;
    bool defaultChecked = false;
    f.openProperties(0,
                     [&](QDialog *dialog) {
                         TfrmListProp *properties = asProperties(dialog);
                         if (!properties)
                             return dialog->done(ModalResult::None);
                         convertEnabled = properties->ckConvertToList()->isEnabled();
                         defaultChecked = properties->chkDefault()->isChecked();
                         properties->ckConvertToList()->setChecked(convert);
                         properties->btndone()->click();
                     },
                     {ModalResult::Ok});
    QVERIFY(convertEnabled);
    QVERIFY(defaultChecked);
    const auto sent = f.updates();
    QCOMPARE(sent.size(), 1);
    // Conversion is visible in the request as missing criteria: convert true expects a null
    // ListCriteria, convert false expects one that still includes list 12.
    QCOMPARE(bool(sent.first().ListCriteria), !convert);
    // The pointer is null for a converted list, so it is followed only in the other row.
    if (!convert)
        QCOMPARE(sent.first().ListCriteria->IncludeLists, (ArrayOfInt{12}));
    QVERIFY(sent.first().AllowOptout);
    QVERIFY(sent.first().IsDefault);
}

void TestListProp::optOutGovernsOptIn()
{
    PropFixture f;
    QList<bool> states;
    f.openProperties(0, [&](QDialog *dialog) {
        TfrmListProp *properties = asProperties(dialog);
        if (!properties)
            return dialog->done(ModalResult::None);
        // The opt-in box is put into a known state, enabled and ticked, so that the first click on
        // cbOptout has something to take away.
        QCheckBox *optin = properties->cbOptin();
        properties->cbOptin()->setEnabled(true); // as the caller leaves it for a list with opt-in
        optin->setChecked(true);
        // List 11 allows opt-out, so the box starts ticked and this click clears it.
        properties->cbOptout()->click(); // off
        states << optin->isEnabled() << optin->isChecked();
        properties->cbOptout()->click(); // on again
        states << optin->isEnabled() << optin->isChecked();
        properties->btnCancel()->click();
    });
    // Read as two pairs of enabled and checked. Clearing opt-out disables and unticks opt-in
    // (false, false); ticking it again enables opt-in but does not bring the tick back (true,
    // false).
    QCOMPARE(states, (QList<bool>{false, false, true, false}));
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateList")), 0);
}

void TestListProp::categoryNotLoadedSendsNothingAndSaysSo()
{
    PropFixture f;
    f.openProperties(1,
                     [](QDialog *dialog) {
                         TfrmListProp *properties = asProperties(dialog);
                         if (!properties)
                             return dialog->done(ModalResult::None);
                         // Row 2 has ID 99, which the combo offers although the window has no such
                         // category, so Done must refuse it.
                         properties->cbCat()->setCurrentIndex(2); // "Not loaded"
                         properties->btndone()->click();
                     },
                     {ModalResult::Ok, ModalResult::Cancel}); // the notice, then the dialog, still open
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateList")), 0);
    const QStringList texts = ListsFixture::shownTexts();
    QVERIFY(!texts.contains(QStringLiteral("List Properties Update Completed.")));
    QVERIFY(texts.contains(QStringLiteral("Please select a category.")));
    // The properties dialog was shown first, so it is the first record, ahead of the notice. Its
    // Cancel result shows that Done did not close it.
    QCOMPARE(ModalSeam::shownDialogs().first().result, int(ModalResult::Cancel));
    QVERIFY(ListsFixture::allAnswered());
}

void TestListProp::failedUpdateShowsNoCompletion()
{
    PropFixture f;
    // Set after the fixture has registered an empty answer for UpdateList, so the fault takes its
    // place.
    f.server.on(QStringLiteral("UpdateList")).fault(QStringLiteral("name taken"), 12);
    f.openProperties(1,
                     [](QDialog *dialog) {
                         TfrmListProp *properties = asProperties(dialog);
                         if (!properties)
                             return dialog->done(ModalResult::None);
                         properties->btndone()->click();
                     },
                     {ModalResult::Cancel}); // still open after the fault
    // The fault is collected in failures and uses up no queued answer, which is why a single
    // Cancel, meant for the properties dialog, is enough.
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("name taken")));
    QVERIFY(!ListsFixture::shownTexts().contains(QStringLiteral("List Properties Update Completed.")));
    QCOMPARE(ModalSeam::shownDialogs().first().result, int(ModalResult::Cancel));
    QVERIFY(ListsFixture::allAnswered());
}

void TestListProp::categoryNamesAreNotTranslated()
{
    PropFixture f;
    // Installed after the manager window was built but before the properties dialog opens, so the
    // dialog is created with the table active. It has entries for two of the category names, which
    // would show up if the combo were translated.
    setPhraseTable(std::make_shared<MapPhraseTable>(QHash<QString, QString>{
        {QStringLiteral("Top"), QStringLiteral("Oben")},
        {QStringLiteral("Other"), QStringLiteral("Andere")},
        {QStringLiteral("List Properties:"), QStringLiteral("Listeneigenschaften:")}}));
    QStringList items;
    QString heading;
    f.openProperties(1, [&](QDialog *dialog) {
        TfrmListProp *properties = asProperties(dialog);
        if (!properties)
            return dialog->done(ModalResult::None);
        for (int i = 0; i < properties->cbCat()->count(); ++i)
            items.append(properties->cbCat()->itemText(i));
        heading = properties->findChild<QLabel *>(QStringLiteral("lbListProperties"))->text();
        properties->btnCancel()->click();
    });
    QCOMPARE(items, (QStringList{"Top", "Other", "Not loaded"}));
    // The translated heading proves that the table was in use; without it, the unchanged category
    // names would prove nothing.
    QCOMPARE(heading, QStringLiteral("Listeneigenschaften:"));
}

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestListProp)
#include "tst_listprop.moc"
