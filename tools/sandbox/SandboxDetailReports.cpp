// The reporting service's detail reports over the demo deployments' history: the actions and users
// offered, the detail report kept per session and read page by page, and one message's details.

#include "SandboxDispatch.h"
#include "SandboxEvents.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <QSet>

#include <algorithm>

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

namespace {

// Tests one value against one condition. Both sides are compared as numbers when both parse as
// numbers, otherwise as text without regard to case. So "9" is less than "10" here (order -1),
// while as text it would come after it. Apart from the two list operators, only the first operand
// counts.
bool compare(const QString &value, QVSQLOperator op, const QStringList &operands)
{
    // value(0) gives an empty text when there are no operands, so a condition sent without one
    // does not read past the list. An empty operand is not a number, so the ordering operators
    // then compare as text.
    const QString operand = operands.value(0);
    bool leftNumber = false, rightNumber = false;
    const double left = value.toDouble(&leftNumber);
    const double right = operand.toDouble(&rightNumber);
    const bool numbers = leftNumber && rightNumber;
    // Reduces both kinds of comparison to one sign, so that the four ordering operators below need
    // no cases of their own. "7" and "7.0" give 0 and count as equal.
    const int order = numbers ? (left < right   ? -1
                                 : left > right ? 1
                                                : 0)
                              : QString::compare(value, operand, Qt::CaseInsensitive);
    switch (op) {
    case QVSQLOperator::QVSQ_EQUAL:
        return order == 0;
    case QVSQLOperator::QVSQ_NOTEQUAL:
        return order != 0;
    case QVSQLOperator::QVSQ_LESSTHAN:
        return order < 0;
    case QVSQLOperator::QVSQ_GREATERTHAN:
        return order > 0;
    case QVSQLOperator::QVSQ_BEGINSWITH:
        return value.startsWith(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_NOTBEGINSWITH:
        return !value.startsWith(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_ENDSWITH:
        return value.endsWith(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_NOTENDSWITH:
        return !value.endsWith(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_CONTAINS:
        return value.contains(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_NOTCONTAINS:
        return !value.contains(operand, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_IN:
        // List membership goes by text, not by number: "7" is not found in a list holding "7.0",
        // though QVSQ_EQUAL would match the two. With an empty list, QVSQ_IN is false and
        // QVSQ_NOTIN true.
        return operands.contains(value, Qt::CaseInsensitive);
    case QVSQLOperator::QVSQ_NOTIN:
        return !operands.contains(value, Qt::CaseInsensitive);
    default:
        // An operator without a case here lets the value pass, so such a condition filters nothing
        // out.
        return true;
    }
}

// The group conditions, read left to right: each joins the result so far with the combine of the one
// before it (or, else and).
bool meetsConditions(const SandboxEventStore &store, const SandboxMessage &message, const QDateTime &at,
                     const ArrayOfQVRGroupCriteria &conditions)
{
    // A report without conditions keeps each message, because this start value is returned
    // unchanged.
    bool result = true;
    QVCombine join = QVCombine::QVCM_AND;
    bool first = true;
    for (const auto &condition : conditions) {
        // A skipped condition leaves both the result and the pending combine alone, so its
        // neighbours are joined as if it were not in the list.
        if (!condition || !condition->Operand1)
            continue;
        QString value;
        // Stays true when sandboxGroupValue has no value to offer, for example for a group type it
        // does not know; the condition then counts as met.
        bool met = true;
        if (sandboxGroupValue(store, message, condition->Operand1->GroupType, condition->Operand1->Parameter,
                              at, &value))
            met = compare(value, condition->Operator, condition->Operand2);
        // There is no precedence of "and" over "or". For A or B and C with A true, B false and C
        // false, the steps are true, then true, then (true and false), which is false. The first
        // condition replaces the start value and is joined with nothing.
        result = first ? met : join == QVCombine::QVCM_OR ? (result || met) : (result && met);
        first = false;
        // Kept for the next round: a condition's combine says how the one after it is joined, so
        // the combine of the last condition has no effect.
        join = condition->Combine;
    }
    return result;
}

// Searches the query creatives one by one and gives an empty text when none has the ID, so callers
// need no check of their own.
QString creativeName(const SandboxState &state, qint32 creativeId)
{
    for (const auto &creative : state.queryCreatives) {
        if (creative && creative->ID == creativeId)
            return creative->Name;
    }
    return {};
}

} // namespace

// Gives the text by which a message is grouped or filtered. False means that the value does not
// count and the caller must ignore what was written. The value pointer is written without a check,
// so it must not be null. The parameter matters only for QVGT_FIELD, and the time only for the
// groups from the hour of the day on.
bool sandboxGroupValue(const SandboxEventStore &store, const SandboxMessage &message, QVRGroupType type,
                       qint32 parameter, const QDateTime &at, QString *value)
{
    // May be null when the store does not know the recipient. The field and domain groups then
    // give an empty text and still return true, so a condition can be tested against the empty
    // value.
    const SandboxEventRecipient *recipient = store.recipient(message.recipientId);
    switch (type) {
    case QVRGroupType::QVGT_VARIABLE:
        *value = QString(); // the demo creatives fill no variables
        return true;
    case QVRGroupType::QVGT_FIELD:
        *value = recipient ? recipient->fieldValue(parameter) : QString();
        return true;
    case QVRGroupType::QVGT_DOMAIN:
        *value = recipient ? recipient->domain() : QString();
        return true;
    case QVRGroupType::QVGT_SENDER:
        *value = QString::number(message.senderId);
        return true;
    case QVRGroupType::QVGT_DEPLOYMENT:
        *value = QString::number(message.deploymentId);
        return true;
    case QVRGroupType::QVGT_CREATIVE:
        *value = QString::number(message.creativeId);
        return true;
    case QVRGroupType::QVGT_RECIPIENT:
        *value = QString::number(message.recipientId);
        return true;
    case QVRGroupType::QVGT_LIST:
        *value = QString::number(message.listId);
        return true;
    case QVRGroupType::QVGT_HOUROFDAY:
        *value = QString::number(at.time().hour());
        // The calendar groups write a text even for an invalid time, but return false so that it
        // is not used.
        return at.isValid();
    case QVRGroupType::QVGT_DAYOFWEEK:
        *value = QString::number(at.date().dayOfWeek());
        // Qt counts the days from 1 for Monday to 7 for Sunday.
        return at.isValid();
    case QVRGroupType::QVGT_DAYOFMONTH:
        *value = QString::number(at.date().day());
        return at.isValid();
    case QVRGroupType::QVGT_DAYOFYEAR:
        *value = QString::number(at.date().dayOfYear());
        return at.isValid();
    case QVRGroupType::QVGT_WEEK:
        *value = QString::number(at.date().weekNumber());
        // These are ISO weeks, which can belong to the neighbouring year: 1 January 2021 gives
        // week 53, while the year group gives 2021 for the same day.
        return at.isValid();
    case QVRGroupType::QVGT_MONTH:
        *value = QString::number(at.date().month());
        return at.isValid();
    case QVRGroupType::QVGT_YEAR:
        *value = QString::number(at.date().year());
        return at.isValid();
    default:
        return false;
    }
}

// Builds one record for each message that has at least one of the requested actions within the
// date ranges and meets the group conditions. The flags of a record run parallel to eventIds.
// Without event IDs no event can match, and the report is empty.
ArrayOfQVDetailRecord detailReport(const SandboxEventStore &store, const ArrayOfInt &eventIds,
                                   const QVSummaryReportCriteria &criteria, const QDateTime &now)
{
    // An empty set of creatives or users means no restriction, which is why the loop tests for
    // emptiness before it looks an ID up.
    const QSet<qint32> creatives(criteria.CreativeIDs.cbegin(), criteria.CreativeIDs.cend());
    const QSet<qint32> users(criteria.UserIDs.cbegin(), criteria.UserIDs.cend());
    QHash<qint32, qsizetype> flagOf;
    // Maps each action to the first place where it was asked for. The IDs 5, 8, 5 give 5 at place
    // 0 and 8 at place 1.
    for (qsizetype j = 0; j < eventIds.size(); ++j) {
        if (!flagOf.contains(eventIds[j]))
            flagOf.insert(eventIds[j], j);
    }
    // A time has to lie in every range given, not just in one of them. Null ranges are passed
    // over, and without ranges each time is accepted.
    auto inRanges = [&](const QDateTime &t) {
        for (const auto &range : criteria.DateRanges) {
            if (range && !inReportRange(*range, t, now))
                return false;
        }
        return true;
    };
    ArrayOfQVDetailRecord out;
    for (const SandboxMessage &message : store.messages()) {
        if ((!creatives.isEmpty() && !creatives.contains(message.creativeId)) ||
            (!users.isEmpty() && !users.contains(message.senderId)))
            continue;
        QList<bool> flags(eventIds.size(), false);
        QDateTime latest;
        for (const SandboxLoggedEvent &event : message.events) {
            const auto it = flagOf.constFind(event.actionId);
            // An event that was not asked for, or lies outside the ranges, sets no flag and does
            // not move the latest time either.
            if (it == flagOf.cend() || !inRanges(event.time))
                continue;
            // The same action asked twice is flagged at each place.
            for (qsizetype j = *it; j < eventIds.size(); ++j) {
                // The scan starts at the action's first place, since no earlier one can hold it.
                // With the IDs 5, 8, 5 an event of action 5 sets flags 0 and 2.
                if (eventIds[j] == event.actionId)
                    flags[j] = true;
            }
            // Compares rather than taking the last event, so the result does not depend on the
            // order of the message's log.
            if (!latest.isValid() || event.time > latest)
                latest = event.time;
        }
        // An invalid time here means that no event counted. It is tested first, so the conditions
        // always get a valid time. They see the latest counted event only: a message with events
        // at 9:10 and 14:30 meets "hour equals 14" but not "hour equals 9".
        if (!latest.isValid() || !meetsConditions(store, message, latest, criteria.GroupCriteria))
            continue;
        auto record = std::make_shared<QVDetailRecord>();
        record->DeploymentID = message.deploymentId;
        record->RecipientID = message.recipientId;
        record->ListID = message.listId;
        record->CreativeID = message.creativeId;
        record->SenderID = message.senderId;
        const SandboxEventRecipient *recipient = store.recipient(message.recipientId);
        record->RecipientEmail = recipient ? recipient->email : QString();
        record->MessageID = message.messageId;
        record->Events = flags;
        record->Latest = latest;
        out.append(record);
    }
    // Newest first. The sort is stable, so messages with the same latest time keep the order they
    // have in the store.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a->Latest > b->Latest; });
    return out;
}

// Puts together one message as its recipient got it, with its deployment and its event log.
// Returns null when the message, the deployment or the recipient is missing, which
// GetMessageDetails turns into a fault. The creative's name is passed in because the event store
// is not where it is looked up.
std::shared_ptr<QVRMessageDetails> messageDetails(const SandboxEventStore &store, qint32 deploymentId,
                                                  qint32 recipientId, const QString &creativeName)
{
    const SandboxMessage *message = store.message(deploymentId, recipientId);
    const SandboxEventDeployment *deployment = store.deployment(deploymentId);
    const SandboxEventRecipient *recipient = store.recipient(recipientId);
    if (!message || !deployment || !recipient)
        return nullptr;
    auto details = std::make_shared<QVRMessageDetails>();
    details->ToAlias = recipient->firstName + QLatin1Char(' ') + recipient->lastName;
    details->ToEmail = recipient->email;
    details->FromAlias = QStringLiteral("Demo Company");
    details->FromEmail = QStringLiteral("news@demo-company.example");
    details->ReplyTo = QStringLiteral("replies@in.demo-company.example");
    details->Subject = creativeName;
    details->MessageID = message->messageId;
    // The names are escaped here because they land inside markup; the plain text version below
    // takes them as they are. Passing both to one arg call fills them in a single pass, so a "%2"
    // within a creative's name is not replaced.
    details->HtmlTemplate =
        QStringLiteral("<html><body><h1>%1</h1><p>Dear %2,</p><p>Thank you for reading.</p>"
                       "<p><a href=\"https://www.demo-company.example/offer\">See the offer</a>"
                       "</p></body></html>")
            .arg(creativeName.toHtmlEscaped(), recipient->firstName.toHtmlEscaped());
    details->TextTemplate = QStringLiteral("%1\r\n\r\nDear %2,\r\nThank you for reading.\r\n")
                                .arg(creativeName, recipient->firstName);
    auto info = std::make_shared<QVRDeploymentInfo>();
    info->Name = deployment->name;
    info->CreativeName = creativeName;
    info->Status = QVDeploymentStatus::QVDS_COMPLETED;
    // Counts the deployment's messages in the store, going through the whole store on each call.
    // The count serves as both total and sent, since each logged message counts as sent.
    const auto total = std::count_if(store.messages().cbegin(), store.messages().cend(),
                                     [&](const SandboxMessage &m) { return m.deploymentId == deploymentId; });
    info->Total = qint32(total);
    info->Sent = qint32(total);
    info->Created = deployment->created;
    info->Started = deployment->started;
    info->Finished = deployment->finished;
    details->DeploymentInfo = info;
    for (const SandboxLoggedEvent &event : message->events) {
        auto entry = std::make_shared<QVREventLog>();
        entry->EventID = event.actionId;
        // An event whose action is not known stays in the history, with an empty name.
        const SandboxReportAction *action = store.action(event.actionId);
        entry->EventName = action ? action->name : QString();
        entry->EventTime = event.time;
        details->EventHistory.append(entry);
    }
    return details;
}

// Registers the detail report operations. They share the event store kept with the state.
// ExecuteDetailReport has to come before ReadDetailReport in the same session, because the first
// leaves its records under the session's token and the second only cuts pages out of them.
void addDetailReportHandlers(SandboxDispatcher &d)
{
    // The actions of the creatives asked for, each once, in the order first met.
    d.add<Reporting::GetCreativeEventsRequest, Reporting::GetCreativeEventsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxEventStore &store = reportEvents(call.state);
            QSet<qint32> seen;
            for (const qint32 creativeId : in.Creatives) {
                for (const SandboxReportAction &action : store.actionsOf(creativeId)) {
                    // The set spans the whole request, so an action shared by several creatives is
                    // listed only at the first of them.
                    if (seen.contains(action.id))
                        continue;
                    seen.insert(action.id);
                    auto event = std::make_shared<QVEvent>();
                    event->ID = action.id;
                    event->Name = action.name;
                    // Creative ID 0 marks an action of the system, so exactly one of the two flags
                    // is set.
                    event->System = action.creativeId == 0;
                    event->UserDefined = action.creativeId != 0;
                    out.result.append(event);
                }
            }
        });

    d.add<Reporting::GetVisibleUsersRequest, Reporting::GetVisibleUsersResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const SandboxUser &user : call.state.users) {
                auto entry = std::make_shared<QVRUser>();
                entry->ID = user.id();
                // Trimming removes the blank left over when one of the two names is empty. A user
                // without personal data is shown by login.
                entry->Name = user.info
                                  ? (user.info->FirstName + QLatin1Char(' ') + user.info->LastName).trimmed()
                                  : user.login;
                out.result.append(entry);
            }
        });

    d.add<Reporting::GetCreativeVariablesRequest, Reporting::GetCreativeVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            QSet<qint32> seen;
            for (const qint32 creativeId : in.Creatives) {
                // A creative without variables adds nothing to the answer and raises no fault.
                for (const auto &variable : call.state.creativeVariables.value(creativeId)) {
                    if (!variable || seen.contains(variable->ID))
                        continue;
                    seen.insert(variable->ID);
                    auto entry = std::make_shared<QVRVariable>();
                    entry->ID = variable->ID;
                    entry->Name = variable->Name;
                    entry->VariableType = variable->VariableType;
                    out.result.append(entry);
                }
            }
        });

    d.add<Reporting::ExecuteDetailReportRequest, Reporting::ExecuteDetailReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Has to come before the criteria are dereferenced for the report below.
            if (!in.Criteria)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The report has no criteria."));
            SandboxEventStore &store = reportEvents(call.state);
            ArrayOfQVDetailRecord records =
                detailReport(store, in.EventIDs, *in.Criteria, QDateTime::currentDateTime());
            // The size is taken before the records are moved into the store; after the move the
            // list could no longer be counted. The caller gets only this number and fetches the
            // rows by pages.
            out.result = qint32(records.size());
            // Replaces the session's previous report, so each session token has one result at a
            // time.
            store.detailResults.insert(call.session->token, std::move(records));
        });

    d.add<Reporting::ReadDetailReportRequest, Reporting::ReadDetailReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxEventStore &store = reportEvents(call.state);
            const auto it = store.detailResults.constFind(call.session->token);
            // A report without rows is stored as well, so reading it gives an empty page and not
            // this fault.
            if (it == store.detailResults.cend())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("No detail report has been run."));
            // A negative count must not get through, because mid takes it as "up to the end". An
            // offset past the end is fine and gives an empty page; with 25 records, offset 20 and
            // count 10 give the last 5.
            if (in.Offset < 0 || in.Count < 0)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The page is out of range."));
            out.result = it->mid(in.Offset, in.Count);
        });

    // A creative's own links track two addresses, one mapped by the server itself; the system's
    // actions track none.
    d.add<Reporting::GetEventURLsRequest, Reporting::GetEventURLsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxReportAction *action = reportEvents(call.state).action(in.EventID);
            // An unknown event gets the same empty answer as one of the system's, not a fault.
            if (!action || action->creativeId == 0)
                return;
            // The last digit of the event ID tells a creative's links apart: event 57 of creative
            // 101 gives c101 and link7.
            const QString base = QStringLiteral("https://www.demo-company.example/c%1/link%2")
                                     .arg(action->creativeId)
                                     .arg(in.EventID % 10);
            for (const bool mapped : {true, false}) {
                auto url = std::make_shared<QVURL>();
                url->URL = mapped ? base : base + QStringLiteral("?manual=1");
                url->AutoMap = mapped;
                out.result.append(url);
            }
        });

    d.add<Reporting::GetMessageDetailsRequest, Reporting::GetMessageDetailsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxEventStore &store = reportEvents(call.state);
            // The message is looked up first because only it tells which creative's name is
            // needed. If it is missing, or messageDetails finds a part missing, the result is null
            // and the same fault follows.
            const SandboxMessage *message = store.message(in.DeploymentID, in.RecipientID);
            out.result = message ? messageDetails(store, in.DeploymentID, in.RecipientID,
                                                  creativeName(call.state, message->creativeId))
                                 : nullptr;
            if (!out.result)
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("The message was not found."));
        });
}

} // namespace qv::sandbox
