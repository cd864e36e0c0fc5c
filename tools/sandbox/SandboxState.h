#pragma once

#include "SandboxReplyTo.h"
#include "SandboxSummaryReports.h"
#include "SandboxUserAdmin.h"
#include "server/QVWebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv::sandbox {

namespace qvws = QVWebServices;

struct SandboxQueryResult;
class SandboxEventStore;
struct SandboxDeploymentStore;
struct SandboxClientAdmin;

// The path under which every service file is served (the console's base path ends with it).
inline QString sandboxServicePath()
{
    return QStringLiteral("/qvws/");
}

// One login of the client account (or the system administrator).
struct SandboxUser
{
    QString login;
    QString passwordHash; // HashText of the password; the clear text is never kept here
    bool sysAdmin = false;
    bool changePassword = false; // the next login must give a new password
    QList<qint32> moduleIds;     // the modules granted, by ID (the module ID is its type)
    std::shared_ptr<qvws::QVUser> info;
    // The creative builder's per-user data, by (category, name).
    QMap<QPair<QString, QString>, QByteArray> userData;

    qint32 id() const { return info->ID; }
};

struct SandboxSession
{
    QString token;
    qint32 userId = 0;
};

struct SandboxTranslation
{
    std::shared_ptr<qvws::QVTranslation> translation;
    qvws::ArrayOfQVTranslationPhrase phrases;
};

// A recipient's field values by field ID, as a small array sorted by field ID: an account of a
// million recipients carries a few values each, and a hash per recipient would cost several times more.
class SandboxValues
{
public:
    QString value(qint32 fieldId) const;
    bool contains(qint32 fieldId) const;
    // Changed only through SandboxState::setValue and removeValue, which keep the key indexes.
    void insert(qint32 fieldId, const QString &value);
    bool remove(qint32 fieldId);
    // Replaces every value; items must be sorted by field ID.
    void assign(std::vector<std::pair<qint32, QString>> &&items) { m_items = std::move(items); }
    const std::vector<std::pair<qint32, QString>> &items() const { return m_items; }

private:
    std::vector<std::pair<qint32, QString>> m_items;
};

// A recipient of the account; its field values belong to it, not to a list.
struct SandboxRecipient
{
    qint32 id = 0;
    bool prefersText = false;
    bool unsubscribed = false;
    bool rssOnly = false;
    QDateTime created;
    QDateTime modified;
    SandboxValues values;
};

// The recipients that hold each value of one field, found by the value trimmed and case-folded
// (the way keys are compared). Most values have one holder; the rest wait in m_more, so that the
// lowest recipient ID is always the one found.
class SandboxKeyIndex
{
public:
    static QString normalized(const QString &value) { return value.trimmed().toCaseFolded(); }
    qint32 find(const QString &value) const; // 0: nobody
    void insert(const QString &value, qint32 recipientId);
    // The holder of a normalized value, or 0 after recording recipientId as its holder; one probe
    // of the hash, for loading many rows.
    qint32 findOrInsert(const QString &normalizedValue, qint32 recipientId);
    void remove(const QString &value, qint32 recipientId);
    void reserve(qsizetype size) { m_first.reserve(size); }

private:
    QHash<QString, qint32> m_first;
    QMultiHash<QString, qint32> m_more;
};

// One row of a list: the recipient (or suppression entry) and the place at which it joined the
// list. Rows stay in the order they joined, which is also the order of the paging cursor: a page
// is found again after rows before it were added or removed, and a row added shows last.
struct SandboxRow
{
    qint32 seq = 0;
    qint32 id = 0;
};

struct SandboxList
{
    std::shared_ptr<qvws::QVList> list;
    QList<qint32> fieldIds;          // recipient lists: the list's fields, in order
    std::vector<SandboxRow> rows;    // ascending seq
    QHash<qint32, qint32> seqOf;     // recipient lists: the seq of each member by recipient ID
    QHash<qint32, QString> entries;  // suppression lists: address, domain or hash by entry ID
    QHash<QString, qint32> entryIds; // suppression lists: entry ID by the normalized value
    qint32 nextSeq = 1;

    bool isRecipientList() const { return list->ListType == qvws::QVListType::QVLT_RECIPIENT; }
    qint32 recordCount() const { return qint32(rows.size()); }

    // Appends the recipient unless it is on the list already; true when it was appended.
    bool addMember(qint32 recipientId);
    bool removeMember(qint32 recipientId);
    void clear();
    qint32 findEntry(const QString &value) const; // 0: not on the list
    void addEntry(qint32 entryId, const QString &value);
    void updateEntry(qint32 entryId, const QString &value);
    void removeEntry(qint32 entryId);

private:
    void removeRow(qint32 seq);
};

// How a list's generated rows are made: how many, the number of the first (so that two lists can
// have rows of their own) and, per field ID, a pool of texts that the rows take in turn.
struct SandboxGeneratedRows
{
    qint32 count = 0;
    qint32 start = 1;
    QHash<qint32, QStringList> pools;
};

struct SandboxLookupRow
{
    QString key;
    QStringList values; // one per column of the table, in the table's order
};

struct SandboxLookupTable
{
    qint32 creativeId = 0;
    std::shared_ptr<qvws::QVLookupTable> table;
    std::vector<SandboxLookupRow> rows; // as imported; a row's key is unique, compared as keys are
};

// One session's list import: the chunks uploaded and not yet imported, and what InitializeListImport
// prepared. Chunks are counted from 1 in each session.
struct SandboxImportRun
{
    QList<QByteArray> pending;
    bool initialized = false;
    qint32 listId = 0;
    QList<qint32> fieldOrder;
    bool unicode = false;
    int chunksUploaded = 0;
    int chunksImported = 0;
};

// Test-only controls of the list import (in the library API only; nothing on the wire sets them).
struct SandboxImportControl
{
    enum class Misbehaviour
    {
        None,
        Fault, // answer with a SOAP fault
        Drop,  // close the connection without an answer
        Stall  // answer nothing for stallMs, then a fault
    };
    // The call of chunk failChunk (from 1) that misbehaves: "UploadData", "InsertListData" or
    // "InsertTableData"; a misbehaving call changes nothing.
    QString failOperation = QStringLiteral("UploadData");
    int failChunk = 0;
    Misbehaviour failHow = Misbehaviour::None;
    int stallMs = 60000;
    // Every chunk's answer comes this much later, the work itself done at once (for measuring).
    int uploadDelayMs = 0;
    int importDelayMs = 0;
};

// Import sources and FTP drop folders with their categories; a fresh state holds the sample sources and
// deployments that the constructor seeds (a drop folder names deployments by ID only).
struct SandboxDropFolderData
{
    SandboxDropFolderData();

    QMap<qint32, std::shared_ptr<qvws::QVListImportSource>> importSources;
    qvws::ArrayOfQVDropFolderCategory categories; // in the order they were made
    QMap<qint32, std::shared_ptr<qvws::QVListImportDropFolder>> folders;
    // The deployments a drop folder may feed, by ID, with the creative each sends.
    QMap<qint32, QString> deploymentCreatives;
    qint32 nextSourceId = 1;
    qint32 nextCategoryId = 1;
    qint32 nextFolderId = 1;
};

// A deployment being set up by the send wizard: what CreateDeployment, UpdateDeployment,
// SetDeploymentVariables and the calls of the wizard's last page stored. Only a deployment in
// QVDS_SETUP may still be changed; finalizing moves it to QVDS_QUEUED or QVDS_SCHEDULED.
struct SandboxDeployment
{
    qint32 id = 0;
    qint32 creativeId = 0;
    qint32 userId = 0;
    QString name;
    qvws::QVDeploymentStatus status = qvws::QVDeploymentStatus::QVDS_SETUP;
    bool variablesSet = false; // SetDeploymentVariables has been called
    std::shared_ptr<qvws::QVTemplateValue> templateValue;
    QList<qint32> recipientLists;
    QList<qint32> attachments;
    qvws::ArrayOfQVVariableMap variableMappings;
    bool proof = false;
    QDateTime created;
    QDateTime modified;
    // Suppression and health threshold (SetDeploymentSuppression).
    bool suppressionSet = false;
    QList<qint32> suppressionLists;
    QList<qint32> suppressEvents;
    qint32 healthThreshold = 0;
    // Notifications (SetDeploymentNotify).
    bool notifySet = false;
    bool notifyComplete = false;
    QList<qint32> notifyEvents;
    QString notifyEmail;
    // Smart lists refreshed at the send (SetDeploymentSmartlistRefresh).
    std::optional<bool> smartlistRefresh;
    // The start of a scheduled send, as it came (SetDeploymentSchedule); invalid for none.
    QDateTime schedule;
    // Messages per interval in seconds (SetDeploymentThrottle); 0 for no limit.
    qint32 choke = 0;
    qint32 chokeInterval = 0;
    // Finalization: send now, or a recurrence until its end.
    bool finalized = false;
    bool sendNow = false;
    bool recurring = false;
    qvws::QVRecurringScheduleType frequency = qvws::QVRecurringScheduleType::QVRST_DAILY;
    QDateTime recurrenceEnd;
    // Changes after finalizing (SandboxDeploymentChanges.cpp).
    qint32 deliveryContextId = 0;
    qvws::QVDeploymentStatus pausedFrom =
        qvws::QVDeploymentStatus::QVDS_SETUP; // the status a resume restores
};

// What the send wizard reads and writes beside the lists and the creative builder's content: the
// creative categories and creatives it offers, combo values of variables, the client's attachments
// and the deployments. Variables and content items of a creative are the creative builder's own
// (SandboxState::creativeVariables and creativeTemplates), so both services show the same ones.
struct SandboxSendData
{
    // In the order the server answers: not every parent comes before its children.
    qvws::ArrayOfQVCreativeCategory categories; // without their creatives
    QMap<qint32, std::shared_ptr<qvws::QVCreative>> creatives;
    QHash<qint32, qvws::ArrayOfQVComboValue> comboValues; // by variable ID
    QMap<qint32, std::shared_ptr<qvws::QVSAMAttachment>> attachments;
    QHash<qint32, QByteArray> attachmentData; // by attachment ID
    QMap<qint32, SandboxDeployment> deployments;
    qint32 nextAttachmentId = 1;
    qint32 nextDeploymentId = 1;
};

// The message ID an attachment is downloaded by (the content address + "?" + it): random, so that
// one attachment's address tells nothing of another's.
QString newAttachmentMessageId();

// Whether a list field of the type may fill a variable of the type: an address variable takes an
// e-mail field, a date variable a date field, a numeric one a numeric or decimal field, any other
// variable any field but a preference.
bool fieldFitsVariable(qvws::QVFieldType field, qvws::QVVariableType variable);

// Everything the sandbox knows, in memory only. The dispatcher holds mutex for the whole of each
// call, so handlers read and change the members freely.
class SandboxState
{
public:
    mutable std::mutex mutex;

    std::shared_ptr<qvws::QVSkinInfo> skin;
    std::shared_ptr<qvws::QVClient> client;
    std::shared_ptr<qvws::QVClientSetPasswordPolicy> clientSetPolicy;
    QString clientLogoFile; // the file of files served as the client's logo
    qvws::ArrayOfQVCategory moduleCategories;
    qvws::ArrayOfQVModule modules;
    qvws::ArrayOfQVTimeZoneInfo timeZones;
    QList<SandboxTranslation> translations;
    QList<SandboxUser> users;
    QHash<QString, SandboxSession> sessions; // by token

    QMap<qint32, std::shared_ptr<qvws::QVField>> fields;
    // In the order they were made, so a parent always comes before its children; changed only
    // through addListCategory and removeListCategory, which keep the index by ID.
    qvws::ArrayOfQVCategory listCategories;
    QMap<qint32, SandboxList> lists;
    // Recipient n is recipients[n - 1]: the account never forgets a recipient, and a deque keeps
    // references to them valid while others are added.
    std::deque<SandboxRecipient> recipients;
    QMap<qint32, SandboxLookupTable> lookupTables;
    // The one value of each field stored once per list, by list and field.
    QHash<qint32, QHash<qint32, QString>> listFieldValues;

    // The skin folder's files by name, read once at start.
    QHash<QString, QByteArray> files;
    // What the client publishes under its content address (pages, images), by the path below it
    // ("images/5/logo.png"); the content editor loads such pages by address.
    QHash<QString, QByteArray> contentFiles;
    // The text encodings the creative builder offers.
    qvws::ArrayOfQVEncodingInfo encodings;

    // List queries: the preferences offered (a recipient's answers: 0 false, 1 true, 2 not set, by
    // recipient and preference; the sandbox fills in a fixed answer for the rest), the creatives and
    // actions offered to event conditions, and each session's last result, by token.
    qvws::ArrayOfMHPreference preferences;
    QHash<qint32, QHash<qint32, qint32>> preferenceValues;
    qvws::ArrayOfQVQCreative queryCreatives;
    qvws::ArrayOfQVQEvent queryEvents;
    // The categories of those creatives, in the data's order, without their creatives (each
    // creative names its category); a nested category's name is its path, "\" between the levels.
    qvws::ArrayOfQVRCreativeCategory creativeCategories;
    QHash<QString, std::shared_ptr<SandboxQueryResult>> queryResults;
    // For tests and trying the busy window: how long each query takes, and the sessions whose running
    // query was cancelled.
    int queryDelayMs = 0;
    QSet<QString> cancelledQueries;
    QSet<QString> runningQueries; // the sessions whose query is in its delay right now

    // List imports by token, the test controls, and the import calls in the order they arrived
    // ("UploadData 2", "InitializeListImport", "InsertListData 2", "FinalizeListImport", ...).
    QHash<QString, SandboxImportRun> imports;
    SandboxImportControl importControl;
    QStringList importCalls;

    // For tests and benchmarks only: how long each page of the CSV result operations takes to answer
    // (the state stays free meanwhile, so pages asked on two connections wait side by side).
    int csvPageDelayMs = 0;

    // Import sources and drop folders.
    SandboxDropFolderData dropFolders;

    // The send wizard's creatives, attachments and deployments.
    SandboxSendData sending;
    std::shared_ptr<SandboxDeploymentStore> deploymentStore; // SandboxDeployments.h
    std::shared_ptr<SandboxClientAdmin> clientAdmin;         // SandboxClientAdmin.cpp
    bool manyDemoClients = false; // the client administration's demo grows to 100 clients in 10 sets
    SandboxReplyToData replyTo;
    SandboxSummaryData summaryReports;
    SandboxUserAdminData userAdmin;

    // For tests and benchmarks: every SOAP answer comes this much later (the state stays free
    // meanwhile), and how many calls each operation got, by operation name.
    int callDelayMs = 0;
    QHash<QString, int> callCounts;
    // For tests: how many of the next finalize calls (either kind) fail with a fault, the deployment
    // left as it was.
    int failFinalizeCalls = 0;

    // A recipient's e-mail health on the deployment's scale (-20 to 30). The sandbox records no
    // deliveries, so health is worked out from the recipient's own record alone; see the definition.
    static qint32 emailHealth(const SandboxRecipient &recipient);
    // The send wizard's part of the demo data (member "sending"), read after the creatives of the list
    // query, whose IDs, names and categories it keeps; SandboxDataError when it cannot be used.
    void loadSendingData(const QJsonValue &sending);

    // Reads the demo data (JSON, see demo.json); SandboxDataError when it cannot be used. The
    // client's content address is made from origin ("http://127.0.0.1:<port>").
    void loadDemoData(const QByteArray &json, const QString &origin);
    // Reads every file of the folder into files; false when the folder cannot be read.
    bool loadSkinFiles(const QString &folder);
    // What GET serves at path (decoded, without the query): the skin's files under the service
    // path + SkinDir + "/", the client's logo at its content address + "images/" + Icon, and the
    // client's content files below its content address.
    // fileName, when given, receives the name the file is served under.
    std::optional<QByteArray> fileAt(const QString &path, QString *fileName = nullptr) const;

    SandboxUser *userByLogin(const QString &login);
    SandboxUser *userById(qint32 id);
    SandboxSession *session(const QString &token);
    // A new session of the user and its token.
    QString openSession(qint32 userId);
    // Ends every session of the user; returns how many there were.
    int closeSessions(qint32 userId);
    bool hasSession(qint32 userId) const;

    // New identifiers, one sequence per kind.
    qint32 newListCategoryId() { return m_nextListCategoryId++; }
    qint32 newListId() { return m_nextListId++; }
    qint32 newFieldId() { return m_nextFieldId++; }
    qint32 newEntryId() { return m_nextEntryId++; }
    qint32 newLookupTableId() { return m_nextLookupTableId++; }
    qint32 newLookupColumnId() { return m_nextLookupColumnId++; }

    // Lookups that answer a fault (resource not found) when nothing has the ID.
    SandboxList &listById(qint32 id);
    std::shared_ptr<qvws::QVCategory> listCategoryById(qint32 id);
    std::shared_ptr<qvws::QVField> fieldById(qint32 id);
    SandboxRecipient &recipientById(qint32 id);
    SandboxRecipient *findRecipient(qint32 id);
    const SandboxRecipient *findRecipient(qint32 id) const;
    // A new recipient without values, created now (or when the data was loaded).
    SandboxRecipient &newRecipient();

    void addListCategory(const std::shared_ptr<qvws::QVCategory> &category);
    void removeListCategory(qint32 id);
    bool hasListCategory(qint32 id) const { return m_categoryIndex.contains(id); }

    // Writes a recipient's value of a field, keeping the key index of the field.
    void setValue(SandboxRecipient &recipient, qint32 fieldId, const QString &value);
    void removeValue(SandboxRecipient &recipient, qint32 fieldId);
    // The recipient (lowest ID) whose value of the field equals value, trimmed and without regard
    // to case; nullptr when none. The field's index is built on its first use.
    SandboxRecipient *findByValue(qint32 fieldId, const QString &value);

    // The one field of every suppression list of the type ("Email Address", "Domain" or "MD5 Hash"),
    // which is also its key; not an account field, so GetFields leaves it out.
    std::shared_ptr<qvws::QVField> suppressionField(qvws::QVListType type) const;
    // An account field or a suppression list's field; null when nothing has the ID.
    std::shared_ptr<qvws::QVField> findField(qint32 id) const;
    // The IDs of the list's fields in order: a recipient list's own, a suppression list's one.
    QList<qint32> listFieldIds(const SandboxList &list) const;

    // A copy of the list as the contract shows it, with its record count.
    std::shared_ptr<qvws::QVList> listInfo(const SandboxList &list) const;
    std::shared_ptr<qvws::QVList> listInfo(qint32 id);
    // The list's fields as QVListField, in order, with the primary key marked.
    qvws::ArrayOfQVListField listFields(const SandboxList &list) const;
    // One row: a recipient list's row carries the values of fieldIds in that order; a suppression
    // list's row carries its one value.
    std::shared_ptr<qvws::QVRecipientRecord> recipientRecord(const SandboxRecipient &recipient,
                                                             const QList<qint32> &fieldIds) const;
    std::shared_ptr<qvws::QVRecipientRecord> entryRecord(qint32 entryId, const QString &value) const;

    // Puts a recipient with these values (by field ID) on a recipient list and returns its ID. The
    // list's primary key finds a recipient the account already has, whose values and flags are
    // then updated; a missing key value is a fault.
    qint32 addRecipient(SandboxList &list, const QHash<qint32, QString> &values, bool prefersText,
                        bool unsubscribed);
    // The category's name after its ancestors' names, "\" between the levels.
    QString listCategoryPath(const qvws::QVCategory &category) const;

private:
    void loadLists(const QJsonValue &lists);
    void loadGenerated(const QJsonValue &rule);
    void loadLookupTables(const QJsonValue &tables);
    void generateRecords(SandboxList &list, const SandboxGeneratedRows &rule);

    QHash<qint32, std::shared_ptr<qvws::QVCategory>> m_categoryIndex;
    QMap<qvws::QVListType, std::shared_ptr<qvws::QVField>> m_suppressionFields;
    QHash<qint32, SandboxKeyIndex> m_keyIndexes; // by field ID
    bool m_loading = false;                      // rows made while the data loads are dated with m_loadedAt
    qint32 m_nextListCategoryId = 1;
    qint32 m_nextListId = 1;
    qint32 m_nextFieldId = 1;
    qint32 m_nextEntryId = 1;
    qint32 m_nextLookupTableId = 1;
    qint32 m_nextLookupColumnId = 1;
    QDateTime m_loadedAt;

public:
    // The creative builder's variables, actions and content items by creative, and each action's
    // addresses (those the server maps to it by itself carry AutoMap). Identifiers count from 1.
    QMap<qint32, qvws::ArrayOfQVVariable> creativeVariables;
    QMap<qint32, qvws::ArrayOfQVEvent> creativeEvents;
    QMap<qint32, qvws::ArrayOfQVTemplate> creativeTemplates;
    QHash<qint32, qvws::ArrayOfQVURL> eventUrls;
    qint32 nextVariableId = 1;
    qint32 nextEventId = 1;

    // Each content item's text as the server read it, the files stored with each creative, and the
    // unique messages that logged each action (what the click summary counts).
    struct CreativeFile
    {
        QString name;
        QByteArray data;
        QDateTime created;
        QDateTime modified;
    };
    QHash<qint32, QString> templateContents;
    QMap<qint32, QList<CreativeFile>> creativeFiles;
    QHash<qint32, qint32> uniqueMessagesByEvent;
    qint32 nextTemplateId = 1;

    // The demo deployments' history the reports read (SandboxEvents.h), made on first use.
    std::shared_ptr<SandboxEventStore> eventStore;
};

} // namespace qv::sandbox
