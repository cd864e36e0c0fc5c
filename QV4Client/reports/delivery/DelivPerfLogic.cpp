/*
 * Builds the criteria of the delivery performance and alerts reports and turns the returned rows
 * into data for a pie and a rates chart. The column order set in performanceCriteria is the
 * contract between the two halves: the fill functions read sent counts and rates by column index.
 * Rows beyond the shown domains are gathered into an "Other" entry, computed from the report's
 * totals less the shown rows. The rest serves the surrounding window: a text for the chosen
 * criteria, number-aware comparison of alert cells, run numbers that tell stale alert runs apart,
 * and the mapping between date range types and choice indexes.
 */
#include "reports/delivery/DelivPerfLogic.h"

#include "foundation/Translate.h"

#include <QByteArrayView>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>

namespace delivperf {

namespace {

QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmDelivPerf", key, QString::fromLatin1(text));
}

std::shared_ptr<qvws::QVRExpressionPart> part(qvws::QVRCountType count, const QList<qint32> &events,
                                              qvws::QVROperator op = qvws::QVROperator::QVRO_NONE)
{
    auto operand = std::make_shared<qvws::QVROperand>();
    operand->CountType = count;
    operand->EventIDs = events;
    auto result = std::make_shared<qvws::QVRExpressionPart>();
    result->Operand = operand;
    result->Operator = op;
    return result;
}

std::shared_ptr<qvws::QVRColumn> totalColumn(qint32 event, qvws::QVRSort sort = qvws::QVRSort::QVRS_NONE)
{
    auto column = std::make_shared<qvws::QVRColumn>();
    column->Sort = sort;
    column->Expression = {part(qvws::QVRCountType::QVCT_TOTAL, {event})};
    return column;
}

// numerator RATIO denominator.
std::shared_ptr<qvws::QVRColumn> ratioColumn(std::shared_ptr<qvws::QVRExpressionPart> numerator,
                                             qint32 denominator)
{
    auto column = std::make_shared<qvws::QVRColumn>();
    // Changes the caller's part in place, so each call needs a freshly made one. The operator sits
    // on the numerator and links it to the part after it; the denominator keeps QVRO_NONE because
    // it ends the expression.
    numerator->Operator = qvws::QVROperator::QVRO_RATIO;
    column->Expression = {numerator, part(qvws::QVRCountType::QVCT_TOTAL, {denominator})};
    return column;
}

std::shared_ptr<qvws::QVRGroup> group(qvws::QVRGroupType type, int parameter = 0)
{
    auto result = std::make_shared<qvws::QVRGroup>();
    result->GroupType = type;
    result->Parameter = parameter;
    return result;
}

// Makes one term of a flat condition list. Brackets are given as counts before and after the term,
// and combine joins it to the next term, so the last one takes QVCM_NONE and the counts over the
// whole list must balance.
std::shared_ptr<qvws::QVRColumnCriteria> columnCondition(int openPars, qvws::QVRCountType count,
                                                         const QList<qint32> &events, qvws::QVSQLOperator op,
                                                         const QString &value, int closePars,
                                                         qvws::QVCombine combine)
{
    auto condition = std::make_shared<qvws::QVRColumnCriteria>();
    condition->OpenPars = openPars;
    auto column = std::make_shared<qvws::QVRColumn>();
    column->Expression = {part(count, events)};
    condition->Operand1 = column;
    condition->Operator = op;
    condition->Operand2 = {value};
    condition->ClosePars = closePars;
    condition->Combine = combine;
    return condition;
}

// A missing column reads as 0, so short rows need no check of their own in the callers.
double numeric(const QList<double> &values, int index)
{
    return index >= 0 && index < values.size() ? values.at(index) : 0.0;
}

// Keeps a rate within the percent scale: 130 becomes 100 and -5 becomes 0.
double limited(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

bool hasRows(const qvws::QVReportGroup *report)
{
    return report && !report->SubGroups.isEmpty();
}

// Sums column 0, the sent count, over the first n rows; a null row counts as 0. The caller must
// keep n within SubGroups, as at() does not allow an index past the end.
double shownSent(const qvws::QVReportGroup &report, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const auto &row = report.SubGroups.at(i);
        sum += row ? numeric(row->ColumnValuesNumeric, 0) : 0;
    }
    return sum;
}

} // namespace

std::shared_ptr<qvws::QVSummaryReportCriteria>
performanceCriteria(int maxDomains, const QList<qint32> &creativeIds, const qvws::ArrayOfQVRDateRange &ranges)
{
    using CT = qvws::QVRCountType;
    auto criteria = std::make_shared<qvws::QVSummaryReportCriteria>();
    criteria->Groups = {group(qvws::QVRGroupType::QVGT_DOMAIN, maxDomains)};
    // Column 0 is the sent count and columns 1 to 3 are the delivered, opened and clicked rates,
    // each relative to the step before. shownSent and otherRates depend on these positions, so a
    // column added in front or moved would change what they compute.
    criteria->Columns = {
        totalColumn(Action::Sent, qvws::QVRSort::QVRS_DESCENDING),
        ratioColumn(part(CT::QVCT_TOTAL, {Action::Delivered}), Action::Sent),
        ratioColumn(part(CT::QVCT_TOTAL, {Action::Opened}), Action::Delivered),
        ratioColumn(part(CT::QVCT_TOTAL, {Action::Clicked}), Action::Opened),
    };
    // Copies the list but shares the range objects with the caller, so a later change to a range
    // shows in the criteria as well. copyDateRanges gives independent objects.
    criteria->DeploymentDateRanges = ranges;
    criteria->CreativeIDs = creativeIds;
    return criteria;
}

std::shared_ptr<qvws::QVSummaryReportCriteria> alertsCriteria(const QList<qint32> &creativeIds,
                                                              const qvws::ArrayOfQVRDateRange &ranges)
{
    using CT = qvws::QVRCountType;
    using Op = qvws::QVSQLOperator;
    using Cm = qvws::QVCombine;
    auto criteria = std::make_shared<qvws::QVSummaryReportCriteria>();
    criteria->Groups = {group(qvws::QVRGroupType::QVGT_DOMAIN, 500), group(qvws::QVRGroupType::QVGT_CREATIVE),
                        group(qvws::QVRGroupType::QVGT_DEPLOYMENT)};
    criteria->Columns = {
        totalColumn(Action::Sent, qvws::QVRSort::QVRS_DESCENDING),
        ratioColumn(part(CT::QVCT_TOTAL, {Action::Delivered}), Action::Sent),
        ratioColumn(part(CT::QVCT_UNIQUEMESSAGES, {Action::Opened, Action::Read}), Action::Delivered),
    };
    // Read with its brackets, this is: sent > 50 AND (delivered < 1 OR (bounces = 0 AND opened or
    // read = 0)). The two opening brackets sit on the second and third terms and both close on the
    // fourth. With 80 sent, 70 delivered, no bounce and no open, a row matches; a single open
    // takes it out, and exactly 50 sent does not qualify.
    criteria->ColumnCriteria = {
        columnCondition(0, CT::QVCT_TOTAL, {Action::Sent}, Op::QVSQ_GREATERTHAN, QStringLiteral("50"), 0,
                        Cm::QVCM_AND),
        columnCondition(1, CT::QVCT_TOTAL, {Action::Delivered}, Op::QVSQ_LESSTHAN, QStringLiteral("1"), 0,
                        Cm::QVCM_OR),
        columnCondition(1, CT::QVCT_TOTAL, {Action::HardBounce, Action::SoftBounce, Action::SpamBounce},
                        Op::QVSQ_EQUAL, QStringLiteral("0"), 0, Cm::QVCM_AND),
        columnCondition(0, CT::QVCT_BOOLEAN, {Action::Opened, Action::Read}, Op::QVSQ_EQUAL,
                        QStringLiteral("0"), 2, Cm::QVCM_NONE),
    };
    criteria->DeploymentDateRanges = ranges;
    criteria->CreativeIDs = creativeIds;
    return criteria;
}

// Null entries are skipped, so the result can be shorter than the input and its indexes need not
// match.
QList<qint32> creativeIds(const qvws::ArrayOfQVRCreative &creatives)
{
    QList<qint32> ids;
    for (const auto &creative : creatives) {
        if (creative)
            ids.append(creative->ID);
    }
    return ids;
}

// Copies the objects and not just the pointers, so that changes to the originals do not reach the
// copies. Null entries are left out.
qvws::ArrayOfQVRDateRange copyDateRanges(const qvws::ArrayOfQVRDateRange &ranges)
{
    qvws::ArrayOfQVRDateRange copies;
    for (const auto &range : ranges) {
        if (range)
            copies.append(std::make_shared<qvws::QVRDateRange>(*range));
    }
    return copies;
}

qvws::ArrayOfQVRCreative copyCreatives(const qvws::ArrayOfQVRCreative &creatives)
{
    qvws::ArrayOfQVRCreative copies;
    for (const auto &creative : creatives) {
        if (creative)
            copies.append(std::make_shared<qvws::QVRCreative>(*creative));
    }
    return copies;
}

QString criteriaText(int creativeCount, const qvws::ArrayOfQVRDateRange &ranges)
{
    using RT = qvws::QVRDateRangeType;
    const QLocale locale;
    auto date = [&locale](const QDateTime &t) { return locale.toString(t.date(), QLocale::ShortFormat); };
    // With untranslated phrases, one creative and a single year-to-date range give "1 creative.
    // Date range:  Year-to-Date. ", double spaces included.
    QString text = QString::number(creativeCount) + QLatin1Char(' ');
    text += creativeCount == 1 ? T("creative", "frmstring4") + QStringLiteral(". ")
                               : T("creatives", "frmstring5") + QStringLiteral(" . ");
    text += ranges.size() == 1 ? QLatin1Char(' ') + T("Date range", "frmstring6") + QStringLiteral(": ")
                               : QLatin1Char(' ') + T("Date ranges", "frmstring7") + QStringLiteral(": ");
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const auto &range = ranges.at(i);
        // A null range adds no text of its own but still gets its separator below.
        if (range) {
            switch (range->RangeType) {
            case RT::QVDT_BEFORE:
                text += QLatin1Char(' ') + T("before", "frmstring8") + date(range->Date1);
                break;
            case RT::QVDT_AFTER:
                text += QLatin1Char(' ') + T("since", "frmstring11") + date(range->Date1);
                break;
            case RT::QVDT_BETWEEN:
                text += T("from", "frmstring10") + QLatin1Char(' ') + date(range->Date1) +
                        T("to", "frmstring12") + date(range->Date2);
                break;
            case RT::QVDT_YEARTODATE:
                text += QLatin1Char(' ') + T("Year-to-Date", "frmstring13");
                break;
            case RT::QVDT_MONTHTODATE:
                text += QLatin1Char(' ') + T("Month-to-Date", "frmstring14");
                break;
            case RT::QVDT_WEEKTODATE:
                text += QLatin1Char(' ') + T("Week-to-Date", "frmstring15");
                break;
            case RT::QVDT_TODAY:
                text += QLatin1Char(' ') + T("Today", "frmstring16");
                break;
            }
        }
        // The last range ends with a full stop, the ones before it with a comma.
        text += i + 1 == ranges.size() ? QStringLiteral(". ") : QStringLiteral(", ");
    }
    return text;
}

PieFill pieFill(const qvws::QVReportGroup *report, int shownDomains)
{
    PieFill fill;
    if (!hasRows(report)) {
        // Without rows a single slice of 100 fills the whole pie.
        fill.slices = {{T("None", "frmstring3"), 100}};
        return fill;
    }
    fill.none = false;
    // A negative number of shown domains counts as 0, and one larger than the report is cut to its
    // rows, which keeps at() in range here and in shownSent.
    const int n = int(std::min<qsizetype>(report->SubGroups.size(), std::max(shownDomains, 0)));
    for (int i = 0; i < n; ++i) {
        const auto &row = report->SubGroups.at(i);
        fill.slices.append({row ? row->Name : QString(), row ? numeric(row->ColumnValuesNumeric, 0) : 0});
    }
    const double sum = shownSent(*report, n);
    // The remainder is added only when the total is strictly larger, so the slice is neither zero
    // nor negative: a total of 1000 with 600 and 250 shown leaves 150.
    if (!report->Totals.isEmpty() && numeric(report->TotalsNumeric, 0) > sum)
        fill.slices.append({T("Other", "frmstring2"), numeric(report->TotalsNumeric, 0) - sum});
    // Eleven slices are, for instance, ten domains and "Other"; ratesFill has the same limit for
    // its X axis.
    fill.showPercentAndLegend = fill.slices.size() <= 11;
    return fill;
}

// Returns the click, open and delivery rates of the rows that are not shown. The exact way
// rebuilds counts from the rates; where columns are missing, an estimate from the rates alone
// takes its place.
std::array<double, 3> otherRates(const qvws::QVReportGroup &report, int shownRows)
{
    const int n = int(std::min<qsizetype>(report.SubGroups.size(), std::max(shownRows, 0)));
    // The exact way needs the four columns in the totals and in every shown row, since one row
    // without them would spoil the subtraction. This check also lets the code below use the row
    // pointers without testing for null.
    bool countsKnown = report.TotalsNumeric.size() >= 4;
    for (int i = 0; countsKnown && i < n; ++i) {
        const auto &row = report.SubGroups.at(i);
        countsKnown = row && row->ColumnValuesNumeric.size() >= 4;
    }
    std::array<double, 3> result{};
    if (countsKnown) {
        // Each rate is the share of the previous step's count: delivered of sent, opened of delivered,
        // clicked of opened. Undo that for the totals and the shown rows and divide what is left over.
        auto counts = [](const QList<double> &v) {
            const double sent = v.at(0);
            const double delivered = sent * v.at(1) / 100;
            const double opened = delivered * v.at(2) / 100;
            const double clicked = opened * v.at(3) / 100;
            return std::array<double, 4>{sent, delivered, opened, clicked};
        };
        // For example, 1000 sent at 90 % delivered is 900, and a shown row of 600 at 95 % is 570.
        // That leaves 330 delivered of 400 sent, a rate of 82.5 %; averaging the percentages would
        // ignore the sizes of the rows.
        std::array<double, 4> rest = counts(report.TotalsNumeric);
        for (int i = 0; i < n; ++i) {
            const auto shown = counts(report.SubGroups.at(i)->ColumnValuesNumeric);
            for (int k = 0; k < 4; ++k)
                rest[k] -= shown[k];
        }
        // Rounded rates can leave a remainder of zero or slightly below, so the division needs a
        // positive whole and the result is limited.
        auto rate = [](double part, double whole) { return whole > 0 ? limited(part / whole * 100) : 0.0; };
        const double delivery = rate(rest[1], rest[0]);
        const double open = rate(rest[2], rest[1]);
        const double click = rate(rest[3], rest[2]);
        // The order has to match RateColumns, because ratesFill appends result[s] to the series it
        // fills from column RateColumns[s].
        result = {click, open, delivery};
        return result;
    }
    for (int s = 0; s < 3; ++s) {
        const int column = RateColumns[s];
        double mean = 0;
        for (int i = 0; i < n; ++i) {
            const auto &row = report.SubGroups.at(i);
            mean += limited(row ? numeric(row->ColumnValuesNumeric, column) : 0);
        }
        mean = n > 0 ? mean / n : 0;
        // Takes the total as the midpoint between the shown mean and the rest: a total of 90 with
        // a mean of 95 gives 85. Far-apart values can leave the percent scale, as 60 with a mean
        // of 10 gives 110, so the result is limited to 100.
        result[s] = limited(2 * numeric(report.TotalsNumeric, column) - mean);
    }
    return result;
}

RatesFill ratesFill(const qvws::QVReportGroup *report, int shownDomains)
{
    RatesFill fill;
    if (!hasRows(report)) {
        // One unnamed point with a zero in each series keeps the chart from having no points at
        // all.
        fill.pointCaptions = {QString()};
        for (auto &series : fill.values)
            series = {0.0};
        return fill;
    }
    fill.empty = false;
    const int n = int(std::min<qsizetype>(report->SubGroups.size(), std::max(shownDomains, 0)));
    for (int i = 0; i < n; ++i) {
        const auto &row = report->SubGroups.at(i);
        fill.pointCaptions.append(row ? row->Name : QString());
        // Each caption comes with one value in each of the three series, so the lists stay equally
        // long; the "Other" entry and the padding below keep to this too.
        for (int s = 0; s < 3; ++s)
            fill.values[s].append(limited(row ? numeric(row->ColumnValuesNumeric, RateColumns[s]) : 0));
    }
    // Same condition as in pieFill, so with the same report and number of domains both charts show
    // "Other" or neither does.
    fill.hasOther = !report->Totals.isEmpty() && shownSent(*report, n) < numeric(report->TotalsNumeric, 0);
    if (fill.hasOther) {
        fill.pointCaptions.append(T("Other", "frmstring2"));
        const auto other = otherRates(*report, n);
        for (int s = 0; s < 3; ++s)
            fill.values[s].append(other[s]);
    }
    // A lone domain still gets a second, empty slot so that its bars keep a sensible width.
    while (fill.pointCaptions.size() < 2) {
        fill.pointCaptions.append(QString());
        for (auto &series : fill.values)
            series.append(0.0);
    }
    // Counts the "Other" entry and the padding slot as well, so the axis is shown for up to eleven
    // captions.
    fill.xAxisVisible = fill.pointCaptions.size() < 12;
    return fill;
}

// Reads a cell without regard to the locale: "1,234" gives 1234 and "12.5%" gives 12.5, as commas
// and percent signs are dropped wherever they stand. On failure ok is false and the result 0.
double readAlertNumber(const QString &text, bool *ok)
{
    // Read from a small buffer: lists of thousands of rows read every cell.
    QVarLengthArray<char, 32> digits;
    for (const QChar ch : text) {
        if (ch == QLatin1Char(',') || ch == QLatin1Char('%'))
            continue;
        // Such a character would not survive the narrowing to char below, so the cell is declared
        // to be text.
        if (ch.unicode() > 127) {
            *ok = false;
            return 0.0;
        }
        digits.append(char(ch.unicode()));
    }
    const QByteArrayView view = QByteArrayView(digits.constData(), digits.size()).trimmed();
    // A blank cell counts as a number, so it sorts as 0 among the numbers.
    if (view.isEmpty()) {
        *ok = true;
        return 0.0;
    }
    // Words such as "inf" or "nan" are names, not numbers.
    const char first = view.front();
    if (!(first >= '0' && first <= '9') && first != '.' && first != '-') {
        *ok = false;
        return 0.0;
    }
    double value = 0;
    const char *end = view.data() + view.size();
    // The number must use up the whole text: from "12 days" from_chars reads 12 but stops before
    // the end, so ok becomes false.
    const auto [stop, error] = std::from_chars(view.data(), end, value);
    *ok = error == std::errc() && stop == end;
    return *ok ? value : 0.0;
}

// Numbers are compared by value when both cells are numeric, which puts "9" before "10" where a
// text comparison would reverse them. If either cell is not a number, both are compared as text.
int compareAlertTexts(const QString &a, const QString &b)
{
    bool okA = false;
    bool okB = false;
    const double x = readAlertNumber(a, &okA);
    const double y = readAlertNumber(b, &okB);
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Hands out increasing run numbers under the lock; a new number makes the earlier runs outdated at
// once.
std::uint64_t AlertRuns::start()
{
    std::lock_guard lock(m_mutex);
    return ++m_newest;
}

// Holds only until the next start(), so a result should be tested when it arrives and not when its
// run begins.
bool AlertRuns::isCurrent(std::uint64_t run) const
{
    std::lock_guard lock(m_mutex);
    return run == m_newest;
}

// The array position is the choice index, and choiceOfRangeType holds the same order in reverse:
// choice 4 gives QVDT_BEFORE, which maps back to 4. A new choice has to go into both, and into the
// bound 7. An index out of range falls back to today.
qvws::QVRDateRangeType rangeTypeOfChoice(int choice)
{
    using RT = qvws::QVRDateRangeType;
    static constexpr RT types[] = {RT::QVDT_TODAY,      RT::QVDT_WEEKTODATE, RT::QVDT_MONTHTODATE,
                                   RT::QVDT_YEARTODATE, RT::QVDT_BEFORE,     RT::QVDT_AFTER,
                                   RT::QVDT_BETWEEN};
    return choice >= 0 && choice < 7 ? types[choice] : RT::QVDT_TODAY;
}

int choiceOfRangeType(qvws::QVRDateRangeType type)
{
    using RT = qvws::QVRDateRangeType;
    switch (type) {
    case RT::QVDT_BEFORE:
        return 4;
    case RT::QVDT_AFTER:
        return 5;
    case RT::QVDT_BETWEEN:
        return 6;
    case RT::QVDT_YEARTODATE:
        return 3;
    case RT::QVDT_MONTHTODATE:
        return 2;
    case RT::QVDT_TODAY:
        return 0;
    // Week-to-date arrives here, since it has no case of its own, along with other types not
    // listed above; its index is 1.
    default:
        return 1;
    }
}

} // namespace delivperf
