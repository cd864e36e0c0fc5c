// Quick totals along a user's path: two creatives checked in the tree, grouped by deployment and by
// the top domains, a formula column built in the editor, the report read against the sandbox's
// history, one row drilled into, the workbook exported and read back, and the setup saved with a
// schedule and loaded again.

#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"

#include "SandboxEvents.h"
#include "SandboxState.h"

#include "import/readers/SheetReaders.h"
#include "reports/ReportsModule.h"
#include "reports/quicktotals/frmComplexColumn.h"
#include "reports/quicktotals/frmLoadQTReport.h"
#include "reports/quicktotals/frmQTDatePicker.h"
#include "reports/quicktotals/frmQTScheduler.h"
#include "reports/quicktotals/frmQTSelectColumns.h"
#include "reports/quicktotals/frmQuickTotals.h"
#include "reports/quicktotals/frmTopDomains.h"
#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

// A file that cannot be opened gives a null string, so callers see a missing file and an empty one
// alike. The checks on page and drilled rely on this, taking non-empty text as the sign that the
// report was written.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The click goes to the viewport at the item's own rectangle, as a mouse would. An item under a
// collapsed parent has no visible rectangle, so the parents are expanded up to the root and the
// item is scrolled into view before its position is asked for.
void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Searches the whole depth of the tree for the exact text and returns the first match. With
// "under" given, the match must be a direct child of that item; a deeper descendant does not
// count.
QTreeWidgetItem *itemNamed(QTreeWidget *tree, const QString &text, QTreeWidgetItem *under = nullptr)
{
    for (QTreeWidgetItem *item : tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive)) {
        if (!under || item->parent() == under)
            return item;
    }
    return nullptr;
}

void clickButton(QWidget *window, const char *name)
{
    QTest::mouseClick(namedControl<TXPButton>(window, name), Qt::LeftButton);
}

// Opens the editor's action menu and clicks the action in the submenu.
void chooseAction(TfrmComplexColumn *editor, const QString &submenu, const QString &action)
{
    // The popup is opened by the button and then waited for, since action positions mean something
    // only once the menu is laid out and shown.
    clickButton(editor, "btnAddCreative");
    QMenu *menu = editor->puActions();
    QTRY_VERIFY(menu->isVisible());
    QAction *group = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->text() == submenu)
            group = a;
    }
    QVERIFY(group && group->menu());
    // Clicking the group's entry opens its submenu, which is a separate popup window. The second
    // click therefore goes to sub, with coordinates taken from sub's own geometry.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(group).center());
    QMenu *sub = group->menu();
    QTRY_VERIFY(sub->isVisible());
    QAction *item = nullptr;
    for (QAction *a : sub->actions()) {
        if (a->text() == action)
            item = a;
    }
    QVERIFY(item);
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(item).center());
    // An open popup takes the mouse, so the menu has to be gone before the caller clicks the
    // editor's next button.
    QTRY_VERIFY(!menu->isVisible());
}

// What the history holds for the two creatives in the range: the totals of the action "Message
// Submitted" and of the formula T[58] % T[20].
struct Expected
{
    // A count kept as a double, so it compares directly with the number read from the workbook.
    // QString::number prints a whole value of up to six digits without decimals: 120.0 becomes
    // "120", as the page shows it.
    double submitted = 0;
    // Already a percentage, not a fraction: 25 stands for 25 %.
    double openRate = 0;
};

} // namespace

class TestJourneyQuickTotals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportDrillExportAndSetup();
};

// One long path in which each stage feeds the next: the chosen creatives, grouping, columns and
// dates shape the report, and the same form state is then saved and loaded. Dialogs are answered
// by actions queued before the click that opens them, because a modal dialog holds that click
// until it closes.
void TestJourneyQuickTotals::reportDrillExportAndSetup()
{
    JourneyFixture f;
    registerReportsModules();
    QVERIFY(f.logInAsDemo());
    QStringList programs;
    // Replaces the launching of outside programs for this test: the name is recorded and success
    // reported, so the export goes on without starting anything. The recorded list is checked
    // after the export.
    setReportProgramStarter([&programs](const QString &program, const QStringList &) {
        programs.append(program);
        return true;
    });

    // These two dates serve both the expected figures and the date picker further down. Changing
    // the range in one place alone would make the report and the expectation count different
    // events.
    const QDate from = QDate::currentDate().addDays(-70);
    const QDate to = QDate::currentDate();
    const Expected expected = f.sandboxState([&](SandboxState &state) {
        const SandboxEventStore &store = reportEvents(state);
        const QDateTime start(from, QTime(0, 0));
        const QDateTime end(to, QTime(23, 59));
        double submitted = 0, opened = 0, delivered = 0;
        for (const SandboxMessage &m : store.messages()) {
            if (m.creativeId != 1 && m.creativeId != 2)
                continue;
            for (const SandboxLoggedEvent &e : m.events) {
                // Both bounds are inclusive, from midnight on the first day to 23:59:00 on the
                // last.
                if (e.time < start || e.time > end)
                    continue;
                submitted += e.actionId == 1 ? 1 : 0;
                opened += e.actionId == 58 ? 1 : 0;
                delivered += e.actionId == 20 ? 1 : 0;
            }
        }
        // The counts are doubles, so the division keeps its fraction: 30 opened of 120 delivered
        // gives 25. With nothing delivered the rate is 0 instead of a division by zero.
        return Expected{submitted, delivered > 0 ? opened / delivered * 100 : 0};
    });
    // With no submitted messages, a report that found nothing would match the expectation too.
    QVERIFY(expected.submitted > 0);

    QVERIFY(f.openModule(9));
    auto *form = qobject_cast<TfrmQuickTotals *>(JourneyFixture::moduleWindow(9));
    QVERIFY(form);
    // Focus set on a widget takes effect only in the active window, and the combo box steps below
    // depend on it.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    // Two creatives, by deployment and then by the top three domains.
    auto *tree = namedControl<QTreeWidget>(form, "tvCreatives");
    clickItem(tree, itemNamed(tree, QStringLiteral("Spring newsletter")));
    clickItem(tree, itemNamed(tree, QStringLiteral("Event invitation")));
    QCOMPARE(namedControl<QComboBox>(form, "cbGroupBy1")->currentText(), QStringLiteral("Deployment"));
    auto *second = namedControl<QComboBox>(form, "cbGroupBy2");
    second->setFocus();
    ModalSeam::queueAction([](QDialog *d) {
        auto *top = qobject_cast<TfrmTopDomains *>(d);
        QVERIFY(top);
        // The present number is selected first so that the typed 3 replaces it instead of being
        // added to it.
        top->cbTop()->lineEdit()->selectAll();
        QTest::keyClicks(top->cbTop()->lineEdit(), QStringLiteral("3"));
        QTest::mouseClick(top->btndone(), Qt::LeftButton);
    });
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(second, Qt::Key_Down);
    // The number in brackets is the one typed into the dialog, so this also shows that the
    // dialog's answer reached the combo box.
    QCOMPARE(second->currentText(), QStringLiteral("Domains (3)"));

    // The columns: "Message Submitted" and a formula made in the editor.
    clickButton(form, "SpeedButton2");
    ModalSeam::queueAction([](QDialog *d) {
        auto *columns = qobject_cast<TfrmQTSelectColumns *>(d);
        QVERIFY(columns);
        // Queued from inside the first action, because the formula editor opens on top of the
        // column dialog while that one is still running.
        ModalSeam::queueAction([](QDialog *e) {
            auto *editor = qobject_cast<TfrmComplexColumn *>(e);
            QVERIFY(editor);
            QTest::keyClicks(editor->edColumnName(), QStringLiteral("Open rate"));
            // The button order spells the formula: action, total, ratio, action, total. That is
            // the total of opened messages as a percentage of the total delivered, the same T[58]
            // % T[20] worked out from the history above.
            chooseAction(editor, QStringLiteral("Global Events"), QStringLiteral("Message Opened"));
            clickButton(editor, "btnTotal");
            clickButton(editor, "btnRatio");
            chooseAction(editor, QStringLiteral("Global Events"), QStringLiteral("Delivered"));
            clickButton(editor, "btnTotal");
            editor->cbFormat()->setFocus();
            QTest::keyClick(editor->cbFormat(), Qt::Key_Down);
            QCOMPARE(editor->cbFormat()->currentText(), QStringLiteral("Percentage"));
            clickButton(editor, "btndone");
        });
        QTest::mouseClick(columns->SpeedButton3(), Qt::LeftButton);
        QTreeWidget *actions = columns->tvActions();
        // Limited to children of the first top-level item, so an entry with the same text in
        // another branch is not picked.
        clickItem(actions, itemNamed(actions, QStringLiteral("Message Submitted"), actions->topLevelItem(0)));
        QTreeWidget *formulas = columns->tvComplex();
        QTreeWidgetItem *formula = itemNamed(formulas, QStringLiteral("Open rate"));
        QVERIFY(formula);
        clickItem(formulas, formula);
        QTest::mouseClick(columns->btndone(), Qt::LeftButton);
    });
    clickButton(form, "btnAddCreative");
    auto *list = namedControl<QListWidget>(form, "lbColumns");
    // The order matters later: the action column comes first and the formula second, which is how
    // totals[0], totals[1] and the workbook's columns 2 and 3 are read.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("Open rate"));

    // The range of the whole history.
    ModalSeam::queueAction([&](QDialog *d) {
        auto *picker = qobject_cast<TfrmQTDatePicker *>(d);
        QVERIFY(picker);
        // A radio button reacts on its indicator and label, not across its full width. The click
        // lands 6 pixels from the left edge, on the indicator, where the centre of a wide control
        // could miss.
        QTest::mouseClick(picker->rbUserDefined(), Qt::LeftButton, {},
                          QPoint(6, picker->rbUserDefined()->height() / 2));
        QVERIFY(picker->dFrom()->isVisible());
        picker->dFrom()->setDate(from);
        picker->dTo()->setDate(to);
        QTest::mouseClick(picker->btnSave(), Qt::LeftButton);
    });
    clickButton(form, "XPButton4");
    QVERIFY(namedControl<QLabel>(form, "lbDateCriteria")->text().startsWith(QStringLiteral("From ")));

    // Execute: the page, a drill into its first row, and the export.
    QTemporaryDir exportDir;
    const QString workbook = exportDir.filePath(QStringLiteral("totals.xlsx"));
    // Filled inside the dialog's action and checked after it has closed. Non-empty text also tells
    // the waits below that the report was read.
    QString page;
    QString drilled;
    ModalSeam::queueAction([&](QDialog *d) {
        auto *viewer = qobject_cast<TfrmReport *>(d);
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitFor([&] { return viewer->documentLoaded(); }, 20000));
        page = readFile(TfrmReport::tempFolder() + QStringLiteral("qtreport.htm"));
        // The answer for the drill-down's window must be queued before the navigation that opens
        // it. It reads that report's file, then closes the window.
        ModalSeam::queueAction([&](QDialog *nested) {
            drilled = readFile(TfrmReport::tempFolder() + QStringLiteral("mtreport.htm"));
            nested->accept();
        });
        // The link is followed by calling the page's navigation handler with a drill address, as a
        // click on the first row's link would, without having to find the link's position in the
        // rendered page.
        viewer->page()->navigationRequested(QUrl(QStringLiteral("drill:0,0,0")),
                                            QWebEnginePage::NavigationTypeLinkClicked, true);
        QTRY_VERIFY_WITH_TIMEOUT(!drilled.isEmpty(), 20000);
        // The file name has to be waiting before the export button is clicked, since the file
        // dialog asks for it during that click.
        answerFileDialog(workbook);
        QTest::mouseClick(viewer->btnexport(), Qt::LeftButton);
        QTest::mouseClick(viewer->btndone(), Qt::LeftButton);
    });
    clickButton(form, "btndone");
    QTRY_VERIFY_WITH_TIMEOUT(!page.isEmpty() && ModalSeam::pendingAnswers() == 0, 30000);

    // The outermost totals are the history's: the last totals table of the page (with or without the
    // drill-down links, which depend on the user's permission).
    static const QRegularExpression totalCell(
        QStringLiteral("<td bgcolor=\"#FFF[^\"]*\" align=\"center\">(?:<a href=\"drillt:[^\"]*\">)?<font "
                       "color=\"black\">\\n([^\\n]*)\\n"));
    // Earlier groups have totals tables of their own, so the search runs from the end and the
    // matching starts at the last one found. Two columns then give exactly two cells.
    const qsizetype lastTotals = page.lastIndexOf(QStringLiteral("<td bgcolor=\"#FEF2CF\""));
    QVERIFY(lastTotals > 0);
    QStringList totals;
    for (auto it = totalCell.globalMatch(page, lastTotals); it.hasNext();)
        totals.append(it.next().captured(1));
    QCOMPARE(totals.size(), 2);
    const QLocale locale;
    // An action column has no format of its own: the server's text shows.
    QCOMPARE(totals[0], QString::number(expected.submitted));
    QCOMPARE(totals[1], locale.toString(expected.openRate, 'f', 2) + QStringLiteral(" %"));
    QVERIFY(page.contains(QStringLiteral("Spring newsletter, Event invitation")));

    // The drill-down shows the messages behind the first deployment's first domain.
    QVERIFY(drilled.contains(QStringLiteral("<a href=\"mailto:")));

    // The workbook holds the page's rows: the same names and values, in the same order.
    static const QRegularExpression cell(
        QStringLiteral("<td bgcolor=\"#[^\"]*\" align=\"center\">(?:<a href=\"drill:[^\"]*\">)?<font "
                       "color=\"black\">([^<\\n]*)</font>"));
    // Totals cells stay out of this list: their text starts on a new line after the font tag,
    // while this pattern needs the value and the closing tag on the same line.
    QStringList pageValues;
    for (auto it = cell.globalMatch(page); it.hasNext();)
        pageValues.append(it.next().captured(1));
    QVERIFY(!pageValues.isEmpty());
    QVERIFY(QFileInfo::exists(workbook));
    QCOMPARE(programs, QStringList({QStringLiteral("xdg-open")}));
    const std::vector<SheetCell> cells = readSheetCells(workbook, 0);
    // Sorted maps put the cells in row and column order whatever order the reader returns them in,
    // so values() can be compared with the page directly.
    QMap<int, QMap<int, QString>> rows;
    for (const SheetCell &c : cells)
        rows[c.Row][c.Col] = c.Text;
    QCOMPARE(rows[0].values(), QStringList({"Deployment", "Domains (3)", "Message Submitted", "Open rate"}));
    QStringList sheetValues;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Row 0 holds the headings, and rows reading "Totals" in the second column are group
        // totals, which pageValues does not contain.
        if (it.key() == 0 || it->value(1) == QLatin1String("Totals"))
            continue;
        sheetValues.append(it->value(2));
        // The sheet holds a bare number where the page shows formatted text, so it is formatted
        // the same way first: 25 becomes "25.00 %" in an English locale.
        sheetValues.append(locale.toString(it->value(3).toDouble(), 'f', 2) + QStringLiteral(" %"));
    }
    QCOMPARE(sheetValues, pageValues);
    const auto last = rows.last();
    QCOMPARE(last.value(0), QStringLiteral("Totals"));
    QCOMPARE(last.value(2).toDouble(), expected.submitted);

    // Saved with a weekly schedule to two addresses, and loaded back.
    ModalSeam::queueAction([](QDialog *d) {
        auto *s = qobject_cast<TfrmQTScheduler *>(d);
        QVERIFY(s);
        s->txtEmailList()->selectAll();
        QTest::keyClicks(s->txtEmailList(), QStringLiteral("ann@example.com; bob@example.org"));
        QTest::mouseClick(s->chkWeekly(), Qt::LeftButton, {}, QPoint(6, s->chkWeekly()->height() / 2));
        QTest::mouseClick(s->btnOK(), Qt::LeftButton);
    });
    clickButton(form, "XPButton3");
    QVERIFY(namedControl<QLabel>(form, "lbScheduleFrequency")
                ->text()
                .startsWith(QStringLiteral("Recurring, weekly at ")));
    ModalSeam::queueAction([](QDialog *d) {
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(d);
        QVERIFY(prompt);
        QTest::keyClicks(prompt->edname(), QStringLiteral("Two creatives by domain"));
        QTest::mouseClick(prompt->btnCreate(), Qt::LeftButton);
    });
    clickButton(form, "btnSaveSetup");
    // Exactly one setup and one schedule must have been stored; any other number returns an empty
    // string, which fails the comparison below.
    const QString savedList = f.sandboxState([](SandboxState &state) {
        const auto &data = state.summaryReports;
        return data.setups.size() == 1 && data.schedules.size() == 1
                   ? data.schedules.begin().value()->EmailList
                   : QString();
    });
    // Typed with a semicolon and a space between the addresses, stored with a bare comma.
    QCOMPARE(savedList, QStringLiteral("ann@example.com,bob@example.org"));

    clickButton(form, "SpeedButton2");
    // The column list is emptied first, so the two columns counted after loading can have come
    // only from the saved setup.
    QCOMPARE(list->count(), 0);
    ModalSeam::queueAction([](QDialog *d) {
        auto *setups = qobject_cast<TfrmLoadQTReport *>(d);
        QVERIFY(setups);
        QListWidget *names = setups->lbReports();
        QCOMPARE(names->count(), 1);
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                          names->visualItemRect(names->item(0)).center());
        QTest::mouseClick(setups->btnCreate(), Qt::LeftButton);
    });
    clickButton(form, "btnLoadSetup");
    QCOMPARE(list->count(), 2);
    QCOMPARE(second->currentText(), QStringLiteral("Domains (3)"));
    QVERIFY(namedControl<QLabel>(form, "lbScheduleFrequency")
                ->text()
                .startsWith(QStringLiteral("Recurring, weekly at ")));
    QCOMPARE(form->loadedSetupId(), 1);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    // The starter holds a reference to the local list of programs, so it is taken out before that
    // list goes out of scope.
    setReportProgramStarter({});
}

QV_JOURNEY_MAIN(TestJourneyQuickTotals)
#include "tst_journey_quicktotals.moc"
