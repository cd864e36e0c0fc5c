#pragma once

#include "server/QVWebServices.h"

#include <QHash>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmClientLogin;
}

class QTreeWidgetItem;

// Log in as a client user (module type 18): a system administrator picks a client of a client set,
// one of its user groups and a user of that group; Login has the server issue a session for that
// user and starts a second console that works with it, while this one stays logged in as before.
class TfrmClientLogin : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmClientLogin(QWidget *parent = nullptr);
    ~TfrmClientLogin() override;

    // Keeps the administrator's token and loads the client tree.
    void Init(const QString &token);

    // The current choices; an error with the translated "no ... selected." when there is none.
    std::shared_ptr<QVWebServices::QVClient> GetSelectedClient() const;
    std::shared_ptr<QVWebServices::QVGroup> GetSelectedGroup() const;
    std::shared_ptr<QVWebServices::QVUser> GetSelectedUser() const;

public Q_SLOTS:
    void tvClientsChange();
    void tvGroupsChange();
    void lvUsersSelectItem();
    void btnLoginClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void SetSkin();
    void LoadClients();
    void LoadGroups();
    void LoadUsers();
    void clearGroups();
    void clearUsers();
    void addGroupNode(QTreeWidgetItem *parent, const QVWebServices::QVNestedGroup &entry,
                      const QVWebServices::ArrayOfQVGroup &groups);

    std::unique_ptr<Ui::TfrmClientLogin> ui;
    QString Token;
    std::shared_ptr<QVWebServices::QVClientManagerSoap> ClientManagerProxy;
    std::shared_ptr<QVWebServices::QVUserManagerSoap> UserManagerProxy;
    std::shared_ptr<QVWebServices::QVAuthenticateSoap> AuthenticateProxy;
    std::shared_ptr<QVWebServices::QVClient> SelectedClient;
    std::shared_ptr<QVWebServices::QVGroup> SelectedGroup;
    std::shared_ptr<QVWebServices::QVUser> SelectedUser;
    // The records the nodes and items carry; emptying a tree or the list drops its records.
    QHash<const QTreeWidgetItem *, std::shared_ptr<QVWebServices::QVClientSet>> m_setOf;
    QHash<const QTreeWidgetItem *, std::shared_ptr<QVWebServices::QVClient>> m_clientOf;
    QHash<const QTreeWidgetItem *, std::shared_ptr<QVWebServices::QVGroup>> m_groupOf;
    QHash<const QTreeWidgetItem *, std::shared_ptr<QVWebServices::QVUser>> m_userOf;
    bool m_shown = false;
};
