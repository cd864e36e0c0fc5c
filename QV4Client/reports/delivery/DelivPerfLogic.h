#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

// What the delivery performance window computes without widgets: the two report criteria, the
// criteria line, what the pie and the rate chart show, the alert list's ordering and which alerts run
// may still fill the list.
namespace delivperf {

namespace qvws = QVWebServices;

// The server's system action IDs the reports count.
namespace Action {
enum : qint32
{
    Sent = 1,
    Opened = 2,
    HardBounce = 3,
    SoftBounce = 4,
    SpamBounce = 10,
    Delivered = 20,
    Read = 50,
    Clicked = 54,
};
}

std::shared_ptr<qvws::QVSummaryReportCriteria> performanceCriteria(int maxDomains,
                                                                   const QList<qint32> &creativeIds,
                                                                   const qvws::ArrayOfQVRDateRange &ranges);
// Combinations of domain, creative and deployment with more than 50 sent and either nothing delivered
// or neither a bounce nor an open.
std::shared_ptr<qvws::QVSummaryReportCriteria> alertsCriteria(const QList<qint32> &creativeIds,
                                                              const qvws::ArrayOfQVRDateRange &ranges);

QList<qint32> creativeIds(const qvws::ArrayOfQVRCreative &creatives);
// Copies that share no object with the originals (a worker keeps them while the window changes its own).
qvws::ArrayOfQVRDateRange copyDateRanges(const qvws::ArrayOfQVRDateRange &ranges);
qvws::ArrayOfQVRCreative copyCreatives(const qvws::ArrayOfQVRCreative &creatives);

// "3 creatives . Date range: Month-to-Date. "; dates in the short date format of the locale.
QString criteriaText(int creativeCount, const qvws::ArrayOfQVRDateRange &ranges);

struct PieSlice
{
    QString caption;
    double value = 0;
};

struct PieFill
{
    bool none = true; // no report or no rows: one white "None" slice of 100
    QList<PieSlice> slices;
    bool showPercentAndLegend = true;
};

PieFill pieFill(const qvws::QVReportGroup *report, int shownDomains);

// Series 1 "Click" (report column 3), 2 "Open" (column 2), 3 "Delivery" (column 1).
inline constexpr std::array<int, 3> RateColumns = {3, 2, 1};

struct RatesFill
{
    bool empty = true;         // no report or no rows
    QStringList pointCaptions; // one per point (NPoint entries)
    std::array<QList<double>, 3> values;
    bool hasOther = false;
    bool xAxisVisible = true;
};

RatesFill ratesFill(const qvws::QVReportGroup *report, int shownDomains);

// The rates of the domains beyond the shown ones, per series. When the totals and the shown rows hold
// the sent count and all three rates, the rates come from the counts left over (sent, delivered,
// opened, clicked); otherwise each is twice the total rate less the mean of the shown rates. Each is
// limited to 0..100.
std::array<double, 3> otherRates(const qvws::QVReportGroup &report, int shownRows);

// Alert list ordering: both texts lose "," and "%" and compare as numbers (empty is 0); when either is
// no number they compare as text without regard to case. Negative, 0 or positive.
int compareAlertTexts(const QString &a, const QString &b);
// The numeric reading of one text as compareAlertTexts takes it; ok is false for no number.
double readAlertNumber(const QString &text, bool *ok);

// Hands out numbers to alerts runs and tells whether a run's result may still reach the list: only
// the newest run's may, so that a slow older run never replaces what a newer one shows. Thread-safe.
class AlertRuns
{
public:
    std::uint64_t start();
    bool isCurrent(std::uint64_t run) const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_newest = 0;
};

// The choices of the criteria dialog's range box, in order, and the choice a range type selects.
qvws::QVRDateRangeType rangeTypeOfChoice(int choice);
int choiceOfRangeType(qvws::QVRDateRangeType type);

} // namespace delivperf
