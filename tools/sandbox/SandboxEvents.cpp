// The generated history of the demo deployments that the reports compute from.

#include "SandboxEvents.h"

#include "SandboxState.h"

#include <QSet>

#include <algorithm>
#include <random>

namespace qv::sandbox {

using namespace QVWebServices;

namespace {

// A fixed sequence from the seed: the raw output of mt19937 is the same everywhere, where the
// standard distributions are not.
class Dice
{
public:
    explicit Dice(quint32 seed) : m_engine(seed) {}
    // A remainder keeps the result in 0 to n - 1. For n = 0 it returns 0 without drawing, so the
    // sequence does not advance.
    quint32 below(quint32 n) { return n ? quint32(m_engine() % n) : 0; }
    // True with the chance percent / 100.
    bool chance(quint32 percent) { return below(100) < percent; }

private:
    std::mt19937 m_engine;
};

const char *const firstNames[] = {"Anna",  "Li",    "Omar", "Maria", "Jonas", "Priya", "Kenji", "Sara",
                                  "Lucas", "Amara", "Noah", "Elena", "Mateo", "Ines",  "Yusuf", "Hana"};
const char *const lastNames[] = {"Berg",  "Wei",    "Haddad", "Rossi", "Weber",  "Nair",  "Sato",  "Lind",
                                 "Silva", "Okafor", "Brown",  "Novak", "Garcia", "Costa", "Demir", "Kim"};
const char *const cities[] = {"Oslo",  "Singapore", "Cairo", "Rome", "Berlin",  "Pune",  "Osaka", "Malmo",
                              "Porto", "Lagos",     "Leeds", "Brno", "Seville", "Braga", "Izmir", "Busan"};
const char *const domainWords[] = {"mail", "post", "inbox", "net", "web", "online", "home", "box"};

// The domain words repeat every eight domains, so 320 domains give each word forty numbered
// variants.
constexpr int domainCount = 320;
constexpr int recipientCount = 2400;
constexpr int deploymentsPerCreative = 3;
constexpr int messagesPerDeployment = 240;
constexpr int historyDays = 60;

// Packs both IDs into one hash key, with the deployment in the upper 32 bits. Going through
// quint32 keeps a negative recipient ID from being sign-extended over the deployment's half.
quint64 messageKey(qint32 deploymentId, qint32 recipientId)
{
    return (quint64(quint32(deploymentId)) << 32) | quint32(recipientId);
}

} // namespace

QString SandboxEventRecipient::fieldValue(qint32 fieldId) const
{
    switch (fieldId) {
    case 1:
        return email;
    case 2:
        return firstName;
    case 3:
        return lastName;
    case 4:
        return city;
    default:
        return {};
    }
}

bool SandboxMessage::logged(qint32 actionId) const
{
    return std::any_of(events.cbegin(), events.cend(),
                       [actionId](const SandboxLoggedEvent &e) { return e.actionId == actionId; });
}

QDateTime SandboxMessage::latest(const QList<qint32> &actionIds) const
{
    // Starts invalid, so the first matching event is taken whatever its time; after that only a
    // strictly later one replaces it.
    QDateTime best;
    for (const SandboxLoggedEvent &e : events) {
        if (actionIds.contains(e.actionId) && (!best.isValid() || e.time > best))
            best = e.time;
    }
    return best;
}

// Rebuilds the whole store: the reset also drops detailResults, and pointers handed out earlier by
// the lookups no longer hold. Actions come first, then recipients, then deployments with their
// messages, since each message picks from the recipients already made. One Dice serves every
// choice, so adding, removing or moving a draw changes what is generated after it.
void SandboxEventStore::generate(const QList<QPair<qint32, QString>> &creatives, const QList<qint32> &users,
                                 const QDateTime &anchor, quint32 seed)
{
    *this = SandboxEventStore();
    m_anchor = anchor;
    Dice dice(seed);

    const std::pair<qint32, const char *> system[] = {
        {ReportAction::Submitted, "Message Submitted"}, {ReportAction::Sent, "Message Sent"},
        {ReportAction::Delivered, "Delivered"},         {ReportAction::Undeliverable, "Undeliverable"},
        {ReportAction::Opened, "Message Opened"},       {ReportAction::AnyClick, "Any Click"},
        {ReportAction::HardBounce, "Hard Bounce"},      {ReportAction::SoftBounce, "Soft Bounce"},
        {ReportAction::SpamBounce, "Spam Bounce"},      {ReportAction::AnyBounce, "Any Bounce"},
        {ReportAction::Complaint, "Complaint"},         {ReportAction::AnyUnsubscribe, "Any Unsubscribe"},
        {ReportAction::Purchase, "Purchase"},
    };
    for (const auto &[id, name] : system)
        m_actions.append({id, QString::fromLatin1(name), 0});
    // Each creative has two links of its own, numbered apart from the system's actions.
    for (const auto &[creativeId, creativeName] : creatives) {
        // Creative 12 gets the link actions 1121 and 1122. The click logged further down rebuilds
        // these IDs with the same formula, so the two places must change together.
        m_actions.append(
            {1000 + creativeId * 10 + 1, creativeName + QStringLiteral(" - Offer link"), creativeId});
        m_actions.append(
            {1000 + creativeId * 10 + 2, creativeName + QStringLiteral(" - Reply link"), creativeId});
    }
    // The index holds positions rather than pointers, because appending to the list may move its
    // elements.
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        m_actionIndex.insert(m_actions[i].id, i);

    QStringList domains;
    for (int d = 0; d < domainCount; ++d) {
        // The running number makes each domain distinct although the words repeat: d = 0 gives
        // mail001.example and d = 8 gives mail009.example.
        domains.append(QStringLiteral("%1%2.example")
                           .arg(QLatin1String(domainWords[d % std::size(domainWords)]))
                           .arg(d + 1, 3, 10, QLatin1Char('0')));
    }
    m_recipients.reserve(recipientCount);
    for (int r = 0; r < recipientCount; ++r) {
        SandboxEventRecipient recipient;
        recipient.id = 500001 + r;
        recipient.firstName = QLatin1String(firstNames[dice.below(std::size(firstNames))]);
        recipient.lastName = QLatin1String(lastNames[dice.below(std::size(lastNames))]);
        recipient.city = QLatin1String(cities[dice.below(std::size(cities))]);
        // A few domains are popular, the rest share the long tail.
        const qsizetype domain = dice.chance(40) ? dice.below(8) : dice.below(domainCount);
        // The number r + 1 keeps addresses unique when two recipients draw the same names. The
        // first eight domains receive about 41.5 percent of the addresses: 40 from the popular
        // branch, plus 8 in 320 of the other 60.
        recipient.email = QStringLiteral("%1.%2%3@%4")
                              .arg(recipient.firstName.toLower(), recipient.lastName.toLower())
                              .arg(r + 1)
                              .arg(domains[domain]);
        // The size before the push is the position the recipient is about to take, so the insert
        // has to come first.
        m_recipientIndex.insert(recipient.id, m_recipients.size());
        m_recipients.push_back(recipient);
    }

    // Without users, sender 1 stands in, so the draw below always has a list entry to pick.
    const QList<qint32> senders = users.isEmpty() ? QList<qint32>{1} : users;
    qint32 deploymentId = 7001;
    for (const auto &[creativeId, creativeName] : creatives) {
        for (int k = 0; k < deploymentsPerCreative; ++k) {
            SandboxEventDeployment deployment;
            deployment.id = deploymentId++;
            deployment.creativeId = creativeId;
            deployment.userId = senders[dice.below(quint32(senders.size()))];
            deployment.listId = 1;
            deployment.name = QStringLiteral("%1 #%2").arg(creativeName).arg(k + 1);
            // The draw gives 0 to 84959, so the age runs from 1440 to 86399 minutes: at least one
            // day and just under sixty. The one-day minimum also keeps finished, at most 3599
            // seconds after the start, before the anchor.
            const qint64 ageMinutes = qint64(dice.below(historyDays * 24 * 60 - 24 * 60)) + 24 * 60;
            deployment.created = anchor.addSecs(-ageMinutes * 60 - 3600);
            deployment.started = anchor.addSecs(-ageMinutes * 60);
            deployment.finished = deployment.started.addSecs(600 + dice.below(3000));
            m_deploymentIndex.insert(deployment.id, m_deployments.size());
            m_deployments.push_back(deployment);

            const qint64 started = anchor.toSecsSinceEpoch() - ageMinutes * 60;
            const qint64 end = anchor.toSecsSinceEpoch();
            // Recipients are taken in steps of 7 from a random start, wrapping at the end. The 240
            // steps span less than 2400 places, so no recipient occurs twice in a deployment and
            // each message key stays unique. Raising messagesPerDeployment above recipientCount
            // would break that.
            const quint32 first = dice.below(recipientCount);
            for (int m = 0; m < messagesPerDeployment; ++m) {
                const SandboxEventRecipient &recipient =
                    m_recipients[(first + quint32(m) * 7) % recipientCount];
                SandboxMessage message;
                message.deploymentId = deployment.id;
                message.recipientId = recipient.id;
                message.creativeId = creativeId;
                message.senderId = deployment.userId;
                message.listId = deployment.listId;
                message.messageId = QStringLiteral("%1.%2.%3")
                                        .arg(deployment.id)
                                        .arg(recipient.id)
                                        .arg(dice.below(1u << 30), 8, 16, QLatin1Char('0'));
                // Four messages share each second, so message 239 is submitted 59 seconds after
                // the start.
                qint64 t = started + m / 4;
                // Each delay counts from the previous event, not from the start, so times never
                // run backwards. Anything that would fall past the anchor is set to the anchor: an
                // open drawn three days after a send made yesterday lands exactly there, as do the
                // events after it.
                auto log = [&](qint32 actionId, qint64 after, double value = 0) {
                    t = std::min(end, t + after);
                    message.events.push_back({actionId, QDateTime::fromSecsSinceEpoch(t), value});
                };
                log(ReportAction::Submitted, 0);
                log(ReportAction::Sent, 1 + dice.below(30));
                if (dice.chance(7)) {
                    // Of ten values, 0 to 4 are hard bounces, 5 to 8 soft and 9 spam.
                    const quint32 kind = dice.below(10);
                    log(kind < 5   ? ReportAction::HardBounce
                        : kind < 9 ? ReportAction::SoftBounce
                                   : ReportAction::SpamBounce,
                        5 + dice.below(300));
                    // The general bounce is logged beside the specific one at the same time, so a
                    // report can count either without adding up the kinds.
                    message.events.push_back({ReportAction::AnyBounce, message.events.back().time, 0});
                    if (dice.chance(50))
                        message.events.push_back(
                            {ReportAction::Undeliverable, message.events.back().time, 0});
                } else {
                    // Each step depends on the one before: of 240 messages about 223 are
                    // delivered, 100 opened, 40 clicked and 6 lead to a purchase. An unsubscribe
                    // needs an open but no click, and a complaint needs only the delivery.
                    log(ReportAction::Delivered, 1 + dice.below(60));
                    if (dice.chance(45)) {
                        log(ReportAction::Opened, 60 + dice.below(3 * 24 * 3600));
                        if (dice.chance(40)) {
                            log(ReportAction::AnyClick, 5 + dice.below(600));
                            // The zero delay gives the particular link the same time as the
                            // general click; the draw chooses between the creative's two links.
                            log(1000 + creativeId * 10 + 1 + qint32(dice.below(2)), 0);
                            if (dice.chance(15))
                                log(ReportAction::Purchase, 60 + dice.below(3600), 5 + dice.below(200));
                        }
                        if (dice.chance(6))
                            log(ReportAction::AnyUnsubscribe, 10 + dice.below(3600));
                    }
                    if (dice.chance(1))
                        log(ReportAction::Complaint, 60 + dice.below(24 * 3600));
                }
                m_messageIndex.insert(messageKey(message.deploymentId, message.recipientId),
                                      m_messages.size());
                m_messages.push_back(std::move(message));
            }
        }
    }
}

QStringList SandboxEventStore::domains() const
{
    QStringList out;
    // The set only answers whether a domain was seen. The list carries the order, which a QSet
    // would not keep.
    QSet<QString> seen;
    for (const SandboxEventRecipient &recipient : m_recipients) {
        const QString domain = recipient.domain();
        if (!seen.contains(domain)) {
            seen.insert(domain);
            out.append(domain);
        }
    }
    return out;
}

// A creative without links of its own still gets the system's actions.
QList<SandboxReportAction> SandboxEventStore::actionsOf(qint32 creativeId) const
{
    QList<SandboxReportAction> out;
    for (const SandboxReportAction &action : m_actions) {
        if (action.creativeId == 0 || action.creativeId == creativeId)
            out.append(action);
    }
    return out;
}

// Returns null for an unknown ID. The pointer refers into the store and lasts only until the next
// generate.
const SandboxReportAction *SandboxEventStore::action(qint32 id) const
{
    const auto it = m_actionIndex.constFind(id);
    return it == m_actionIndex.cend() ? nullptr : &m_actions[*it];
}

const SandboxEventDeployment *SandboxEventStore::deployment(qint32 id) const
{
    const auto it = m_deploymentIndex.constFind(id);
    return it == m_deploymentIndex.cend() ? nullptr : &m_deployments[size_t(*it)];
}

const SandboxEventRecipient *SandboxEventStore::recipient(qint32 id) const
{
    const auto it = m_recipientIndex.constFind(id);
    return it == m_recipientIndex.cend() ? nullptr : &m_recipients[size_t(*it)];
}

// Null also when both IDs exist but the recipient was not part of that deployment.
const SandboxMessage *SandboxEventStore::message(qint32 deploymentId, qint32 recipientId) const
{
    const auto it = m_messageIndex.constFind(messageKey(deploymentId, recipientId));
    return it == m_messageIndex.cend() ? nullptr : &m_messages[size_t(*it)];
}

SandboxEventStore &reportEvents(SandboxState &state)
{
    // Later changes to the state's creatives or users do not reach the history while a store is
    // set; it is generated again only once eventStore is empty.
    if (!state.eventStore) {
        QList<QPair<qint32, QString>> creatives;
        for (const auto &creative : state.queryCreatives) {
            if (creative)
                creatives.append({creative->ID, creative->Name});
        }
        QList<qint32> users;
        for (const SandboxUser &user : state.users)
            users.append(user.id());
        auto store = std::make_shared<SandboxEventStore>();
        const QDateTime now = QDateTime::currentDateTime();
        // Milliseconds are cut off because message times are built from whole seconds. With an
        // anchor at .700, a deployment would start at .700 but its first message would be
        // submitted at .000, before the start.
        store->generate(creatives, users, now.addMSecs(-now.time().msec()));
        state.eventStore = store;
    }
    return *state.eventStore;
}

bool inReportRange(const QVRDateRange &range, const QDateTime &t, const QDateTime &now)
{
    const QDate today = now.date();
    QDate from;
    switch (range.RangeType) {
    case QVRDateRangeType::QVDT_WEEKTODATE:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Thursday goes back three days and
        // a Sunday six.
        from = today.addDays(1 - today.dayOfWeek());
        break;
    case QVRDateRangeType::QVDT_MONTHTODATE:
        from = QDate(today.year(), today.month(), 1);
        break;
    case QVRDateRangeType::QVDT_YEARTODATE:
        from = QDate(today.year(), 1, 1);
        break;
    case QVRDateRangeType::QVDT_TODAY:
        from = today;
        break;
    case QVRDateRangeType::QVDT_BETWEEN:
        return t >= range.Date1 && t <= range.Date2;
    // Before and after both compare with Date1 alone and leave out the boundary itself; neither
    // looks at now.
    case QVRDateRangeType::QVDT_BEFORE:
        return t < range.Date1;
    case QVRDateRangeType::QVDT_AFTER:
        return t > range.Date1;
    default:
        return true;
    }
    // Only the to-date kinds get here, each with from set; the others have already returned.
    // Midnight is in local time, and both ends are included.
    return t >= QDateTime(from, QTime(0, 0)) && t <= now;
}

} // namespace qv::sandbox
