#pragma once

#include "admin/model/UserManager.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;
class TfrmPermissionsEditor;

// The user administration module: the group tree on the left, the users of the selected group on
// the right. Every rule about who may change what is checked here before any service call.
class TfrmUserMan : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmUserMan(QWidget *parent = nullptr);
    ~TfrmUserMan() override;

    // Loads the tree with the token (the main window calls it once the window is shown).
    void Init(const QString &token);

    QTreeWidget *tvGroups = nullptr;
    QTreeWidget *lvUsers = nullptr;
    TXPButton *btnAddGroup = nullptr, *btnEditGroup = nullptr, *btnDeleteGroup = nullptr;
    TXPButton *btnAddUser = nullptr, *btnEditUser = nullptr, *btnDeleteUser = nullptr;
    TXPButton *btnEditPermissions = nullptr;
    QMenu *UserDragMenu = nullptr;
    QAction *UserDragMenuCopy1 = nullptr;
    QAction *UserDragMenuMove1 = nullptr;
    QMenu *UserMenu = nullptr;
    QAction *menuRemoveFromGroup = nullptr;
    QLabel *lblLogo = nullptr, *lblBanner = nullptr;

    std::unique_ptr<TUserManager> UserManager;
    TGroup *DropGroup = nullptr;

    // The group of a tree node; null for the all-users node.
    TGroup *groupOf(const QTreeWidgetItem *node) const;
    TUser *userOf(const QTreeWidgetItem *row) const;
    QTreeWidgetItem *nodeOf(const TGroup *group) const;
    // The group of the selected node; null for none or the all-users node.
    TGroup *shownGroup() const;
    QList<TUser *> GetSelectedUsers() const;

    // Drag and drop onto the tree: what is dragged is in the mime data (users from the list, or the
    // selected group of the tree).
    bool tvGroupsDragOver(const QMimeData *data, QTreeWidgetItem *target) const;
    void tvGroupsDragDrop(const QMimeData *data, QTreeWidgetItem *target, const QPoint &globalPos);
    static const QString UsersMimeType;
    static const QString GroupMimeType;

public Q_SLOTS:
    void FormShow();
    void tvGroupsChange();
    void lvUsersDblClick();
    void btnAddGroupClick();
    void btnEditGroupClick();
    void btnDeleteGroupClick();
    void btnAddUserClick();
    void btnEditUserClick();
    void btnDeleteUserClick();
    void UserDragMenuCopy1Click();
    void UserDragMenuMove1Click();
    void menuRemoveFromGroupClick();
    void btnEditPermissionsClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidgetItem *AddGroupNode(TGroup *group, TGroup *parent);
    void ListGroupUsers(TGroup *group);
    void addUserRow(TUser *user);
    void removeRowsOf(const QList<TUser *> &users);
    void writeUserRow(QTreeWidgetItem *row, const TUser *user);
    bool isAdmin() const;
    bool directlyInRoot(const TUser *user) const;
    // The copy and move checks: the first failing one shows its message.
    bool mayChangeGroupsOf(const QList<TUser *> &users, const QString &selfMessage,
                           const QString &rootMessage) const;

    QTreeWidgetItem *m_allUsers = nullptr;
    bool m_shownOnce = false;
};

extern QPointer<TfrmUserMan> frmUserMan;
