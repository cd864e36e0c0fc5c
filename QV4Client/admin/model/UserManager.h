#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// The in-memory model of user administration: the group tree, its users and their logins, and the
// permissions of groups and users on one kind of resource at a time. Every change is one service
// call, and the model changes only once the call has returned, so a fault leaves it as it was.

namespace qvws = QVWebServices;

// Raised where the model finds a case its callers never produce (a consistency check).
class EUserManagerAssertion : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Permission flags as the server numbers them; the larger of two flags is the stronger.
enum : quint8
{
    PfNoAccess = 0,
    PfDeny = 1,
    PfAllow = 2,
    PfAllowAll = 3
};

// The transfer tables of inheritance, by own flag (rows) and inherited flag (columns).
quint8 permissionToSubGroups(quint8 own, quint8 inherited);
quint8 permissionToUsers(quint8 own, quint8 inherited);
quint8 permissionToParent(quint8 own, quint8 inherited);

struct TUMResource
{
    qint32 ID = 0;
    QString Name;
};

struct TUMCategory
{
    qint32 ID = 0;
    QString Name;
    QList<std::shared_ptr<TUMResource>> Resources; // server order
};
using TUMCategories = QList<std::shared_ptr<TUMCategory>>;

struct TPermissionType
{
    qint32 ID = 0;
    QString Name;
    qvws::QVResourceType ResourceType = qvws::QVResourceType::QVRT_LIST;
    qint32 Parameter = 0; // module permission types: the module's ID
};
using TPermissionTypes = QList<std::shared_ptr<TPermissionType>>;

class TEntity;

// One (entity, resource, permission type) cell. Cells live packed in one byte each inside their
// entity (a thousand entities over hundreds of resources make millions of them); this is a view.
class TPermission
{
public:
    TPermission(TEntity *entity, qsizetype cell) : m_entity(entity), m_cell(cell) {}
    quint8 Flag() const;
    quint8 InheritedFlag() const;
    bool Editable() const;
    void setFlag(quint8 flag);
    void setInheritedFlag(quint8 flag);
    void setEditable(bool editable);

    quint8 ToSubGroups() const { return permissionToSubGroups(Flag(), InheritedFlag()); }
    quint8 ToUsers() const { return permissionToUsers(Flag(), InheritedFlag()); }
    quint8 ToParent() const { return permissionToParent(Flag(), InheritedFlag()); }

private:
    TEntity *m_entity;
    qsizetype m_cell;
};

class TEntity
{
public:
    virtual ~TEntity() = default;
    qint32 ID = 0;

    virtual bool isGroup() const = 0;
    // Moves the entity's own flag of the permission to its next state; inheritance is not recomputed.
    virtual void CyclePermission(qsizetype resourceIndex, qsizetype permissionIndex) = 0;
    // The flag shown for the permission.
    virtual quint8 EffectiveFlag(const TPermission &permission) const = 0;

    // Permissions: resources x permission types, resource-major. Empty until loaded.
    bool hasPermissions() const { return !m_cells.empty(); }
    qsizetype permissionCount() const { return m_typeCount; }
    TPermission GetPermission(qsizetype resourceIndex, qsizetype permissionIndex)
    {
        return TPermission(this, resourceIndex * m_typeCount + permissionIndex);
    }

private:
    friend class TPermission;
    friend class TUserManager;
    // Bits 0-1 own flag, 2-3 inherited flag, 4 editable, 5-6 the server's flag, 7 the server held one.
    std::vector<quint8> m_cells;
    qsizetype m_typeCount = 0;
};

class TUser;

class TGroup : public TEntity
{
public:
    qint32 ParentID = 0;
    QString Name;
    QString Description;
    bool IsolateRecipients = false;
    bool ForceIsolateRecipients = false;
    QList<TGroup *> SubGroups; // not owning
    QList<TUser *> Users;      // not owning; a user of several groups is the same object in each

    bool isGroup() const override { return true; }
    void CyclePermission(qsizetype resourceIndex, qsizetype permissionIndex) override;
    quint8 EffectiveFlag(const TPermission &permission) const override;

    void AddUser(TUser *user) { Users.append(user); }
    void RemoveUser(TUser *user) { Users.removeOne(user); }
    void AddSubGroup(TGroup *group) { SubGroups.append(group); }
    void RemoveSubGroup(TGroup *group) { SubGroups.removeOne(group); }
};

struct TLogin
{
    qint32 ID = 0;
    QString Name;
    bool Expires = false;
    QDateTime Expiration; // meaningful only when Expires
    bool ChangePW = false;
};

class TUser : public TEntity
{
public:
    QString FirstName, LastName, Title, Email, Phone, Zip;
    qint32 TimeZoneID = 0;
    qint32 StartupModuleID = 0;
    QList<qint32> MemberOf;
    bool Admin = false;
    bool ShowPeers = false;
    QString UserCulture;
    qint32 TranslationID = 0;
    QString ZQLogin;
    QList<TLogin *> Logins; // not owning; filled by LoadLogins

    bool isGroup() const override { return false; }
    void CyclePermission(qsizetype resourceIndex, qsizetype permissionIndex) override;
    quint8 EffectiveFlag(const TPermission &permission) const override;

    QString displayName() const { return FirstName + QLatin1Char(' ') + LastName; }
};

// The fields of a user as the dialogs hand them over.
struct TUserDetails
{
    QString FirstName, LastName, Title, Email, Phone, Zip;
    QString UserCulture;
    qint32 TimeZoneID = 0;
    qint32 StartupModuleID = 0;
    bool ShowPeers = false;
    qint32 TranslationID = 0;
    QString ZQLogin;
};

class TUserManager
{
public:
    // The proxies are made for the session's base path now; an empty token is set before loading.
    explicit TUserManager(const QString &token = {});
    ~TUserManager();
    TUserManager(const TUserManager &) = delete;
    TUserManager &operator=(const TUserManager &) = delete;

    QString Token;
    QList<TGroup *> RootGroups; // server order
    TUser *CurrentUser = nullptr;
    qvws::ArrayOfQVGroupResourcePermissions ServerGroupPermissions;
    qvws::ArrayOfQVUserResourcePermissions ServerUserPermissions;

    // Every group, user and login the manager loaded or made (it owns them all).
    const std::vector<std::unique_ptr<TGroup>> &Groups() const { return m_groups; }
    const std::vector<std::unique_ptr<TUser>> &Users() const { return m_users; }
    qsizetype loginCount() const { return qsizetype(m_logins.size()); }

    // Parent-first walk: a group, then its users, then its sub-groups. Without start, every root group;
    // with one, its subtree only (parent is reported as its parent).
    using EntityVisitor = std::function<void(TEntity *entity, TGroup *parent)>;
    void ForEachEntity(const EntityVisitor &visit, TGroup *parent = nullptr, TEntity *start = nullptr) const;

    void LoadGroups();
    void LoadUsers();
    void LoadLogins(TUser *user);
    QList<std::shared_ptr<TUMResource>> GetGroupModules(const TGroup *group);
    QList<std::shared_ptr<TUMResource>> GetUserModules(const TUser *user);

    bool CurrentUserIsAdmin() const;
    bool IsRootGroup(const TGroup *group) const { return RootGroups.contains(const_cast<TGroup *>(group)); }
    bool IsUserInRootGroup(const TUser *user) const;
    // A root group, or a user directly in one.
    bool IsTopLevel(const TEntity *entity) const;
    TGroup *groupById(qint32 id) const; // first in Groups; null when none

    TGroup *CreateGroup(const QString &name, const QString &description, bool isolateRecipients,
                        TGroup *parent);
    void UpdateGroup(TGroup *group, const QString &name, const QString &description, bool isolateRecipients);
    void MoveGroup(TGroup *group, TGroup *oldParent, TGroup *newParent);
    void DeleteGroup(TGroup *group, TGroup *parent);
    TUser *CreateUser(const TUserDetails &details, TGroup *group);
    void UpdateUser(TUser *user, const TUserDetails &details);
    void DeleteUser(TUser *user);
    void AddUsersToGroup(TGroup *group, const QList<TUser *> &users);
    void RemoveUsersFromGroup(TGroup *group, const QList<TUser *> &users);
    void MoveUsers(TGroup *source, TGroup *target, const QList<TUser *> &users);
    // The password goes to the server as given and is kept nowhere.
    TLogin *CreateLogin(TUser *user, const QString &name, const QString &password, bool expires,
                        const QDateTime &expiration, bool changePassword);
    void UpdateLogin(TUser *user, TLogin *login, const QString &name, bool resetPassword,
                     const QString &password, bool expires, const QDateTime &expiration, bool changePassword);
    void DeleteLogin(TUser *user, TLogin *login);

    // ---- Permissions of one kind of resource ----
    TUMCategories GetResources(qvws::QVResourceType resourceType);
    TPermissionTypes LoadPermissions(const TUMCategories &categories, qvws::QVResourceType resourceType);
    void RecalculateInherited(qsizetype resourceIndex, qsizetype permissionIndex);
    void SavePermissions();
    // Which differences SavePermissions would send (it sends exactly these).
    void BuildPermissionChanges(qvws::ArrayOfQVGroupResourcePermissions &groups,
                                qvws::ArrayOfQVUserResourcePermissions &users) const;
    qsizetype resourceCount() const { return m_resourceIds.size(); }
    qsizetype permissionTypeCount() const { return m_typeIds.size(); }

    // For tests and benchmarks: the proxies the manager talks through.
    qvws::QVUserManagerSoap &userManagerService() { return *m_userService; }

private:
    TGroup *findGroupInTree(qint32 id) const;
    void markEditable(qvws::QVResourceType resourceType);
    quint8 propagate(TEntity *entity, quint8 incoming, qsizetype cell);
    void applyServerFlags(TEntity *entity, const qvws::ArrayOfQVResourcePermission &entries);
    void markServerFlags(TEntity *entity, const qvws::ArrayOfQVResourcePermission &entries);
    template <class Record> std::shared_ptr<Record> changesOf(TEntity *entity) const;

    std::vector<std::unique_ptr<TGroup>> m_groups;
    std::vector<std::unique_ptr<TUser>> m_users;
    std::vector<std::unique_ptr<TLogin>> m_logins;
    std::shared_ptr<qvws::QVUserManagerSoap> m_userService;
    std::shared_ptr<qvws::QVAuthenticateSoap> m_authService;
    std::shared_ptr<qvws::QVSendMessageSoap> m_sendService;
    // The loaded kind: resource IDs in resource-index order, and the index of each resource and type ID.
    QList<qint32> m_resourceIds;
    QList<qint32> m_typeIds;
    QMultiHash<qint32, qsizetype> m_resourceIndex;
    QHash<qint32, qsizetype> m_typeIndex;
};
