/*
 * Tests three dialogs with check lists, which pick columns, events and suppression lists, by
 * clicking their check boxes and closing them as a user would. Each test builds a session fixture,
 * fills or fetches the list, lets a queued action work on the dialog inside its modal loop and
 * then reads the checked entries from the dialog. A small phrase table stands in for the
 * translations and shows which texts are translated and when. The table is global, so it is taken
 * away again after every test.
 */
#include "sending/dialogs/frmDeployCols.h"
#include "sending/dialogs/frmSelectEventNotify.h"
#include "sending/dialogs/frmSuppLists.h"

#include "lists/ListsSessionFixture.h"

#include "foundation/Sha1.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::test::TestSoapServer;
using S = QVSendMessageSoap;

namespace {

// A phrase table with a few fixed entries. It is keyed by the hash of the English text, because
// the lookup is given a hash and never the text.
class TestPhrases : public PhraseTable
{
public:
    explicit TestPhrases(const QList<QPair<QString, QString>> &phrases)
    {
        for (const auto &[english, translated] : phrases)
            m_phrases.insert(HashText(english), translated);
    }
    // An unknown hash gives no value, which is different from an empty translation. The column
    // test shows that a text without an entry stays in English.
    std::optional<QString> phrase(const QString &phraseHash) const override
    {
        const auto it = m_phrases.constFind(phraseHash);
        if (it == m_phrases.cend())
            return std::nullopt;
        return *it;
    }

private:
    QHash<QString, QString> m_phrases;
};

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row)
        result.append(list->item(row)->text());
    return result;
}

// Gives the row numbers in rising order, not the IDs that belong to them.
QList<int> checked(const QListWidget *list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->checkState() == Qt::Checked)
            rows.append(row);
    }
    return rows;
}

// Clicks an item's check box as a user does.
void clickBox(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // The row may lie below the visible part, such as row 30 of the columns, so it is scrolled
    // into view before its rectangle is taken.
    list->scrollToItem(item);
    const QRect rect = list->visualItemRect(item);
    QStyleOptionViewItem option;
    // initFrom also sets the option's rectangle to that of the whole list, so the item's own
    // rectangle has to be assigned after it.
    option.initFrom(list);
    option.rect = rect;
    // The style works out the place of the check box from these features, so the option must say
    // that the item has both a box and a text.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // The click goes to the box itself, since a click on the text would select the row without
    // changing its check mark.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

std::shared_ptr<QVEventNotify> notifyEvent(qint32 id, const QString &name)
{
    auto e = std::make_shared<QVEventNotify>();
    e->EventID = id;
    e->EventName = name;
    return e;
}

std::shared_ptr<QVSAMList> suppressionList(qint32 id, const QString &name)
{
    auto l = std::make_shared<QVSAMList>();
    l->ID = id;
    l->Name = name;
    return l;
}

// Shows a dialog modally with an action queued for it. Nothing here closes the dialog, so the
// action has to, or execModal does not return. Callers name the dialog type because the compiler
// cannot deduce it from a lambda passed as std::function.
template <class Dialog> int run(Dialog &dialog, const std::function<void(Dialog &)> &action)
{
    ModalSeam::queueAction([&dialog, action](QDialog *) { action(dialog); });
    return execModal(&dialog);
}

} // namespace

class TestCheckPickers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, also after a failed one, so no translation
    // reaches the next test.
    void cleanup() { setPhraseTable(nullptr); }

    void columnPickerShowsTheCatalogue();
    void columnPickerRefusesNoColumn();
    void columnPickerKeepsItsMarks();
    void eventPickerGivesTheCheckedIDs_data();
    void eventPickerGivesTheCheckedIDs();
    void suppressionPickerChecksTheChosenLists();
    void suppressionPickerWithoutListsCloses();
    void suppressionPickerFetchFailure();
};

void TestCheckPickers::columnPickerShowsTheCatalogue()
{
    ListsSessionFixture f;
    // Phrases are looked up as whole texts: "Select Columns" is translated, while the label
    // "Select Columns to Display" has no entry and stays in English.
    setPhraseTable(std::make_shared<TestPhrases>(
        QList<QPair<QString, QString>>{{QStringLiteral("Subject"), QStringLiteral("Betreff")},
                                       {QStringLiteral("Select Columns"), QStringLiteral("Spalten")}}));
    TfrmDeployCols picker(nullptr);
    // The global pointer refers to a local object here and is set back to null before the test
    // ends.
    frmDeployCols = &picker;
    QCOMPARE(picker.lbCols()->count(), 33);
    // The phrase table is already in place, yet the entries are still the English catalogue: they
    // are translated when the dialog is shown.
    QCOMPARE(texts(picker.lbCols()), deployColumnCatalogue());
    QCOMPARE(deployColumnCatalogue().value(26), QStringLiteral("%Done"));
    QCOMPARE(deployColumnCatalogue().value(32), QStringLiteral("Duplicates Suppressed"));
    // Entries are given by their position in the catalogue, so translating their texts does not
    // affect which are checked.
    picker.setCheckedEntries({0, 3, 28});
    run<TfrmDeployCols>(picker, [](TfrmDeployCols &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Spalten"));
        QCOMPARE(p.lbCols()->item(11)->text(), QStringLiteral("Betreff"));
        QCOMPARE(p.findChild<QLabel *>(QStringLiteral("lbld"))->text(),
                 QStringLiteral("Select Columns to Display"));
        QVERIFY(!(p.windowFlags() & Qt::WindowCloseButtonHint));
        p.XPButton1()->click();
    });
    QCOMPARE(picker.checkedEntries(), (QList<int>{0, 3, 28}));
    // Shown again, the entries are translated from the catalogue, not from their last text.
    run<TfrmDeployCols>(picker, [](TfrmDeployCols &p) {
        QCOMPARE(p.lbCols()->item(11)->text(), QStringLiteral("Betreff"));
        p.XPButton1()->click();
    });
    frmDeployCols = nullptr;
    QVERIFY(f.failures.isEmpty());
}

void TestCheckPickers::columnPickerRefusesNoColumn()
{
    ListsSessionFixture f;
    TfrmDeployCols picker(nullptr);
    picker.setCheckedEntries({5});
    bool refused = false;
    bool escapeRefused = false;
    const int result = run<TfrmDeployCols>(picker, [&](TfrmDeployCols &p) {
        // Entry 5 is the only one checked, so this click leaves none.
        clickBox(p.lbCols(), 5);
        QVERIFY(p.checkedEntries().isEmpty());
        ModalSeam::queueResult(ModalResult::Ok);
        p.XPButton1()->click();
        refused = p.isVisible();
        // The first answer was used up by the message after Done, so the message after Escape
        // needs one of its own.
        ModalSeam::queueResult(ModalResult::Ok);
        // Escape goes through the same check as Done and cannot be used to leave with nothing
        // checked.
        QTest::keyClick(&p, Qt::Key_Escape);
        escapeRefused = p.isVisible();
        clickBox(p.lbCols(), 7);
        p.XPButton1()->click();
    });
    QVERIFY(refused);
    QVERIFY(escapeRefused);
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(picker.checkedEntries(), QList<int>{7});
    const QStringList shown = ListsSessionFixture::shownTexts();
    // The picker itself and the two refusals.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(1), QStringLiteral("You must select at least one column for display"));
    QCOMPARE(shown.at(2), QStringLiteral("You must select at least one column for display"));
    QVERIFY(f.failures.isEmpty());
}

// The same dialog object is shown twice. From {1, 2}, one click clears entry 1 and another checks
// entry 30, and {2, 30} must still be there at the second show.
void TestCheckPickers::columnPickerKeepsItsMarks()
{
    ListsSessionFixture f;
    TfrmDeployCols picker(nullptr);
    picker.setCheckedEntries({1, 2});
    run<TfrmDeployCols>(picker, [](TfrmDeployCols &p) {
        clickBox(p.lbCols(), 1);
        clickBox(p.lbCols(), 30);
        p.XPButton1()->click();
    });
    QCOMPARE(picker.checkedEntries(), (QList<int>{2, 30}));
    run<TfrmDeployCols>(picker, [](TfrmDeployCols &p) {
        QCOMPARE(checked(p.lbCols()), (QList<int>{2, 30}));
        p.XPButton1()->click();
    });
    QVERIFY(f.failures.isEmpty());
}

void TestCheckPickers::eventPickerGivesTheCheckedIDs_data()
{
    QTest::addColumn<bool>("done");
    QTest::newRow("Done") << true;
    QTest::newRow("Cancel") << false;
}

void TestCheckPickers::eventPickerGivesTheCheckedIDs()
{
    QFETCH(bool, done);
    ListsSessionFixture f;
    // The second phrase is a trap: a name translated twice would go from "Click" to "Klick" and on
    // to "Clic".
    setPhraseTable(std::make_shared<TestPhrases>(
        QList<QPair<QString, QString>>{{QStringLiteral("Click"), QStringLiteral("Klick")},
                                       {QStringLiteral("Klick"), QStringLiteral("Clic")},
                                       {QStringLiteral("Select Events"), QStringLiteral("Ereignisse")}}));
    TfrmSelectEventNotify picker(nullptr);
    // An ID that no event has checks nothing.
    picker.SetEvents({notifyEvent(5, QStringLiteral("Open")), notifyEvent(9, QStringLiteral("Click")),
                      notifyEvent(12, QStringLiteral("Bounce")), notifyEvent(20, QStringLiteral("Reply"))},
                     {12, 99});
    // The names are translated by SetEvents, before the dialog is shown for the first time.
    QCOMPARE(texts(picker.chkListEvents()), (QStringList{QStringLiteral("Open"), QStringLiteral("Klick"),
                                                         QStringLiteral("Bounce"), QStringLiteral("Reply")}));
    // ID 12 belongs to the third event, so row 2 is checked.
    QCOMPARE(checked(picker.chkListEvents()), QList<int>{2});
    const int result = run<TfrmSelectEventNotify>(picker, [&](TfrmSelectEventNotify &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Ereignisse"));
        QVERIFY(p.windowFlags() & Qt::Tool);
        // The show translates the window, not the already translated names once more.
        QCOMPARE(texts(p.chkListEvents()).value(1), QStringLiteral("Klick"));
        // Checks row 1, which is ID 9. Row 0 is then clicked twice and ends unchecked, so with the
        // earlier ID 12 the result is {9, 12}.
        clickBox(p.chkListEvents(), 1);
        clickBox(p.chkListEvents(), 0);
        clickBox(p.chkListEvents(), 0);
        if (done)
            p.btnDone()->click();
        else
            p.btnCancel()->click();
    });
    QCOMPARE(result, done ? int(ModalResult::Ok) : int(ModalResult::Cancel));
    // The translated item gives the event's own ID, in item order.
    if (done)
        QCOMPARE(picker.GetSelectedEvents(), (QList<qint32>{9, 12}));
    QVERIFY(f.failures.isEmpty());
}

void TestCheckPickers::suppressionPickerChecksTheChosenLists()
{
    ListsSessionFixture f;
    // A list's name is the server's: never translated.
    setPhraseTable(std::make_shared<TestPhrases>(
        QList<QPair<QString, QString>>{{QStringLiteral("Done"), QStringLiteral("Fertig")}}));
    // One list is called "Done", a text that the phrase table translates. The button with that
    // text must change while the list keeps its name.
    f.server.on(QStringLiteral("SAMGetSuppressionLists"))
        .respondWith(S::SAMGetSuppressionListsResponse{
            {suppressionList(4, QStringLiteral("Do not mail")), suppressionList(5, QStringLiteral("Done")),
             suppressionList(6, QStringLiteral("<i>Domains</i>"))}});
    // 77 is no longer on the server: fewer items are checked, nothing fails.
    Session().SuppressionListIDs = {6, 77};
    TfrmSuppLists picker(nullptr);
    const int result = run<TfrmSuppLists>(picker, [](TfrmSuppLists &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Supression Lists"));
        QCOMPARE(texts(p.chkSuppLists()), (QStringList{QStringLiteral("Do not mail"), QStringLiteral("Done"),
                                                       QStringLiteral("<i>Domains</i>")}));
        QCOMPARE(p.btnDone()->text(), QStringLiteral("Fertig"));
        QCOMPARE(checked(p.chkSuppLists()), QList<int>{2});
        clickBox(p.chkSuppLists(), 0);
        p.btnDone()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    // The IDs come in row order and only from lists that exist: 4 was clicked, 6 was checked from
    // the start, and 77 has no row.
    QCOMPARE(picker.GetSelectedLists(), (QList<qint32>{4, 6}));
    // The lists that were fetched are also kept in the session.
    QCOMPARE(Session().SuppressionLists.size(), 3);
    QCOMPARE(Session().SuppressionListIDs, (QList<qint32>{6, 77})); // the caller's to change
    QCOMPARE(f.server.requestCount(QStringLiteral("SAMGetSuppressionLists")), 1);

    // Cancel: the caller reads nothing.
    TfrmSuppLists again(nullptr);
    QCOMPARE(run<TfrmSuppLists>(again, [](TfrmSuppLists &p) { QTest::keyClick(&p, Qt::Key_Escape); }),
             int(ModalResult::Cancel));
    QVERIFY(f.failures.isEmpty());
}

void TestCheckPickers::suppressionPickerWithoutListsCloses()
{
    ListsSessionFixture f;
    f.server.on(QStringLiteral("SAMGetSuppressionLists")).respondWith(S::SAMGetSuppressionListsResponse{});
    QStringList messages;
    // Collects the message texts. The handler refers to a local list, so it is removed as soon as
    // the dialog has closed.
    setMessageFormHandler([&](const QString &text) { messages.append(text); });
    Session().SuppressionListIDs = {4};
    TfrmSuppLists picker(nullptr);
    // Nobody answers the picker: it closes by itself.
    const int result = execModal(&picker);
    setMessageFormHandler({});
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(messages, QStringList{QStringLiteral("No Suppression List Available")});
    QCOMPARE(picker.chkSuppLists()->count(), 0);
    QVERIFY(picker.GetSelectedLists().isEmpty());
    // A server without lists does not clear the IDs chosen earlier.
    QCOMPARE(Session().SuppressionListIDs, QList<qint32>{4});
    QVERIFY(f.failures.isEmpty());
}

// After a failed request the dialog stays open with an empty list until Cancel is clicked, whereas
// a successful reply without lists closes it at once.
void TestCheckPickers::suppressionPickerFetchFailure()
{
    ListsSessionFixture f;
    f.server.on(QStringLiteral("SAMGetSuppressionLists")).fault(QStringLiteral("Server busy"), 15);
    QStringList messages;
    setMessageFormHandler([&](const QString &text) { messages.append(text); });
    TfrmSuppLists picker(nullptr);
    const int result = run<TfrmSuppLists>(picker, [](TfrmSuppLists &p) {
        QCOMPARE(p.chkSuppLists()->count(), 0);
        p.btnCancel()->click();
    });
    setMessageFormHandler({});
    QCOMPARE(result, int(ModalResult::Cancel));
    // The fault reaches the application's failure handler once, with the server's text in it.
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("Server busy")));
    // A failed request is not "no list on the server".
    QVERIFY(messages.isEmpty());
}

// Provides main() and the application object. The moc output follows because the Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestCheckPickers)
#include "tst_checkpickers.moc"
