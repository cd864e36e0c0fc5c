/*
 * Tests the dialogs around the quick totals one at a time: the date, field and variable pickers
 * and the formula editor. A test sets the dialog's public members, passes it to run() with the
 * steps to take while it is open, and reads the result and the members after it has closed.
 * Fixture supplies the logged-in session and the services the dialogs call, and collects messages
 * and failures. Answers to message boxes have to be queued before the step that brings them up.
 */
#include "reports/quicktotals/QuickTotalsLogic.h"
#include "reports/quicktotals/frmComplexColumn.h"
#include "reports/quicktotals/frmQTDatePicker.h"
#include "reports/quicktotals/frmSelField.h"
#include "reports/quicktotals/frmSelVar.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "server/QVUtils.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;

namespace {

const QString password = QStringLiteral("Demo-pass1");

// Declared first in each test, so the dialogs created after it are destroyed while the sandbox and
// the handlers are still there.
struct Fixture
{
    std::unique_ptr<qv::sandbox::SandboxServer> sandbox = startSandbox(QString(), password);
    QStringList failures;
    QStringList notices;

    Fixture()
    {
        ModalSeam::reset();
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { notices.append(text); });
        Session().reset();
        logInToSandbox(*sandbox, password);
        // Both services are created after the login, once the session has been reset and filled
        // again.
        CreateReportingService();
        CreateListManagerService();
    }
    ~Fixture()
    {
        // The handler captures this object and must not outlive it.
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
    }
};

// The action is queued first, because execModal does not return until the dialog is closed. The
// action gets the dialog with its own type, so it needs no cast. Callers have to name D, since the
// compiler cannot deduce a std::function parameter from a lambda.
template <class D> void run(D &dialog, std::function<void(D &)> action)
{
    ModalSeam::queueAction([&dialog, action](QDialog *) { action(dialog); });
    execModal(&dialog);
}

// The item's parents must be expanded already: inside a closed branch it has no rectangle to click
// on.
void clickNode(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

} // namespace

class TestQuickTotalsDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void datePickerShowsAndReturnsTheRange()
    {
        Fixture f;
        TfrmQTDatePicker picker(nullptr);
        // Mode works in both directions: a short code selects the option on opening, and after
        // saving it holds the text that describes the range.
        picker.Mode = QStringLiteral("mtd");
        run<TfrmQTDatePicker>(picker, [](TfrmQTDatePicker &p) {
            QVERIFY(p.rbMonthToDate()->isChecked());
            // The date fields show only for a user-defined range. This is checked while the dialog
            // is open, as a closed one reports all its widgets as invisible.
            QVERIFY(!p.dFrom()->isVisible());
            // Clicks near the left edge, where the radio button has its circle.
            QTest::mouseClick(p.rbUserDefined(), Qt::LeftButton, {},
                              QPoint(6, p.rbUserDefined()->height() / 2));
            QVERIFY(p.dFrom()->isVisible());
            QCOMPARE(p.dFrom()->date(), QDate::currentDate());
            // The order of the two dates is the user's.
            p.dFrom()->setDate(QDate(2026, 3, 5));
            p.dTo()->setDate(QDate(2026, 3, 2));
            p.btnSave()->click();
        });
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        // The later date stays in front: the picker neither sorts nor refuses the pair.
        QCOMPARE(picker.Mode, QStringLiteral("From ") + shortDateText(QDate(2026, 3, 5)) +
                                  QStringLiteral(" to ") + shortDateText(QDate(2026, 3, 2)));

        TfrmQTDatePicker again(nullptr);
        // For a user-defined range the dates come in as text, in the same short form that
        // shortDateText writes.
        again.Mode = QStringLiteral("udef");
        again.FromText = shortDateText(QDate(2026, 1, 10));
        again.ToText = shortDateText(QDate(2026, 1, 20));
        run<TfrmQTDatePicker>(again, [](TfrmQTDatePicker &p) {
            QVERIFY(p.dFrom()->isVisible());
            QCOMPARE(p.dFrom()->date(), QDate(2026, 1, 10));
            QCOMPARE(p.dTo()->date(), QDate(2026, 1, 20));
            p.XPButton1()->click();
        });
        QCOMPARE(again.result(), int(QDialog::Rejected));
    }

    void fieldPickerFetchesEachLevelOnce()
    {
        Fixture f;
        TfrmSelField picker(nullptr);
        run<TfrmSelField>(picker, [&f](TfrmSelField &p) {
            QTreeWidget *tree = p.lvFields();
            QVERIFY(tree->topLevelItemCount() > 0);
            QTreeWidgetItem *category = tree->topLevelItem(0);
            // The second click on the same category must be served from the nodes already there,
            // so the call count stays at 1.
            clickNode(tree, category);
            clickNode(tree, category);
            QCOMPARE(f.sandbox->callCount(QStringLiteral("GetLists")), 1);
            QVERIFY(category->childCount() > 0);
            QTreeWidgetItem *list = category->child(0);
            clickNode(tree, list);
            QVERIFY(list->childCount() > 0);
            // A list is no field.
            p.reject();
        });
        // -1 means that nothing was chosen. The last click was on a list, which does not count as
        // a choice.
        QCOMPARE(picker.SelectedFieldID, -1);

        TfrmSelField second(nullptr);
        QString fieldName;
        run<TfrmSelField>(second, [&fieldName](TfrmSelField &p) {
            QTreeWidget *tree = p.lvFields();
            QTreeWidgetItem *category = tree->topLevelItem(0);
            // Each click brings in the next level, so the category has to come before its list and
            // the list before its field; child(0) would be null otherwise.
            clickNode(tree, category);
            clickNode(tree, category->child(0));
            QTreeWidgetItem *field = category->child(0)->child(0);
            clickNode(tree, field);
            // The text is kept outside the lambda to be compared with the picker's own member
            // after closing.
            fieldName = field->text(0);
            // Closed by the close box, a chosen field still counts.
            p.reject();
        });
        QVERIFY(second.SelectedFieldID > 0);
        QCOMPARE(second.SelectedFieldName, fieldName);
        QVERIFY(f.failures.isEmpty());
    }

    void variablePickerWithoutVariables()
    {
        Fixture f;
        // No creative of the sandbox is meant by this ID, so the picker has no variables to offer,
        // and confirming it without a choice must leave -1.
        Session().ReportCreativeIDs = {999};
        TfrmSelVar picker(nullptr);
        run<TfrmSelVar>(picker, [](TfrmSelVar &p) {
            QCOMPARE(p.lvvars()->count(), 0);
            p.btndone()->click();
        });
        QCOMPARE(picker.SelectedVariableID, -1);
    }

    void editorButtonsAndChecks()
    {
        Fixture f;
        auto opened = std::make_shared<QVEvent>();
        opened->ID = 58;
        opened->Name = QStringLiteral("Message Opened");
        opened->System = true;
        // The events are placed in the session before the editor is created, so that they are
        // available when it opens.
        Session().ReportCreativeEvents = {opened};
        TfrmComplexColumn editor(nullptr);
        run<TfrmComplexColumn>(editor, [&f](TfrmComplexColumn &e) {
            QVERIFY(e.button("btnAddCreative")->isEnabled());
            QVERIFY(e.button("BtnOpenParen")->isEnabled());
            QVERIFY(!e.button("btnTotal")->isEnabled());
            QVERIFY(!e.button("btnAdd")->isEnabled());
            // The parenthesis stays open on purpose until the checks at the end have been seen.
            e.button("BtnOpenParen")->click();
            QVERIFY(e.button("btnCloseParen")->isEnabled());
            // Calls the handler for a chosen action directly, with the ID and name of the event
            // above.
            e.ActionItemClick(58, QStringLiteral("Message Opened"));
            QVERIFY(e.button("btnTotal")->isEnabled());
            QVERIFY(!e.button("btnAdd")->isEnabled());
            e.button("btnSum")->click();
            QVERIFY(e.button("btnAdd")->isEnabled());
            QVERIFY(e.reColumnString()->toPlainText().contains(QStringLiteral("SUM[Message Opened]")));
            // One character: the name comes first; then the parentheses.
            QTest::keyClicks(e.edColumnName(), QStringLiteral("x"));
            e.button("btndone")->click();
            QTest::keyClicks(e.edColumnName(), QStringLiteral("y"));
            e.button("btndone")->click();
            QCOMPARE(f.notices,
                     QStringList(
                         {"Please enter a Column Name, at least 2 characters long",
                          "Syntax Error: You do not have an equal number of open and close parenthesis."}));
            // Now one opening and one closing parenthesis match, and the third click on the button
            // stores the column.
            e.button("btnCloseParen")->click();
            e.button("btndone")->click();
        });
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(f.sandbox->state().summaryReports.columns.size(), 1);
        const auto &stored = f.sandbox->state().summaryReports.columns.first();
        QCOMPARE(stored->Name, QStringLiteral("xy"));
        QCOMPARE(stored->Expression.size(), 1);
        // Both parentheses surround the single operand, so they are counted on the same expression
        // part.
        QCOMPARE(stored->Expression.first()->OpenPars, 1);
        QCOMPARE(stored->Expression.first()->ClosePars, 1);
        QCOMPARE(stored->Expression.first()->Operand->CountType, QVRCountType::QVCT_VALUE);
    }

    void systemColumnIsShownOnly()
    {
        Fixture f;
        auto column = std::make_shared<QVSummaryColumn>();
        column->ID = 4;
        // This flag makes the editor show the column without letting it be changed; the format is
        // still filled in.
        column->System = true;
        column->Name = QStringLiteral("Delivery Rate");
        column->Format = QVSummaryColumnFormat::QVCF_PERCENTAGE;
        TfrmComplexColumn editor(nullptr);
        // The mode and the column are set before run(), since the dialog has to know both when it
        // opens.
        editor.EditMode = true;
        editor.EditedColumn = column;
        run<TfrmComplexColumn>(editor, [](TfrmComplexColumn &e) {
            QVERIFY(!e.button("btndone")->isEnabled());
            QVERIFY(!e.edColumnName()->isEnabled());
            QVERIFY(!e.button("btnAdd")->isEnabled());
            QCOMPARE(e.cbFormat()->currentText(), QStringLiteral("Percentage"));
            e.button("XPButton1")->click();
        });
        // One notice for the whole visit: opening the column explains the lock, and closing it
        // adds nothing.
        QCOMPARE(f.notices.size(), 1);
        QVERIFY(f.notices.first().startsWith(QStringLiteral("This Column is a system column.")));
    }

    void escapeAsksBeforeDroppingAFormula()
    {
        Fixture f;
        TfrmComplexColumn editor(nullptr);
        run<TfrmComplexColumn>(editor, [](TfrmComplexColumn &e) {
            // A single parenthesis is already enough for the editor to ask before closing.
            e.button("BtnOpenParen")->click();
            // The answer is queued ahead of the key press. No must leave the editor open, and Yes
            // on the second try closes it as rejected.
            ModalSeam::queueResult(ModalResult::No);
            QTest::keyClick(&e, Qt::Key_Escape);
            QVERIFY(e.isVisible());
            ModalSeam::queueResult(ModalResult::Yes);
            QTest::keyClick(&e, Qt::Key_Escape);
        });
        QCOMPARE(editor.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestQuickTotalsDialogs)
#include "tst_quicktotalsdialogs.moc"
