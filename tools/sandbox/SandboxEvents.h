#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace qv::sandbox {

class SandboxState;

// The server's action IDs the reports count (the quick totals' built-in columns name them).
namespace ReportAction {
enum : qint32
{
    Submitted = 1,
    HardBounce = 3,
    SoftBounce = 4,
    SpamBounce = 10,
    Complaint = 11,
    Sent = 15,
    Delivered = 20,
    AnyClick = 54,
    AnyBounce = 55,
    AnyUnsubscribe = 56,
    Opened = 58,
    Purchase = 59,
    Undeliverable = 62,
};
}

// An action the reports know: the system's own (creativeId 0, offered for every creative) or one
// that belongs to a creative.
struct SandboxReportAction
{
    qint32 id = 0;
    QString name;
    qint32 creativeId = 0;
};

// One logged action of a message; value is what a valued action (a purchase) carried, else 0.
struct SandboxLoggedEvent
{
    qint32 actionId = 0;
    QDateTime time;
    double value = 0;
};

// A recipient of the demo deployments, with the account fields the reports can group and filter
// by (field IDs 1 to 4: Email, First Name, Last Name, City).
struct SandboxEventRecipient
{
    qint32 id = 0;
    QString email;
    QString firstName;
    QString lastName;
    QString city;

    QString domain() const { return email.section(QLatin1Char('@'), 1); }
    // The recipient's value of an account field; empty for a field it does not have.
    QString fieldValue(qint32 fieldId) const;
};

// A deployment that has been sent: what the reports of its messages show.
struct SandboxEventDeployment
{
    qint32 id = 0;
    qint32 creativeId = 0;
    qint32 userId = 0; // the sender
    qint32 listId = 0;
    QString name;
    QDateTime created;
    QDateTime started;
    QDateTime finished;
};

// One message of a deployment to a recipient, with every action it logged in time order (the first
// is always its submission).
struct SandboxMessage
{
    qint32 deploymentId = 0;
    qint32 recipientId = 0;
    qint32 creativeId = 0;
    qint32 senderId = 0;
    qint32 listId = 0;
    QString messageId;
    std::vector<SandboxLoggedEvent> events;

    bool logged(qint32 actionId) const;
    // The time of its latest action among actionIds; invalid when it logged none of them.
    QDateTime latest(const QList<qint32> &actionIds) const;
};

// The generated history of the demo deployments: sends, deliveries, opens, clicks, bounces,
// complaints, unsubscribes and purchases over a few hundred domains, sent by the demo users. The same
// seed, creatives, users and anchor always give the same history; every time lies before the anchor.
class SandboxEventStore
{
public:
    static constexpr quint32 DefaultSeed = 20261227u;

    // creatives: (ID, name) in order; users: the senders' IDs. The anchor is the newest moment of the
    // history (the time the data was made); events reach back 60 days from it.
    void generate(const QList<QPair<qint32, QString>> &creatives, const QList<qint32> &users,
                  const QDateTime &anchor, quint32 seed = DefaultSeed);

    const QDateTime &anchor() const { return m_anchor; }
    const std::vector<SandboxEventDeployment> &deployments() const { return m_deployments; }
    const std::vector<SandboxMessage> &messages() const { return m_messages; }
    const std::vector<SandboxEventRecipient> &recipients() const { return m_recipients; }
    const QList<SandboxReportAction> &actions() const { return m_actions; }
    // The distinct domains of the recipients, in the order first met.
    QStringList domains() const;

    // The actions a creative offers: the system's, then its own.
    QList<SandboxReportAction> actionsOf(qint32 creativeId) const;
    const SandboxReportAction *action(qint32 id) const;
    const SandboxEventDeployment *deployment(qint32 id) const;
    const SandboxEventRecipient *recipient(qint32 id) const;
    const SandboxMessage *message(qint32 deploymentId, qint32 recipientId) const;

    // Each session's last detail report, by token, kept for ReadDetailReport.
    QHash<QString, QVWebServices::ArrayOfQVDetailRecord> detailResults;

private:
    QDateTime m_anchor;
    QList<SandboxReportAction> m_actions;
    std::vector<SandboxEventDeployment> m_deployments;
    std::vector<SandboxEventRecipient> m_recipients;
    std::vector<SandboxMessage> m_messages;
    QHash<qint32, qsizetype> m_actionIndex;
    QHash<qint32, qsizetype> m_deploymentIndex;
    QHash<qint32, qsizetype> m_recipientIndex;
    QHash<quint64, qsizetype> m_messageIndex; // by (deployment, recipient)
};

// The state's event store, generated on first use from its creatives (those of the list query) and
// its users, anchored at that moment.
SandboxEventStore &reportEvents(SandboxState &state);

// Whether t lies in the report range, as the server reads it at now: week, month or year to date
// (from midnight of the week's Monday, the month's or the year's first day), or between Date1 and
// Date2 (both included). A range of another kind takes in everything.
bool inReportRange(const QVWebServices::QVRDateRange &range, const QDateTime &t, const QDateTime &now);

// The value a message shows for a grouping (the text a report row is named by; an ID in decimal for
// the groupings named by ID); at is the time of the action counted. False for a grouping the store
// cannot tell (platform, browser, template, category).
bool sandboxGroupValue(const SandboxEventStore &store, const SandboxMessage &message,
                       QVWebServices::QVRGroupType type, qint32 parameter, const QDateTime &at,
                       QString *value);

// The detail report of the actions among the criteria: one record per message of the criteria's
// creatives (all when none are named) and users (all when none) that logged one of the actions in the
// date ranges and meets the group conditions; newest first. Events[j] tells whether eventIds[j] was
// logged in range, Latest is the newest of those.
QVWebServices::ArrayOfQVDetailRecord detailReport(const SandboxEventStore &store,
                                                  const QVWebServices::ArrayOfInt &eventIds,
                                                  const QVWebServices::QVSummaryReportCriteria &criteria,
                                                  const QDateTime &now);

// The details of one message: headers, its content and its event log; null when there is none.
std::shared_ptr<QVWebServices::QVRMessageDetails> messageDetails(const SandboxEventStore &store,
                                                                 qint32 deploymentId, qint32 recipientId,
                                                                 const QString &creativeName);

} // namespace qv::sandbox
