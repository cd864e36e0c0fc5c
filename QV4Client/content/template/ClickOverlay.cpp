/*
 * Reports what share of messages had each event of a template and puts the figures, as a script
 * object, into the template's HTML page. RunClickReport builds the criteria and returns the report
 * with its event ids and names, which BuildClickOverlay needs to label the figures. The position
 * in the id list ties them together: entry i is the event counted in column i, and column 0 is the
 * base of the percentages. A content policy with a fresh nonce then admits the added scripts.
 */
#include "content/template/ClickOverlay.h"

#include "server/QVUtils.h"

#include "foundation/Json.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

using namespace QVWebServices;

namespace {

// Events with this mark are kept whatever their id, unless it is the template's own, and have
// their names recorded. clickOverlayObject later swaps the mark, trailing blank included, for a
// key prefix.
const QString viewedMarker = QStringLiteral("Viewed: ");

// A fresh nonce for each page: the template cannot know it, so none of its scripts carries it.
QString scriptNonce()
{
    // 18 bytes make exactly 24 base64 characters, without padding, and none of them needs escaping
    // in a quoted attribute.
    QByteArray bytes(18, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64());
}

// Where the policy goes: before anything of the template but a leading doctype and comments, so that
// it holds from the first script on and the page keeps its rendering mode.
qsizetype policyPosition(const QString &page)
{
    // Also matches nothing at all, so a page without a prologue gives 0. The lazy comment part
    // stops at the first end mark.
    static const QRegularExpression prologue(QStringLiteral("^(?:\\s|<!--.*?-->|<!doctype[^>]*>)*"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    return prologue.match(page).capturedEnd();
}

std::shared_ptr<QVRColumn> countColumn(const ArrayOfInt &eventIds)
{
    auto operand = std::make_shared<QVROperand>();
    operand->CountType = QVRCountType::QVCT_UNIQUEMESSAGES;
    operand->EventIDs = eventIds;
    auto part = std::make_shared<QVRExpressionPart>();
    part->OpenPars = 0;
    part->ClosePars = 0;
    part->Operand = operand;
    part->Operator = QVROperator::QVRO_NONE;
    auto column = std::make_shared<QVRColumn>();
    column->Expression = {part};
    return column;
}

std::shared_ptr<QVRGroup> groupOf(QVRGroupType type)
{
    auto group = std::make_shared<QVRGroup>();
    group->GroupType = type;
    return group;
}

// "%f" with two decimals and the user's decimal separator.
QString percentText(double value)
{
    return QLocale().toString(value, 'f', 2) + QLatin1Char('%');
}

} // namespace

// With template 500 and events 12 "Open", 40 "Viewed: A", 500 and 700, eventIds becomes 0, 40, 700
// and only 40 gets a name.
std::shared_ptr<QVSummaryReportCriteria>
clickReportCriteria(const ArrayOfQVEvent &events, qint32 creativeId, qint32 templateId,
                    const ArrayOfInt &deploymentIds, const std::shared_ptr<QVRDateRange> &dateRange,
                    ArrayOfInt &eventIds, QMap<qint32, QString> &eventNames)
{
    eventNames.clear();
    // The 0 holds the place of the base column, so that an index means the same in eventIds, in
    // Columns and in the report's totals.
    eventIds = {0};
    for (const auto &event : events) {
        if (!event)
            continue;
        const bool viewed = event->Name.contains(viewedMarker);
        // The template's own event is left out because column 0 already counts it.
        if ((event->ID < 100 && !viewed) || event->ID == templateId)
            continue;
        eventIds.append(event->ID);
        if (viewed)
            eventNames.insert(event->ID, event->Name);
    }

    auto criteria = std::make_shared<QVSummaryReportCriteria>();
    for (qsizetype i = 0; i < eventIds.size(); ++i)
        criteria->Columns.append(i == 0 ? countColumn({54, 58, templateId}) : countColumn({eventIds.at(i)}));
    criteria->Groups = {groupOf(QVRGroupType::QVGT_CREATIVE)};

    // Without deployments the template criterion takes the first slot and the second stays null.
    // It comes last either way, as its Combine is NONE while the deployment criterion carries the
    // AND.
    criteria->GroupCriteria = {nullptr, nullptr};
    int next = 0;
    if (!deploymentIds.isEmpty()) {
        auto deployments = std::make_shared<QVRGroupCriteria>();
        deployments->Operand1 = groupOf(QVRGroupType::QVGT_DEPLOYMENT);
        deployments->Operator = QVSQLOperator::QVSQ_IN;
        for (const qint32 id : deploymentIds)
            deployments->Operand2.append(QString::number(id));
        deployments->Combine = QVCombine::QVCM_AND;
        criteria->GroupCriteria[next++] = deployments;
    }
    auto templateCriterion = std::make_shared<QVRGroupCriteria>();
    templateCriterion->Operand1 = groupOf(QVRGroupType::QVGT_TEMPLATE);
    templateCriterion->Operator = QVSQLOperator::QVSQ_EQUAL;
    templateCriterion->Operand2 = {QString::number(templateId)};
    templateCriterion->Combine = QVCombine::QVCM_NONE;
    criteria->GroupCriteria[next] = templateCriterion;

    criteria->CreativeIDs = {creativeId};
    if (dateRange) {
        criteria->DateRanges = {dateRange};
    } else {
        auto lastMonth = std::make_shared<QVRDateRange>();
        lastMonth->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        // Read once, so both ends share one moment. addMonths shortens the day if needed: 31 March
        // goes back to the end of February.
        const QDateTime now = QDateTime::currentDateTime();
        lastMonth->Date1 = now.addMonths(-1);
        lastMonth->Date2 = now;
        criteria->DateRanges = {lastMonth};
    }
    return criteria;
}

// clickReportCriteria fills the ids and names in result while it makes the criteria, so they match
// the columns of the report requested afterwards.
ClickReport RunClickReport(const ArrayOfInt &deploymentIds, const std::shared_ptr<QVRDateRange> &dateRange)
{
    QVSession &session = Session();
    CreateCreativeBuilderService();
    const ArrayOfQVEvent events =
        session.CreativeBuilderService->GetCreativeEvents(session.SessionToken(), session.CurrentCreativeID);
    ClickReport result;
    const auto criteria = clickReportCriteria(events, session.CurrentCreativeID, session.NewTemplateID,
                                              deploymentIds, dateRange, result.EventIDs, result.EventNames);
    CreateReportingService();
    result.report = session.ReportingService->SummaryReport(session.SessionToken(), criteria);
    return result;
}

// Without a report or totals, the events after the base get N/A; with the base total alone, the
// object stays empty.
QString clickOverlayObject(const QVReportGroup *report, const ArrayOfInt &eventIds,
                           const QMap<qint32, QString> &eventNames, const QString &templateName)
{
    TJSONobject object;
    const auto addColumn = [&](qint32 eventId, const QString &value) {
        const auto name = eventNames.constFind(eventId);
        if (name == eventNames.cend()) {
            object.AddString(QStringLiteral("LogEvent:") + QString::number(eventId), value);
            return;
        }
        // A view event of this template also goes in under four spellings, as JavaScript property
        // names are case-sensitive. Its own key follows: "Viewed: Promo" becomes "ViewLink:Promo".
        if (!templateName.isEmpty() && name->contains(templateName)) {
            for (const char *key : {"viewlink", "Viewlink", "ViewLink", "viewLink"})
                object.AddString(QString::fromLatin1(key), value);
        }
        QString key = *name;
        key.replace(viewedMarker, QStringLiteral("ViewLink:"), Qt::CaseInsensitive);
        object.AddString(key, value);
    };

    const qsizetype totals = report ? report->Totals.size() : 0;
    if (totals > 1) {
        // Totals of 200 and 50 give 25 percent for entry 1. The loop skips the base and stops at
        // the shorter list.
        const double base = report->TotalsNumeric.value(0);
        for (qsizetype i = 1; i < totals && i < eventIds.size(); ++i)
            addColumn(eventIds.at(i), percentText(100.0 * report->TotalsNumeric.value(i) / base));
    } else if (totals == 0) {
        for (qsizetype i = 1; i < eventIds.size(); ++i)
            addColumn(eventIds.at(i), QStringLiteral("N/A"));
    }

    // The writer gives ASCII with "/" escaped; "<", ">" and "&" are escaped as well, so no name can
    // close the script block or open a comment in it.
    QString text = QString::fromLatin1(object.GetText());
    // JSON has these characters only inside strings, where the escape reads back as the character
    // itself.
    text.replace(QLatin1Char('<'), QLatin1String("\\u003C"));
    text.replace(QLatin1Char('>'), QLatin1String("\\u003E"));
    text.replace(QLatin1Char('&'), QLatin1String("\\u0026"));
    return text;
}

std::optional<QString> BuildClickOverlay(const QVReportGroup *report, const ArrayOfInt &eventIds,
                                         const QString &html, const QMap<qint32, QString> &eventNames,
                                         const QString &templateName, const QString &scriptBase)
{
    // Script names are later appended to scriptBase as plain text, so it has to bring its own
    // closing slash.
    const QUrl base(scriptBase);
    if (!base.isValid() || base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        base.host().isEmpty())
        return std::nullopt;
    // The page runs with scripts on: a policy lets only the scripts that carry this page's nonce run,
    // and so none of the template's own, nor its event handler attributes.
    const QString nonce = scriptNonce();
    const QString scriptTag =
        QStringLiteral("<script type=\"text/javascript\" nonce=\"") + nonce + QLatin1Char('"');
    QString block = QStringLiteral("<head>") + scriptTag + QStringLiteral(">var someJson = ") +
                    clickOverlayObject(report, eventIds, eventNames, templateName) +
                    QStringLiteral(";</script>");
    const QString src = scriptBase.toHtmlEscaped();
    // The order counts: the data stands in front, jQuery loads before its plugin, and overlay.js
    // comes last.
    for (const char *script : {"js/jquery.min.js", "js/jquery.qtip.min.js", "js/overlay.js"})
        block += scriptTag + QStringLiteral(" src=\"") + src + QString::fromLatin1(script) +
                 QStringLiteral("\"></script>");
    QString page = html;
    // The block opens a head itself. It replaces an existing head tag, whose closing tag stays,
    // and gets a closing tag of its own when there is only html.
    if (page.contains(QLatin1String("<head>"), Qt::CaseInsensitive))
        page.replace(QStringLiteral("<head>"), block, Qt::CaseInsensitive);
    else if (page.contains(QLatin1String("<html>"), Qt::CaseInsensitive))
        page.replace(QStringLiteral("<html>"), QStringLiteral("<html>") + block + QStringLiteral("</head>"),
                     Qt::CaseInsensitive);
    else
        return page; // nothing of ours in it: shown as the message, with no scripts
    // Inserted last, so the position is measured in the finished page, ahead of the added scripts.
    page.insert(policyPosition(page),
                QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'nonce-") +
                    nonce + QStringLiteral("'; object-src 'none'\">"));
    return page;
}
