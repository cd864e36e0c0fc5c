// Delivery performance along a user's path: the module opened from the navigation, the criteria
// widened in their dialog to every deployment of the last 70 days, fewer domains chosen in the
// window's own box, and the charts read back against what the sandbox logged.

#include "JourneyFixture.h"
#include "support/NamedControl.h"

#include "SandboxEvents.h"
#include "SandboxState.h"

#include "reports/ReportsModule.h"
#include "reports/charts/SCChart.h"
#include "reports/charts/SCPie.h"
#include "reports/delivery/frmDelivPerf.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"

#include <QComboBox>
#include <QDateEdit>
#include <QToolButton>

#include <algorithm>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

// What the sandbox logged for one recipient domain, over the deployments started this month.
struct DomainCounts
{
    int sent = 0;
    int delivered = 0;
    int opened = 0;
    int clicked = 0;
};

double rate(int part, int whole)
{
    return whole > 0 ? std::clamp(100.0 * part / whole, 0.0, 100.0) : 0.0;
}

} // namespace

class TestJourneyDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void monthsMailByDomainMatchesTheSandbox();
};

void TestJourneyDelivery::monthsMailByDomainMatchesTheSandbox()
{
    JourneyFixture f;
    registerReportsModules();
    QVERIFY(f.logInAsDemo());

    const auto expected = f.sandboxState([](SandboxState &state) {
        const SandboxEventStore &store = reportEvents(state);
        QVRDateRange since;
        since.RangeType = QVRDateRangeType::QVDT_AFTER;
        since.Date1 = QDateTime(QDate::currentDate().addDays(-70), QTime(0, 0));
        const QDateTime now = QDateTime::currentDateTime();
        QHash<QString, DomainCounts> counts;
        for (const SandboxMessage &m : store.messages()) {
            const SandboxEventDeployment *d = store.deployment(m.deploymentId);
            if (!d || !inReportRange(since, d->started, now))
                continue;
            DomainCounts &c = counts[store.recipient(m.recipientId)->domain()];
            c.sent += m.logged(ReportAction::Submitted) ? 1 : 0;
            c.delivered += m.logged(ReportAction::Delivered) ? 1 : 0;
            c.opened += m.logged(ReportAction::Opened) ? 1 : 0;
            c.clicked += m.logged(ReportAction::AnyClick) ? 1 : 0;
        }
        return counts;
    });
    QVERIFY(expected.size() > 5);
    int totalSent = 0;
    QList<int> sentDescending;
    for (const DomainCounts &c : expected) {
        totalSent += c.sent;
        sentDescending.append(c.sent);
    }
    std::sort(sentDescending.begin(), sentDescending.end(), std::greater<>());

    // The criteria dialog: "Since specified date", 70 days back, then Done. It comes up by itself when
    // the month so far has no deployments, else through the criteria button.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *range = namedControl<QComboBox>(dialog, "cbDateRange");
        range->setFocus();
        while (range->currentIndex() < 5)
            QTest::keyClick(range, Qt::Key_Down);
        QCOMPARE(range->currentText(), QStringLiteral("Since specified date"));
        auto *from = namedControl<QDateEdit>(dialog, "dFrom");
        QVERIFY(from->isVisible());
        from->setDate(QDate::currentDate().addDays(-70));
        QTest::mouseClick(namedControl<TXPButton>(dialog, "btnDone"), Qt::LeftButton);
    });
    QVERIFY(f.openModule(12));
    auto *form = qobject_cast<TfrmDelivPerf *>(JourneyFixture::moduleWindow(12));
    QVERIFY(form);
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    auto *scroll = namedControl<QWidget>(form, "scrollContents");
    QTRY_VERIFY_WITH_TIMEOUT(scroll->isVisible() && ModalSeam::pendingAnswers() <= 1, 30000);
    if (ModalSeam::pendingAnswers() == 1)
        QTest::mouseClick(namedControl<QToolButton>(form, "btnEditCriteria"), Qt::LeftButton);
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    QVERIFY(form->CriteriaText.contains(QStringLiteral("since")));
    // Every alerts run has ended once its thread is gone.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(form->AlertThreads.cbegin(), form->AlertThreads.cend(),
                                         [](const auto &thread) { return thread.isNull(); }),
                             30000);
    QVERIFY(!form->AlertThreads.isEmpty());

    // Five domains chosen in the window's box: the five largest senders and the rest as "Other".
    auto *show = namedControl<QComboBox>(form, "cbShowNum");
    QCOMPARE(show->currentText(), QStringLiteral("10"));
    show->setFocus();
    QTRY_VERIFY(show->hasFocus());
    QTest::keyClick(show, Qt::Key_Up);
    QCOMPARE(show->currentText(), QStringLiteral("5"));
    QCOMPARE(form->ShownDomains, 5);

    TSCPie *pie = form->pieSBD();
    const int shown = std::min<int>(5, int(expected.size()));
    QCOMPARE(pie->NSeries(), shown + 1);
    int shownSent = 0;
    for (int s = 1; s <= shown; ++s) {
        const QString domain = pie->GetSeriesCaption(s);
        QVERIFY2(expected.contains(domain), qPrintable(domain));
        QCOMPARE(int(pie->GetValue(s, 1)), expected.value(domain).sent);
        QCOMPARE(int(pie->GetValue(s, 1)), sentDescending.at(s - 1));
        shownSent += expected.value(domain).sent;
    }
    QCOMPARE(pie->GetSeriesCaption(shown + 1), QStringLiteral("Other"));
    QCOMPARE(int(pie->GetValue(shown + 1, 1)), totalSent - shownSent);

    // The bars: click, open and delivery rates of each shown domain, and of the rest as "Other".
    TSCChart *bars = form->barRates();
    QCOMPARE(bars->NPoint(), shown + 1);
    DomainCounts rest;
    for (const DomainCounts &c : expected) {
        rest.sent += c.sent;
        rest.delivered += c.delivered;
        rest.opened += c.opened;
        rest.clicked += c.clicked;
    }
    for (int p = 1; p <= shown; ++p) {
        const DomainCounts c = expected.value(bars->GetPointCaption(p));
        QVERIFY(qAbs(bars->GetValue(1, p) - rate(c.clicked, c.opened)) < 0.01);
        QVERIFY(qAbs(bars->GetValue(2, p) - rate(c.opened, c.delivered)) < 0.01);
        QVERIFY(qAbs(bars->GetValue(3, p) - rate(c.delivered, c.sent)) < 0.01);
        rest.sent -= c.sent;
        rest.delivered -= c.delivered;
        rest.opened -= c.opened;
        rest.clicked -= c.clicked;
    }
    QCOMPARE(bars->GetPointCaption(shown + 1), QStringLiteral("Other"));
    QVERIFY(qAbs(bars->GetValue(3, shown + 1) - rate(rest.delivered, rest.sent)) < 0.01);
    QVERIFY(qAbs(bars->GetValue(2, shown + 1) - rate(rest.opened, rest.delivered)) < 0.01);
    QVERIFY(qAbs(bars->GetValue(1, shown + 1) - rate(rest.clicked, rest.opened)) < 0.01);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyDelivery)
#include "tst_journey_delivery.moc"
