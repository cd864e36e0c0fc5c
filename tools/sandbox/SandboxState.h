#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace qv::sandbox {

namespace qvws = QVWebServices;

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

// A recipient of the account; its field values belong to it, not to a list.
struct SandboxRecipient
{
    qint32 id = 0;
    bool prefersText = false;
    bool unsubscribed = false;
    bool rssOnly = false;
    QDateTime created;
    QDateTime modified;
    QHash<qint32, QString> values; // by field ID
};

struct SandboxList
{
    std::shared_ptr<qvws::QVList> list;
    QList<qint32> fieldIds;        // recipient lists: the list's fields, in order
    QList<qint32> members;         // recipient lists: recipient IDs, ascending
    QMap<qint32, QString> entries; // suppression lists: address, domain or hash by entry ID

    bool isRecipientList() const { return list->ListType == qvws::QVListType::QVLT_RECIPIENT; }
    qint32 recordCount() const { return qint32(isRecipientList() ? members.size() : entries.size()); }
};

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
    qvws::ArrayOfQVCategory listCategories; // in the order they were made
    QMap<qint32, SandboxList> lists;
    QMap<qint32, SandboxRecipient> recipients;

    // The skin folder's files by name, read once at start.
    QHash<QString, QByteArray> files;

    // Reads the demo data (JSON, see demo.json); SandboxDataError when it cannot be used. The
    // client's content address is made from origin ("http://127.0.0.1:<port>").
    void loadDemoData(const QByteArray &json, const QString &origin);
    // Reads every file of the folder into files; false when the folder cannot be read.
    bool loadSkinFiles(const QString &folder);
    // What GET serves at path (decoded, without the query): the skin's files under the service
    // path + SkinDir + "/", and the client's logo at its content address + "images/" + Icon.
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
    qint32 newRecipientId() { return m_nextRecipientId++; }
    qint32 newEntryId() { return m_nextEntryId++; }

    // Lookups that answer a fault (resource not found) when nothing has the ID.
    SandboxList &listById(qint32 id);
    std::shared_ptr<qvws::QVCategory> listCategoryById(qint32 id);
    std::shared_ptr<qvws::QVField> fieldById(qint32 id);
    SandboxRecipient &recipientById(qint32 id);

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
    static void addMember(SandboxList &list, qint32 recipientId);
    // The category's name after its ancestors' names, "\" between the levels.
    QString listCategoryPath(const qvws::QVCategory &category) const;

private:
    void loadLists(const QJsonValue &lists);

    qint32 m_nextListCategoryId = 1;
    qint32 m_nextListId = 1;
    qint32 m_nextFieldId = 1;
    qint32 m_nextRecipientId = 1;
    qint32 m_nextEntryId = 1;
    QDateTime m_loadedAt;
};

} // namespace qv::sandbox
