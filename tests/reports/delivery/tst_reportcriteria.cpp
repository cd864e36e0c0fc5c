/*
 * Drives the dialog where date range and creatives are chosen, using real clicks on its check
 * boxes and tree. A test calls Init() with the earlier choice, shows the dialog, acts on it, and
 * reads the result back through GetCreatives() and GetDateRanges(). The creatives in the tree come
 * from a local SOAP server that init() sets up again for each test. Clicks need a window that is
 * on screen, so showing comes before any pointer work. The last test runs the dialog modally and
 * steers it from a queued action.
 */
#include "reports/delivery/frmReportCriteria.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "support/AppFailures.h"
#include "support/TestSoapServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::test::TestSoapServer;

namespace {

std::shared_ptr<QVRCreative> creative(qint32 id, const QString &name)
{
    auto c = std::make_shared<QVRCreative>();
    c->ID = id;
    c->Name = name;
    return c;
}

// Without dates both date-times are invalid, which suits types such as month-to-date that carry
// none of their own.
std::shared_ptr<QVRDateRange> range(QVRDateRangeType type, QDate d1 = {}, QDate d2 = {})
{
    auto r = std::make_shared<QVRDateRange>();
    r->RangeType = type;
    r->Date1 = QDateTime(d1, QTime(0, 0));
    r->Date2 = QDateTime(d2, QTime(0, 0));
    return r;
}

// Finds a widget by its object name and gives null if there is none, so the name passed in must
// match the dialog exactly.
template <class T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Where a user clicks to tick a tree item: its check box, or its text.
QPoint checkPoint(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // The place of the check box depends on the style, so the style is asked for it through an
    // option filled in like the one a view would use.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    // The rectangle is in viewport coordinates, so the resulting point can be used for a click on
    // the viewport as it is.
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text(0);
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
}

QPoint textPoint(QTreeWidget *tree, QTreeWidgetItem *item)
{
    const QRect r = tree->visualItemRect(item);
    // Four pixels in from the right edge is still on the item but well away from the check box on
    // the left.
    return QPoint(r.right() - 4, r.center().y());
}

} // namespace

class TestReportCriteria : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void betweenRangeAndChosenCreativesArePreselected();
    void uncheckingOneTakesBackSelectAllOnly();
    void beforeShowsOnePickerAndDoneNeedsACreative();

private:
    // Two categories: "Autumn" (Apple 1, Banana 2) and "Winter" (Cherry 3), shown sorted.
    void serveCategories();
    void showAndWait(TfrmReportCriteria &dialog);

    TestSoapServer m_server;
    QStringList m_failures;
};

void TestReportCriteria::init()
{
    // The whole session is replaced first, since it is global and would otherwise carry values
    // over from the test before.
    Session() = QVSession();
    Session().WebServiceBasePath = m_server.url();
    Session().CurrentUser.Token = QStringLiteral("tok");
    m_server.clearScripts();
    ModalSeam::reset();
    collectAppFailures(m_failures);
    // Must follow clearScripts(), which would drop the answer again.
    serveCategories();
}

void TestReportCriteria::cleanup()
{
    ModalSeam::reset();
    setAppExceptionHandler({});
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

void TestReportCriteria::serveCategories()
{
    auto winter = std::make_shared<QVRCreativeCategory>();
    winter->ID = 2;
    winter->Name = QStringLiteral("Winter");
    // Winter is served before Autumn, and Banana before Apple below, so a tree in the right order
    // proves that the dialog sorts both levels.
    winter->Creatives = {creative(3, QStringLiteral("Cherry"))};
    auto autumn = std::make_shared<QVRCreativeCategory>();
    autumn->ID = 1;
    autumn->Name = QStringLiteral("Autumn");
    autumn->Creatives = {creative(2, QStringLiteral("Banana")), creative(1, QStringLiteral("Apple"))};
    QVReportingSoap::GetCreativeCategoriesResponse response;
    response.result = {winter, autumn};
    m_server.on(QStringLiteral("GetCreativeCategories")).respondWith(response);
}

void TestReportCriteria::showAndWait(TfrmReportCriteria &dialog)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
}

void TestReportCriteria::betweenRangeAndChosenCreativesArePreselected()
{
    TfrmReportCriteria dialog;
    dialog.Init(QStringLiteral("tok"), {creative(1, "Apple"), creative(2, "Banana"), creative(3, "Cherry")},
                {range(QVRDateRangeType::QVDT_BETWEEN, QDate(2026, 3, 2), QDate(2026, 4, 5))});
    showAndWait(dialog);
    auto *box = child<QComboBox>(&dialog, "cbDateRange");
    // "Between two dates" is the last of the seven choices, counted from 0. It is the choice that
    // needs both date fields.
    QCOMPARE(box->currentIndex(), 6);
    QCOMPARE(box->currentText(), QStringLiteral("Between two dates"));
    QVERIFY(child<QDateEdit>(&dialog, "dFrom")->isVisible());
    QVERIFY(child<QDateEdit>(&dialog, "dTo")->isVisible());
    QCOMPARE(child<QDateEdit>(&dialog, "dFrom")->date(), QDate(2026, 3, 2));
    QCOMPARE(child<QDateEdit>(&dialog, "dTo")->date(), QDate(2026, 4, 5));
    QCOMPARE(child<QLabel>(&dialog, "lblFrom")->text(), QStringLiteral("From:"));
    // Every creative was given: "Select All" shows checked.
    QVERIFY(child<QCheckBox>(&dialog, "cbSelAllCreatives")->isChecked());

    // The tree is in text order, and the choice survives a second showing.
    QStringList names;
    // The nodes are the creatives without their categories: Apple and Banana from Autumn, then
    // Cherry from Winter.
    for (QTreeWidgetItem *node : dialog.creativeNodes())
        names.append(node->text(0));
    QCOMPARE(names, (QStringList{"Apple", "Banana", "Cherry"}));
    // Showing the dialog again must not put the box back to a default.
    dialog.hide();
    showAndWait(dialog);
    QCOMPARE(box->currentIndex(), 6);

    const auto ranges = dialog.GetDateRanges();
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges[0]->RangeType, QVRDateRangeType::QVDT_BETWEEN);
    // The fields hold dates only, so the result is at midnight and equals the range passed to
    // Init().
    QCOMPARE(ranges[0]->Date1, QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
    QCOMPARE(ranges[0]->Date2, QDateTime(QDate(2026, 4, 5), QTime(0, 0)));
}

void TestReportCriteria::uncheckingOneTakesBackSelectAllOnly()
{
    TfrmReportCriteria dialog;
    dialog.Init(QStringLiteral("tok"), {creative(1, "Apple"), creative(2, "Banana"), creative(3, "Cherry")},
                {range(QVRDateRangeType::QVDT_MONTHTODATE)});
    showAndWait(dialog);
    auto *tree = child<QTreeWidget>(&dialog, "tvCreatives");
    // Items inside a closed category have no rectangle on screen, so the tree is opened before
    // click points are worked out.
    tree->expandAll();
    auto *selectAll = child<QCheckBox>(&dialog, "cbSelAllCreatives");
    // Position 1 is Banana, because the nodes are in sorted order and not in the order served.
    QTreeWidgetItem *banana = dialog.creativeNodes().at(1);

    // A click on the text changes nothing.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, textPoint(tree, banana));
    QCOMPARE(banana->checkState(0), Qt::Checked);
    QVERIFY(selectAll->isChecked());

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkPoint(tree, banana));
    QCOMPARE(banana->checkState(0), Qt::Unchecked);
    // Taking back "Select All" here must not act like a click on it, which would uncheck the whole
    // tree. Apple and Cherry have to stay chosen.
    QVERIFY(!selectAll->isChecked());
    QStringList chosen;
    for (const auto &c : dialog.GetCreatives())
        chosen.append(QStringLiteral("%1 %2").arg(c->ID).arg(c->Name));
    QCOMPARE(chosen, (QStringList{"1 Apple", "3 Cherry"}));

    // The box then checks and unchecks the whole tree.
    QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(6, selectAll->height() / 2));
    // The box was unchecked, so the first click checks all three creatives and the next one brings
    // the count to 0. The click lands 6 pixels from the left, on the box itself.
    QCOMPARE(dialog.GetCreatives().size(), 3);
    QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(6, selectAll->height() / 2));
    QCOMPARE(dialog.GetCreatives().size(), 0);
}

void TestReportCriteria::beforeShowsOnePickerAndDoneNeedsACreative()
{
    TfrmReportCriteria dialog;
    dialog.Init(QStringLiteral("tok"), {}, {range(QVRDateRangeType::QVDT_TODAY)});
    // No creatives were passed in, so "Select All" must not start out checked.
    QVERIFY(!child<QCheckBox>(&dialog, "cbSelAllCreatives")->isChecked());
    // execModal() does not return while the dialog is open, so the steps are queued beforehand and
    // run once it is shown.
    ModalSeam::queueAction([](QDialog *shown) {
        auto *box = shown->findChild<QComboBox *>(QStringLiteral("cbDateRange"));
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(!shown->findChild<QDateEdit *>(QStringLiteral("dFrom"))->isVisible());
        box->setFocus();
        box->setCurrentIndex(4);
        // Changing the index from code does not count as a user's choice, so the signal that makes
        // the dialog swap its date fields is sent by hand.
        emit box->activated(4);
        // A range before a date needs one date only: the first field is used with a new label, and
        // the second stays hidden with its label.
        QVERIFY(shown->findChild<QDateEdit *>(QStringLiteral("dFrom"))->isVisible());
        QVERIFY(!shown->findChild<QDateEdit *>(QStringLiteral("dTo"))->isVisible());
        QVERIFY(!shown->findChild<QLabel *>(QStringLiteral("lblTo"))->isVisible());
        QCOMPARE(shown->findChild<QLabel *>(QStringLiteral("lblFrom"))->text(), QStringLiteral("Before:"));
        // Done with nothing checked: told (the message takes the next answer), and the dialog stays.
        QTest::mouseClick(shown->findChild<TXPButton *>(QStringLiteral("btnDone")), Qt::LeftButton);
        QVERIFY(shown->isVisible());
        QCOMPARE(ModalSeam::lastShown().text.trimmed(),
                 QStringLiteral("Please select at least one creative."));
    });
    // The order matters: Ok answers the message that appears during the action, and Cancel then
    // closes the dialog itself.
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueResult(ModalResult::Cancel);
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    // Cancel does not undo the choice. The getter still gives the range picked in the box, so a
    // caller has to look at the modal result first.
    QCOMPARE(dialog.GetDateRanges().at(0)->RangeType, QVRDateRangeType::QVDT_BEFORE);
}

QTEST_MAIN(TestReportCriteria)
#include "tst_reportcriteria.moc"
