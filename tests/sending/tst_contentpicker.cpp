/*
 * Drives the content picker the way a user does, with real mouse and key events, and checks what
 * it shows and what it leaves in the session. The fixture fills the global session, runPicker
 * opens the dialog modally and runs the test's action while it is up, and the remaining checks
 * follow once it has closed. A choice lives in two places that have to agree: the selected indexes
 * in the session and the content IDs in its TemplateValue. Since the session and the modal queue
 * are shared by all tests, each test creates its fixture first, before the picker.
 */
#include "sending/dialogs/frmSAMSelectTemps.h"

#include "content/variables/frmEditVariable.h"
#include "server/QVUtils.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/FakePhraseTable.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "lists/ItemClicks.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;

namespace {

// The IDs used with this differ from the row numbers, so a test can tell an index from an ID: row
// 0 of the HTML list has ID 11.
std::shared_ptr<QVSAMTemplate> item(qint32 id, const QString &name)
{
    auto t = std::make_shared<QVSAMTemplate>();
    t->ID = id;
    t->Name = name;
    return t;
}

// A session with the creative's content items as page 2 leaves it before opening the picker: three
// HTML items (11, 12, 13) and two text items (21, 22), nothing chosen, an empty content value.
struct PickerFixture
{
    // Each test ends by checking that this list is still empty.
    QStringList failures;

    // Resets the modal queue and the session before filling them, so that nothing an earlier test
    // left behind can reach this one.
    PickerFixture()
    {
        ModalSeam::reset();
        Session().reset();
        collectAppFailures(failures);
        QVSession &s = Session();
        s.HTMLTemplates = {item(11, QStringLiteral("Spring <b>sale</b>")), item(12, QStringLiteral("Summer")),
                           item(13, QStringLiteral("Autumn"))};
        s.TextTemplates = {item(21, QStringLiteral("Plain A")), item(22, QStringLiteral("Plain B"))};
        // The indexes use -1 for no choice because 0 is the first row. The IDs in the content
        // value use 0 for the same thing.
        s.SelectedHTMLTemplate = -1;
        s.SelectedTextTemplate = -1;
        s.TemplateValue = std::make_shared<QVTemplateValue>();
    }
    // Runs even when a failed QCOMPARE leaves the test early, so the next test starts clean. A
    // picker declared after the fixture is destroyed before it, while the session is still filled.
    ~PickerFixture()
    {
        // The handler is removed while failures still exists, since members are destroyed only
        // after the destructor's body has run.
        setAppExceptionHandler({});
        ModalSeam::reset();
        Session().reset();
    }
};

// Shows the picker modally; the action works on it while it is up and the picker closes with Done
// unless the action closed it.
int runPicker(TfrmSAMSelectTemps &picker, const std::function<void(TfrmSAMSelectTemps &)> &action)
{
    // The action has to be queued before execModal, which returns only when the dialog has closed.
    // A failed QCOMPARE inside an action leaves just that lambda, so Done is still clicked here
    // and the test function goes on with its own checks.
    ModalSeam::queueAction([&picker, action](QDialog *) {
        action(picker);
        if (picker.isVisible())
            picker.btnNext1()->click();
    });
    // Gives the dialog's result, which the tests on closing compare with ModalResult::Ok.
    return execModal(&picker);
}

// Clicks the middle of the name in column 1. The list scrolls first, because a row out of view has
// its rectangle outside the viewport, and the event goes to the viewport because that is where an
// item view receives its mouse input.
void clickRow(QTreeWidget *list, int row, Qt::MouseButton button = Qt::LeftButton)
{
    const QModelIndex index = list->model()->index(row, 1);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), button, {}, list->visualRect(index).center());
}

// Reads the image number of each row from column 0: 1 for a chosen item, 0 for one not chosen, -1
// for the placeholder row. A row with no such data would read as 0 too, so only the -1 proves that
// it was set.
QList<int> images(const QTreeWidget *list)
{
    QList<int> result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result.append(list->topLevelItem(i)->data(0, PickerRole::Image).toInt());
    return result;
}

QStringList names(const QTreeWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result.append(list->topLevelItem(i)->text(1));
    return result;
}

} // namespace

// Every test builds its own fixture and picker, so the tests can run singly or in any order.
class TestContentPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheItemsAndTheEarlierChoice();
    void translatesItsOwnTextsOnly();
    void creativeWithoutTextContent();
    void clickingChoosesAndTakesBack_data();
    void clickingChoosesAndTakesBack();
    void proofModeTakesTheChoiceAway();
    void openedInProofMode();
    void doneText_data();
    void doneText();
    void closeBoxEndsAsDone();
    void advancedCriteriaTakesTheEditorsChoice();
    void advancedCriteriaCancelKeepsTheChoice();
};

void TestContentPicker::showsTheItemsAndTheEarlierChoice()
{
    PickerFixture f;
    // Only the indexes are set, while the content value still has no IDs. The marks checked below
    // therefore come from the indexes: 1 marks Summer and 0 marks Plain A.
    Session().SelectedHTMLTemplate = 1;
    Session().SelectedTextTemplate = 0;
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [](TfrmSAMSelectTemps &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Select Content"));
        // The server's names stand as they are, markup and all.
        QCOMPARE(names(p.lvTemps()), (QStringList{QStringLiteral("Spring <b>sale</b>"),
                                                  QStringLiteral("Summer"), QStringLiteral("Autumn")}));
        QCOMPARE(names(p.lvAlt()), (QStringList{QStringLiteral("Plain A"), QStringLiteral("Plain B")}));
        QCOMPARE(images(p.lvTemps()), (QList<int>{0, 1, 0}));
        QCOMPARE(images(p.lvAlt()), (QList<int>{1, 0}));
        QCOMPARE(p.lvTemps()->currentItem(), p.lvTemps()->topLevelItem(1));
        // In spite of its name the role holds the content item's ID, 13 for the third row, and not
        // an index.
        QCOMPARE(p.lvTemps()->topLevelItem(2)->data(0, PickerRole::StateIndex).toInt(), 13);
        QVERIFY(!p.chkProofMode()->isChecked());
        QVERIFY(p.lvTemps()->isEnabled() && p.lvAlt()->isEnabled() && p.btnCriteria()->isEnabled());
    });
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::translatesItsOwnTextsOnly()
{
    PickerFixture f;
    Session().TextTemplates.clear();
    // Declared before the picker, so the phrases are in place when its texts are set. The entry
    // for Summer is there to catch a mistake: if item names were looked up, that row would read
    // Sommer.
    const ScopedPhraseTable phrases{{QStringLiteral("Select Content"), QStringLiteral("Inhalt")},
                                    {QStringLiteral("(None Available)"), QStringLiteral("(Keiner)")},
                                    {QStringLiteral("Summer"), QStringLiteral("Sommer")}};
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [](TfrmSAMSelectTemps &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Inhalt"));
        QCOMPARE(names(p.lvAlt()), QStringList{QStringLiteral("(Keiner)")});
        // A content item's name is the server's, never a phrase.
        QCOMPARE(names(p.lvTemps()).value(1), QStringLiteral("Summer"));
    });
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::creativeWithoutTextContent()
{
    PickerFixture f;
    // With no text items the list shows a single placeholder row, which must behave unlike an
    // item.
    Session().TextTemplates.clear();
    Session().TemplateValue->TextTemplate = 0;
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [](TfrmSAMSelectTemps &p) {
        QCOMPARE(names(p.lvAlt()), QStringList{QStringLiteral("(None Available)")});
        QCOMPARE(images(p.lvAlt()), QList<int>{-1});
        QVERIFY(p.lvAlt()->topLevelItem(0)->icon(0).isNull());
        clickRow(p.lvAlt(), 0);
        clickRow(p.lvAlt(), 0);
        // The row cannot be chosen, nor selected.
        QCOMPARE(images(p.lvAlt()), QList<int>{-1});
        QVERIFY(!p.lvAlt()->topLevelItem(0)->isSelected());
        QCOMPARE(Session().SelectedTextTemplate, -1);
        QCOMPARE(Session().TemplateValue->TextTemplate, 0);
    });
    // The placeholder's caption must not find its way into the text that the caller shows.
    QCOMPARE(picker.templatesText(), QString());
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::clickingChoosesAndTakesBack_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<bool>("withValue");
    QTest::newRow("HTML") << true << true;
    QTest::newRow("text") << false << true;
    // Here the session has no content value object, so the first click has to create one for the
    // ID check to pass.
    QTest::newRow("HTML, no content value yet") << true << false;
}

void TestContentPicker::clickingChoosesAndTakesBack()
{
    QFETCH(bool, html);
    QFETCH(bool, withValue);
    PickerFixture f;
    if (!withValue)
        Session().TemplateValue.reset();
    TfrmSAMSelectTemps picker(nullptr, false);
    const auto selected = [html] {
        return html ? Session().SelectedHTMLTemplate : Session().SelectedTextTemplate;
    };
    // Gives -99 when there is no content value. No check expects that number, so a missing object
    // shows up as a failed comparison and not as a null dereference.
    const auto contentID = [html] {
        const auto &value = Session().TemplateValue;
        return value ? (html ? value->HtmlTemplate : value->TextTemplate) : -99;
    };
    runPicker(picker, [&](TfrmSAMSelectTemps &p) {
        QTreeWidget *list = html ? p.lvTemps() : p.lvAlt();
        QTreeWidget *other = html ? p.lvAlt() : p.lvTemps();
        // The IDs run on from the first row, so row 1 has firstID + 1: 12 in the HTML list or 22
        // in the text list.
        const qint32 firstID = html ? 11 : 21;
        const QList<int> otherImages = images(other);

        // The HTML list has three rows and the text list two, so the image checks below look only
        // at the first two rows and serve both cases.
        clickRow(list, 0);
        QCOMPARE(selected(), 0);
        QCOMPARE(contentID(), firstID);
        QCOMPARE(images(list).mid(0, 2), (QList<int>{1, 0}));

        // Another row takes the choice over: one item at most.
        clickRow(list, 1);
        QCOMPARE(selected(), 1);
        QCOMPARE(contentID(), firstID + 1);
        QCOMPARE(images(list).mid(0, 2), (QList<int>{0, 1}));

        // A second click on the chosen row takes the choice back.
        clickRow(list, 1);
        QCOMPARE(selected(), -1);
        QCOMPARE(contentID(), 0);
        QVERIFY(!images(list).contains(1));

        // A double click is two presses: chosen, then taken back.
        const QModelIndex index = list->model()->index(0, 1);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QCOMPARE(selected(), -1);
        QCOMPARE(contentID(), 0);

        // Clicks beside the rows and on the other list leave this list alone.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 2));
        QCOMPARE(selected(), -1);
        QCOMPARE(images(other), otherImages);
    });
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::proofModeTakesTheChoiceAway()
{
    PickerFixture f;
    // Indexes and IDs are set to matching items here: row 2 is ID 13 and row 1 is ID 22.
    Session().SelectedHTMLTemplate = 2;
    Session().SelectedTextTemplate = 1;
    Session().TemplateValue->HtmlTemplate = 13;
    Session().TemplateValue->TextTemplate = 22;
    // A second pointer to the same object, so the comparison at the end shows that the session
    // still has this object and not an equal copy.
    const auto value = Session().TemplateValue;
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [&](TfrmSAMSelectTemps &p) {
        clickCheck(p.chkProofMode());
        QVERIFY(p.proofModeChecked());
        QVERIFY(!p.lvTemps()->isEnabled());
        QVERIFY(!p.lvAlt()->isEnabled());
        QVERIFY(!p.btnCriteria()->isEnabled());
        // Every content item goes: every row shows chosen.
        QCOMPARE(images(p.lvTemps()), (QList<int>{1, 1, 1}));
        QCOMPARE(images(p.lvAlt()), (QList<int>{1, 1}));
        QCOMPARE(Session().SelectedHTMLTemplate, -1);
        QCOMPARE(Session().SelectedTextTemplate, -1);

        // Unticking the box enables the lists again but does not bring the earlier choice back:
        // the rows go from all marked to none marked and the indexes stay at -1.
        clickCheck(p.chkProofMode());
        QVERIFY(!p.proofModeChecked());
        QVERIFY(p.lvTemps()->isEnabled() && p.lvAlt()->isEnabled() && p.btnCriteria()->isEnabled());
        QCOMPARE(images(p.lvTemps()), (QList<int>{0, 0, 0}));
        QCOMPARE(images(p.lvAlt()), (QList<int>{0, 0}));
        QCOMPARE(Session().SelectedHTMLTemplate, -1);
        QCOMPARE(Session().SelectedTextTemplate, -1);
    });
    // The content value is not the check box's business.
    QCOMPARE(Session().TemplateValue, value);
    QCOMPARE(value->HtmlTemplate, 13);
    QCOMPARE(value->TextTemplate, 22);
    // The text follows the indexes, which are -1, and not the IDs 13 and 22 that are still in the
    // content value.
    QCOMPARE(picker.templatesText(), QString());
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::openedInProofMode()
{
    PickerFixture f;
    // There is an earlier choice, and opening in proof mode must drop it without a click: the
    // index is expected to be -1 as soon as the picker is up.
    Session().SelectedHTMLTemplate = 0;
    Session().TextTemplates.clear();
    // The second argument opens the picker with the proof box already ticked.
    TfrmSAMSelectTemps picker(nullptr, true);
    runPicker(picker, [](TfrmSAMSelectTemps &p) {
        QVERIFY(p.chkProofMode()->isChecked());
        QVERIFY(!p.lvTemps()->isEnabled());
        QVERIFY(!p.lvAlt()->isEnabled());
        QVERIFY(!p.btnCriteria()->isEnabled());
        QCOMPARE(images(p.lvTemps()), (QList<int>{1, 1, 1}));
        // The placeholder row is no content item: it gets no image.
        QCOMPARE(images(p.lvAlt()), QList<int>{-1});
        QCOMPARE(Session().SelectedHTMLTemplate, -1);
        // The list is disabled, so the click must do nothing. Otherwise the index would become 1
        // and the ID 12.
        clickRow(p.lvTemps(), 1);
        QCOMPARE(Session().SelectedHTMLTemplate, -1);
        QCOMPARE(Session().TemplateValue->HtmlTemplate, 0);
    });
    // The state of the box has to remain readable after the dialog has closed.
    QVERIFY(picker.proofModeChecked());
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::doneText_data()
{
    QTest::addColumn<int>("htmlRow"); // clicked before Done, -1 none
    QTest::addColumn<int>("textRow");
    QTest::addColumn<int>("presetHtml"); // the session's index when nothing is clicked
    QTest::addColumn<QString>("text");
    // This column and the next hold the session indexes expected after Done, not content IDs.
    QTest::addColumn<int>("html");
    QTest::addColumn<int>("textIndex");
    // The HTML name comes first and a comma joins the two: rows 1 and 0 give "Summer, Plain A".
    // With one choice missing the other name stands alone, without a comma.
    QTest::newRow("both") << 1 << 0 << -1 << QStringLiteral("Summer, Plain A") << 1 << 0;
    QTest::newRow("HTML only") << 2 << -1 << -1 << QStringLiteral("Autumn") << 2 << -1;
    QTest::newRow("text only") << -1 << 1 << -1 << QStringLiteral("Plain B") << -1 << 1;
    QTest::newRow("nothing") << -1 << -1 << -1 << QString() << -1 << -1;
    // An index that points past the items counts as no choice.
    QTest::newRow("HTML index past the items") << -1 << 1 << 7 << QStringLiteral("Plain B") << -1 << 1;
}

void TestContentPicker::doneText()
{
    QFETCH(int, htmlRow);
    QFETCH(int, textRow);
    QFETCH(int, presetHtml);
    QFETCH(QString, text);
    QFETCH(int, html);
    QFETCH(int, textIndex);
    PickerFixture f;
    // Must be set before the picker is built. In the last row this is 7 with only three items, and
    // it has to be back at -1 when the picker closes.
    Session().SelectedHTMLTemplate = presetHtml;
    TfrmSAMSelectTemps picker(nullptr, false);
    const int result = runPicker(picker, [&](TfrmSAMSelectTemps &p) {
        if (htmlRow >= 0)
            clickRow(p.lvTemps(), htmlRow);
        if (textRow >= 0)
            clickRow(p.lvAlt(), textRow);
        // Done closes the picker here, so runPicker finds it hidden and does not click a second
        // time.
        p.btnNext1()->click();
    });
    // Done gives Ok in every row, even in the one where nothing is chosen.
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(picker.templatesText(), text);
    QCOMPARE(Session().SelectedHTMLTemplate, html);
    QCOMPARE(Session().SelectedTextTemplate, textIndex);
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::closeBoxEndsAsDone()
{
    PickerFixture f;
    TfrmSAMSelectTemps picker(nullptr, false);
    const int result = runPicker(picker, [](TfrmSAMSelectTemps &p) {
        clickRow(p.lvTemps(), 0);
        clickRow(p.lvAlt(), 1);
        // Escape has to close the picker by itself. Checking that it is hidden matters, because
        // runPicker would otherwise click Done and the Ok below would prove nothing about this way
        // out.
        QTest::keyClick(&p, Qt::Key_Escape);
        QVERIFY(!p.isVisible());
    });
    // The choice was made in the session with the clicks; page 2 gets the text that shows it.
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(picker.templatesText(), QStringLiteral("Spring <b>sale</b>, Plain B"));
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::advancedCriteriaTakesTheEditorsChoice()
{
    PickerFixture f;
    auto variable = std::make_shared<QVSAMVariable>();
    variable->ID = 5;
    variable->Name = QStringLiteral("City");
    variable->ParseName = QStringLiteral("city");
    // The editor is expected to receive the address of this very list, so the list has to stay in
    // the session while the editor is open.
    Session().CreativeVariables = {variable};
    const auto before = Session().TemplateValue;
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [&](TfrmSAMSelectTemps &p) {
        clickRow(p.lvTemps(), 1); // 12
        // Queued before the button is clicked, because that click opens the editor modally and
        // returns only after the editor has closed. Capturing by reference works, since the locals
        // outlive the nested dialog.
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmEditVariable *>(dialog);
            QVERIFY(editor);
            // The editor gets the session's value with the current choice, and the variables.
            QCOMPARE(editor->ContentValue, before);
            QCOMPARE(editor->Variables, &Session().CreativeVariables);
            QComboBox *htmlBox = namedControl<QComboBox>(editor, "cbHtmlTemplate");
            QComboBox *textBox = namedControl<QComboBox>(editor, "cbTextTemplate");
            // Each box has one more entry in front of the items, so entry n belongs to row n - 1:
            // row 1 shows as entry 2, and three items give four entries. Below, HTML entry 3 is
            // Autumn with ID 13 and text entry 1 is Plain A with ID 21.
            QCOMPARE(htmlBox->currentIndex(), 2);
            QCOMPARE(htmlBox->count(), 4);
            chooseEntry(htmlBox, 3);
            chooseEntry(textBox, 1);
            namedControl<QPushButton>(editor, "btnDone")->click();
        });
        p.btnCriteria()->click();
        // The lists show the editor's choice.
        QCOMPARE(images(p.lvTemps()), (QList<int>{0, 0, 1}));
        QCOMPARE(images(p.lvAlt()), (QList<int>{1, 0}));
        p.btnNext1()->click();
    });
    // The result is read from the session again and not through before, so the checks hold whether
    // the object was changed or replaced.
    QVERIFY(Session().TemplateValue);
    QCOMPARE(Session().TemplateValue->HtmlTemplate, 13);
    QCOMPARE(Session().TemplateValue->TextTemplate, 21);
    QCOMPARE(Session().SelectedHTMLTemplate, 2);
    QCOMPARE(Session().SelectedTextTemplate, 0);
    QCOMPARE(picker.templatesText(), QStringLiteral("Autumn, Plain A"));
    QVERIFY(f.failures.isEmpty());
}

void TestContentPicker::advancedCriteriaCancelKeepsTheChoice()
{
    PickerFixture f;
    const auto before = Session().TemplateValue;
    TfrmSAMSelectTemps picker(nullptr, false);
    runPicker(picker, [&](TfrmSAMSelectTemps &p) {
        clickRow(p.lvTemps(), 0); // 11
        clickRow(p.lvAlt(), 1);   // 22
        // Selects entries that differ from the current choice and then cancels. If they were taken
        // over, the HTML item would become Autumn and the text item would be gone.
        ModalSeam::queueAction([](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmEditVariable *>(dialog);
            QVERIFY(editor);
            chooseEntry(namedControl<QComboBox>(editor, "cbHtmlTemplate"), 3);
            chooseEntry(namedControl<QComboBox>(editor, "cbTextTemplate"), 0);
            namedControl<QPushButton>(editor, "btnCancel")->click();
        });
        // The click returns once the editor has closed, so the image checks that follow see the
        // lists as they are after Cancel.
        p.btnCriteria()->click();
        QCOMPARE(images(p.lvTemps()), (QList<int>{1, 0, 0}));
        QCOMPARE(images(p.lvAlt()), (QList<int>{0, 1}));
    });
    // What is shown and what is sent stay the same pair.
    QCOMPARE(Session().TemplateValue, before);
    // The two clicks wrote their IDs into the object that before points to, so they can be read
    // through it. IDs 11 and 22 belong to the rows 0 and 1 checked next.
    QCOMPARE(before->HtmlTemplate, 11);
    QCOMPARE(before->TextTemplate, 22);
    QCOMPARE(Session().SelectedHTMLTemplate, 0);
    QCOMPARE(Session().SelectedTextTemplate, 1);
    QCOMPARE(picker.templatesText(), QStringLiteral("Spring <b>sale</b>, Plain B"));
    QVERIFY(f.failures.isEmpty());
}

// Widgets need a QApplication, which this macro creates, so unlike a test without a user interface
// this one needs a Qt platform plugin.
QTEST_MAIN(TestContentPicker)
#include "tst_contentpicker.moc"
