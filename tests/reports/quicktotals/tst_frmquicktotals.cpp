/*
 * Runs the quick totals form against a sandbox server by clicking its widgets, then looks at the
 * form, the session and what the server has stored. Each test builds a Fixture, which logs in,
 * shows the form and collects messages and failures in lists. Dialogs are modal, so the steps for
 * one are queued with ModalSeam before the click that opens it, and they run while that click is
 * still being handled. The session is shared by the whole process, so each Fixture resets it
 * first.
 */
#include "reports/quicktotals/frmComplexColumn.h"
#include "reports/quicktotals/frmLoadQTReport.h"
#include "reports/quicktotals/frmQTScheduler.h"
#include "reports/quicktotals/frmQTSelectColumns.h"
#include "reports/quicktotals/frmQuickTotals.h"
#include "reports/quicktotals/frmTopDomains.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"
#include "platform/SystemFolders.h"
#include "server/QVUtils.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;

namespace {

const QString password = QStringLiteral("Demo-pass1");

// Returns the first match at any depth, or null. Texts that occur more than once, such as "Select
// All", are better reached through their parent's child index.
QTreeWidgetItem *nodeNamed(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The click goes to a position in the viewport, so the parents are expanded and the item is
// scrolled into view before its rectangle is read. A null item is not allowed.
void clickNode(QTreeWidget *tree, QTreeWidgetItem *item)
{
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// On its box: a check box takes clicks on its box and text only.
void clickCheckBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Holds all that a test needs for one run. The handlers installed in the constructor write to the
// lists here, so the destructor removes them before the lists go.
struct Fixture
{
    QTemporaryDir folders;
    std::unique_ptr<qv::sandbox::SandboxServer> sandbox = startSandbox(QString(), password);
    QStringList failures;
    QStringList notices;
    std::unique_ptr<TfrmQuickTotals> form;

    Fixture()
    {
        // The roots are set before the form exists, so that whatever it looks up in the system
        // folders is found in the temporary directory.
        SetFolderRoots({folders.path(), folders.path(), folders.path()});
        ModalSeam::reset();
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { notices.append(text); });
        // The order counts: a reset after the login would undo it, and the user manager service is
        // made from the base path the session holds by then.
        Session().reset();
        logInToSandbox(*sandbox, password);
        Session().UserManagerService = GetQVUserManagerSoap(Session().WebServiceBasePath);
        form = std::make_unique<TfrmQuickTotals>(nullptr);
        // The form needs a size and has to be shown, because the simulated clicks aim at the
        // places where its items are laid out.
        form->resize(1000, 700);
        form->show();
    }
    ~Fixture()
    {
        // The form goes first, while the sandbox, the session and the handlers it may use are
        // still there.
        form.reset();
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
        SetFolderRoots({});
    }

    // A click toggles the check, so a second call for the same creative takes it out again.
    void check(const QString &creative)
    {
        clickNode(form->tvCreatives(), nodeNamed(form->tvCreatives(), creative));
    }

    // Saves the form's setup under the name, through the name prompt.
    void save(const QString &name)
    {
        // The name is captured by value and used when the prompt opens. A failed QVERIFY in here
        // leaves just this lambda; the test itself goes on.
        ModalSeam::queueAction([name](QDialog *d) {
            auto *prompt = qobject_cast<TfrmNewCreativeCat *>(d);
            QVERIFY(prompt);
            prompt->edname()->setText(name);
            prompt->btnCreate()->click();
        });
        form->button("btnSaveSetup")->click();
    }

    // Opens the list of setups and acts on it.
    void withSetupList(std::function<void(TfrmLoadQTReport *)> action)
    {
        // The action has to close the list itself; the callers do so with their last click.
        ModalSeam::queueAction([action](QDialog *d) {
            auto *list = qobject_cast<TfrmLoadQTReport *>(d);
            QVERIFY(list);
            action(list);
        });
        form->button("btnLoadSetup")->click();
    }

    // Rows count from zero and follow the order in which the setups are stored, so load(1) takes
    // the second one.
    void load(int row)
    {
        withSetupList([row](TfrmLoadQTReport *list) {
            list->lbReports()->setCurrentRow(row);
            list->btnCreate()->click();
        });
    }

    // A reference to the server's live data: after another save, the same call shows the new
    // state.
    const qv::sandbox::SandboxSummaryData &stored() const { return sandbox->state().summaryReports; }
};

} // namespace

class TestFrmQuickTotals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeShowsCategoriesAsTheyNest()
    {
        Fixture f;
        QVERIFY(f.failures.isEmpty());
        QTreeWidget *tree = f.form->tvCreatives();
        QTreeWidgetItem *newsletters = nodeNamed(tree, QStringLiteral("Newsletters"));
        // The tests for a missing node and for a parent come first, as the lines below dereference
        // the node.
        QVERIFY(newsletters && !newsletters->parent());
        // "Newsletters\Archive" is the first child of "Newsletters", with one creative and no "Select All".
        QCOMPARE(newsletters->child(0)->text(0), QStringLiteral("Archive"));
        QCOMPARE(newsletters->child(0)->childCount(), 1);
        QCOMPARE(newsletters->child(1)->text(0), QStringLiteral("Select All"));
        // These are the values of a new form into which no setup has been loaded.
        QCOMPARE(f.form->groupBox(0)->currentText(), QStringLiteral("Deployment"));
        QCOMPARE(f.form->lbColumns()->count(), 15);
        QCOMPARE(f.form->lbDateCriteria()->text(), QStringLiteral("Month to Date"));
        QCOMPARE(f.form->lbScheduleFrequency()->text(), QStringLiteral("Not Scheduled"));
    }

    void executeRefusesIncompleteCriteria()
    {
        Fixture f;
        // Index 0 in all four boxes leaves the report without a group-by.
        for (int k = 0; k < 4; ++k)
            f.form->groupBox(k)->setCurrentIndex(0);
        // Each click stops at the first thing missing. One gap is closed between the clicks, so
        // the notices also show the order of the checks: group-by, creative, column.
        f.form->button("btndone")->click();
        f.form->groupBox(0)->setCurrentIndex(1);
        f.form->button("btndone")->click();
        f.check(QStringLiteral("Spring newsletter"));
        // Empties the column list. A new form starts with 15 columns, so the third refusal would
        // not come without this.
        f.form->button("SpeedButton2")->click();
        f.form->button("btndone")->click();
        QCOMPARE(f.notices, QStringList({"You must set at least one group-by before creating a report.",
                                         "You must select at least one creative before creating a report.",
                                         "You must select at least one column before creating a report."}));
    }

    void selectAllAndCheckingOneByOne()
    {
        Fixture f;
        QTreeWidget *tree = f.form->tvCreatives();
        // Every creative checked one by one: all their IDs, and the category's "Select All" stays off.
        for (const char *name : {"Spring newsletter", "Summer newsletter", "Winter newsletter 2023",
                                 "Event invitation", "Event reminder"})
            f.check(QString::fromLatin1(name));
        // Writes the checked IDs to the session. It is called again after each change, because
        // checking a node is not taken to do so by itself.
        f.form->CollectSelectedCreatives();
        // The IDs come in the order of the tree, not of the clicks or by number. The archived
        // newsletter, 5, is first because "Archive" is the first child, then follow 1 and 3, and
        // the events 2 and 4.
        QCOMPARE(f.form->BuildSummaryCriteria().criteria->CreativeIDs, ArrayOfInt({5, 1, 3, 2, 4}));
        QCOMPARE(nodeNamed(tree, QStringLiteral("Newsletters"))->child(1)->checkState(0), Qt::Unchecked);
        // Unchecking one leaves the rest.
        f.check(QStringLiteral("Summer newsletter"));
        f.form->CollectSelectedCreatives();
        QCOMPARE(Session().ReportCreativeIDs, ArrayOfInt({5, 1, 2, 4}));
        // "Select All" sends none: the server takes all.
        clickCheckBox(f.form->cbSelAllCreatives());
        QVERIFY(f.form->cbSelAllCreatives()->isChecked());
        f.form->CollectSelectedCreatives();
        // The session still lists all five creatives, although the criteria built from the same
        // choice carry none.
        QCOMPARE(Session().ReportCreativeIDs.size(), 5);
        QVERIFY(f.form->BuildSummaryCriteria().criteria->CreativeIDs.isEmpty());
        // A category's "Select All" node checks its siblings.
        clickCheckBox(f.form->cbSelAllCreatives());
        clickNode(tree, nodeNamed(tree, QStringLiteral("Events"))->child(0));
        f.form->CollectSelectedCreatives();
        QCOMPARE(Session().ReportCreativeIDs, ArrayOfInt({2, 4}));
    }

    void variableGroupingNeedsACreative()
    {
        Fixture f;
        f.form->groupBox(1)->setCurrentIndex(17);
        f.form->cbGroupBy1Change(1);
        QCOMPARE(f.notices, QStringList({"Please select a Creative before selecting Groupby Variable."}));
        // The refusal sets the box back to index 0, so no grouping is left that lacks its
        // variable.
        QCOMPARE(f.form->groupBox(1)->currentIndex(), 0);
    }

    void domainsGroupingTakesItsNumber()
    {
        Fixture f;
        // The answer to the conversion message is queued from inside this action, just before the
        // click that raises the message. After "abc" the dialog must still be open, so that 50 can
        // be entered in the same one.
        ModalSeam::queueAction([](QDialog *d) {
            auto *top = qobject_cast<TfrmTopDomains *>(d);
            QVERIFY(top);
            top->cbTop()->setCurrentText(QStringLiteral("abc"));
            ModalSeam::queueResult(ModalResult::Ok); // the conversion message
            top->btndone()->click();
            QVERIFY(top->isVisible());
            top->cbTop()->setCurrentText(QStringLiteral("50"));
            top->btndone()->click();
        });
        f.form->groupBox(1)->setCurrentIndex(3);
        f.form->cbGroupBy1Change(1);
        // The number shows up twice: in the text of the box and as the Parameter of the group at
        // the same index.
        QCOMPARE(f.form->groupBox(1)->currentText(), QStringLiteral("Domains (50)"));
        QCOMPARE(f.form->BuildSummaryCriteria().groups.at(1)->Parameter, 50);
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("'abc' is not a valid integer value")) ||
                ModalSeam::shownDialogs().size() >= 2);
    }

    void scheduleAddressesAreCheckedOneByOne()
    {
        Fixture f;
        ModalSeam::queueAction([](QDialog *d) {
            auto *s = qobject_cast<TfrmQTScheduler *>(d);
            QVERIFY(s);
            // The second address has no @ sign. One bad address is enough to refuse the whole list
            // and keep the dialog open.
            s->txtEmailList()->setPlainText(QStringLiteral("ann@example.com bob.example.org"));
            ModalSeam::queueResult(ModalResult::Ok); // the error box
            s->btnOK()->click();
            QVERIFY(s->isVisible());
            // Semicolon, space and line break all separate addresses; the stored list joins them
            // with single commas.
            s->txtEmailList()->setPlainText(
                QStringLiteral("ann@example.com; bob@example.org\r\ncy@example.net"));
            s->chkWeekly()->setChecked(true);
            s->pTime()->setTime(QTime(14, 30));
            s->btnOK()->click();
        });
        f.form->button("XPButton3")->click();
        QVERIFY(f.form->loadedSchedule());
        QCOMPARE(f.form->loadedSchedule()->EmailList,
                 QStringLiteral("ann@example.com,bob@example.org,cy@example.net"));
        QCOMPARE(f.form->loadedSchedule()->Frequency, QVRecurringScheduleType::QVRST_WEEKLY);
        // The time is formatted with the current locale here too, so the comparison holds on
        // machines with other time formats.
        QCOMPARE(f.form->lbScheduleFrequency()->text(),
                 QStringLiteral("Recurring, weekly at ") +
                     QLocale().toString(QTime(14, 30), QLocale::ShortFormat));
    }

    void selectAllSetupLoadsWithSelectAll()
    {
        Fixture f;
        clickCheckBox(f.form->cbSelAllCreatives());
        f.save(QStringLiteral("Everything"));
        QCOMPARE(f.stored().setups.size(), 1);
        // An empty list of creatives stands for all of them, and loading has to turn it back into
        // the checked box.
        QVERIFY(f.stored().setups.first()->Criteria->CreativeIDs.isEmpty());
        QVERIFY(f.stored().schedules.isEmpty()); // no schedule, no schedule call
        // The box is turned off first, so that it can only be the loading that turns it on again.
        clickCheckBox(f.form->cbSelAllCreatives());
        QVERIFY(!f.form->cbSelAllCreatives()->isChecked());
        f.load(0);
        QVERIFY(f.form->cbSelAllCreatives()->isChecked());
        f.form->CollectSelectedCreatives();
        QCOMPARE(Session().ReportCreativeIDs.size(), 5);
        QVERIFY(f.failures.isEmpty());
    }

    void loadedSetupIsRememberedByItsId()
    {
        Fixture f;
        f.check(QStringLiteral("Spring newsletter"));
        f.save(QStringLiteral("Alpha"));
        f.save(QStringLiteral("Beta"));
        QCOMPARE(f.stored().setups.size(), 2);
        // Row 1 is Beta, which is now the setup in use.
        f.load(1);
        QCOMPARE(f.form->loadedSetupId(), f.stored().setups.at(1)->ID);
        // The setup in use cannot be removed; another one can, which shifts the list.
        f.withSetupList([](TfrmLoadQTReport *list) {
            // Row 1 is in use and is refused with a notice. Row 0 asks first, so its Yes is queued
            // before the click. Once Alpha is gone, Beta moves from row 1 to row 0, and a
            // remembered row would point to the wrong place where the ID still fits.
            list->lbReports()->setCurrentRow(1);
            list->XPButton2()->click();
            list->lbReports()->setCurrentRow(0);
            ModalSeam::queueResult(ModalResult::Yes);
            list->XPButton2()->click();
            QCOMPARE(list->lbReports()->count(), 1);
            list->XPButton1()->click();
        });
        QVERIFY(f.notices.contains(QStringLiteral("Unable to remove. Report currently in use.")));
        QCOMPARE(f.stored().setups.size(), 1);
        // Saving under the loaded name updates that setup, not another.
        f.check(QStringLiteral("Event reminder"));
        f.save(QStringLiteral("Beta"));
        QCOMPARE(f.stored().setups.size(), 1);
        QCOMPARE(f.stored().setups.first()->Description, QStringLiteral("Beta"));
        // Beta was saved with creative 1 checked, and the click above added 4 to it.
        QCOMPARE(f.stored().setups.first()->Criteria->CreativeIDs, ArrayOfInt({1, 4}));
        // A new name stores a second setup and leaves the first as it was.
        f.save(QStringLiteral("Gamma"));
        QCOMPARE(f.stored().setups.size(), 2);
        // The newly stored setup becomes the one in use, so another save as Gamma would concern
        // that one.
        QCOMPARE(f.form->loadedSetupId(), f.stored().setups.at(1)->ID);
        QVERIFY(f.failures.isEmpty());
    }

    void loadedSetupPutsGroupsDatesAndColumnsBack()
    {
        Fixture f;
        f.check(QStringLiteral("Event invitation"));
        f.form->groupBox(1)->setCurrentIndex(2); // Creative
        f.form->rbUserDefined()->setChecked(true);
        f.form->dFrom()->setDate(QDate(2026, 3, 1));
        f.form->dTo()->setDate(QDate(2026, 3, 3));
        // Saved without columns, so that the empty list after loading cannot be mistaken for the
        // default columns of a new form.
        f.form->button("SpeedButton2")->click();
        // Only an address is entered; the frequency is left as the dialog offers it, which the
        // label further down shows to be daily.
        ModalSeam::queueAction([](QDialog *d) {
            auto *s = qobject_cast<TfrmQTScheduler *>(d);
            s->txtEmailList()->setPlainText(QStringLiteral("ann@example.com"));
            s->btnOK()->click();
        });
        f.form->button("XPButton3")->click();
        f.save(QStringLiteral("Groups"));
        QCOMPARE(f.stored().schedules.size(), 1);

        // From here on the session and the handlers belong to g, and f serves just as the source
        // of the stored data. Being declared later, g is also destroyed first.
        Fixture g; // a fresh form on a fresh sandbox gets the stored setup back
        // The data must be in place before load() opens the list, which shows what the server
        // holds.
        g.sandbox->state().summaryReports = f.stored();
        g.load(0);
        QCOMPARE(g.form->groupBox(0)->currentText(), QStringLiteral("Deployment"));
        QCOMPARE(g.form->groupBox(1)->currentText(), QStringLiteral("Creative"));
        QCOMPARE(g.form->groupBox(2)->currentText(), QStringLiteral("Not Used"));
        QCOMPARE(g.form->lbColumns()->count(), 0);
        QVERIFY(g.form->lbDateCriteria()->text().startsWith(QStringLiteral("From ")));
        QCOMPARE(g.form->dFrom()->date(), QDate(2026, 3, 1));
        QVERIFY(g.form->lbScheduleFrequency()->text().startsWith(QStringLiteral("Recurring, daily at ")));
        QVERIFY(g.failures.isEmpty());
    }

    void formulaColumnsFromTheDialog()
    {
        Fixture f;
        auto column = std::make_shared<QVSummaryColumn>();
        column->ID = 77;
        column->Name = QStringLiteral("Opens per click");
        // Put straight into the server's state before the dialog opens. The ID 77 is looked for
        // again in the finished column list.
        f.sandbox->state().summaryReports.columns = {column};
        f.check(QStringLiteral("Spring newsletter"));
        // Clears the default columns, so that the count of three below covers just what the dialog
        // adds.
        f.form->button("SpeedButton2")->click();
        ModalSeam::queueAction([&f](QDialog *d) {
            auto *dialog = qobject_cast<TfrmQTSelectColumns *>(d);
            QVERIFY(dialog);
            QTreeWidget *complex = dialog->tvComplex();
            // With a root selected, removing is refused as editing is; nothing reaches the server.
            complex->setCurrentItem(complex->topLevelItem(0));
            dialog->SpeedButton2()->click();
            QCOMPARE(f.notices, QStringList({"Please select a Complex Column"}));
            QCOMPARE(f.sandbox->callCount(QStringLiteral("DeleteSummaryColumn")), 0);
            // Check the user's formula column and one action, total and unique.
            QTreeWidgetItem *formula = nodeNamed(complex, QStringLiteral("Opens per click"));
            QVERIFY(formula);
            clickNode(complex, formula);
            QTreeWidget *actions = dialog->tvActions();
            // Both roots hold a "Message Opened", the first for totals and the second for unique
            // counts. A search by text over the whole tree would find the same node twice, so each
            // root's children are searched.
            for (int root : {0, 1}) {
                QTreeWidgetItem *opened = nullptr;
                for (int i = 0; i < actions->topLevelItem(root)->childCount(); ++i) {
                    if (actions->topLevelItem(root)->child(i)->text(0) == QStringLiteral("Message Opened"))
                        opened = actions->topLevelItem(root)->child(i);
                }
                QVERIFY(opened);
                clickNode(actions, opened);
            }
            dialog->btndone()->click();
        });
        f.form->button("btnAddCreative")->click();
        QListWidget *list = f.form->lbColumns();
        // The action columns come before the formula, although the formula was checked first.
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Message Opened"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Message Opened (Unique)"));
        QCOMPARE(f.form->columnItems().atRow(1)->Column->Expression.first()->Operand->CountType,
                 QVRCountType::QVCT_UNIQUEMESSAGES);
        QCOMPARE(list->item(2)->text(), QStringLiteral("Opens per click"));
        // A formula column refers to the server's column by ID, while an action column carries its
        // own expression.
        QCOMPARE(f.form->columnItems().atRow(2)->ComplexColumnID, 77);
        QVERIFY(f.failures.isEmpty());
    }
};

// The form consists of widgets, so a full QApplication is needed here.
QTEST_MAIN(TestFrmQuickTotals)
#include "tst_frmquicktotals.moc"
