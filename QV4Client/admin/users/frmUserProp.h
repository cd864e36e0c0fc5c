#pragma once

#include "admin/model/UserManager.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TXPButton;

// One user: for a new user a two-page wizard (details, then logins), for an existing one details and
// logins together. It works on the caller's manager.
class TfrmUserProp : public QDialog
{
    Q_OBJECT
public:
    // Fills the time zones, locales and languages from the server.
    explicit TfrmUserProp(QWidget *parent = nullptr);
    ~TfrmUserProp() override;

    void InitNew(TUserManager *manager, TGroup *group);
    void InitEdit(TUserManager *manager, TUser *user, bool readOnly);
    // The user edited or, in the wizard, the one created (null until "Next >" succeeded).
    TUser *User = nullptr;

    QTabWidget *PC = nullptr;
    QWidget *PropSheet = nullptr;
    QWidget *LoginsSheet = nullptr;
    QWidget *AdvSheet = nullptr;
    QLineEdit *FirstNameEdit = nullptr, *LastNameEdit = nullptr, *TitleEdit = nullptr, *EmailEdit = nullptr,
              *PhoneEdit = nullptr, *ZipEdit = nullptr, *ZQLoginEdit = nullptr;
    QComboBox *TimeOffsetCB = nullptr, *StartupModuleCB = nullptr, *cmRegion = nullptr,
              *ddlTranslation = nullptr;
    QTreeWidget *LoginLV = nullptr;
    TXPButton *AddLoginBtn = nullptr, *EditLoginBtn = nullptr, *DeleteLoginBtn = nullptr;
    QCheckBox *cbShowPeers = nullptr;
    TXPButton *OKBtn = nullptr, *CancelBtn = nullptr, *BackBtn = nullptr;

    void setVisible(bool visible) override;
    // Escape and the close box ask before typed work is thrown away.
    void reject() override;

public Q_SLOTS:
    void OKBtnClick();
    void BackBtnClick();
    void CancelBtnClick();
    void AddLoginBtn_Click();
    void EditLoginBtn_Click();
    void DeleteLoginBtn_Click();

private:
    void InitModules(TEntity *entity);
    void LoadLogins();
    void SetReadOnly();
    void showPages(bool details, bool logins);
    void writeLoginRow(QTreeWidgetItem *row, const TLogin *login);
    TLogin *selectedLogin() const;
    // Shows the login dialog until it is cancelled or the call succeeds; a fault of the call is shown and
    // the dialog comes back with what was typed.
    void runLoginDialog(TLogin *login);
    void updateAdvancedPage();

    TUserManager *m_manager = nullptr;
    TGroup *m_group = nullptr;
    bool m_newUser = false;
    bool m_readOnly = false;
    QString m_title;
    QVWebServices::ArrayOfQVTimeZoneInfo m_timeZones;
    QVWebServices::ArrayOfQVTranslation m_translations;
    QList<std::shared_ptr<TUMResource>> m_modules;
    bool m_dirty = false;
};

extern QPointer<TfrmUserProp> frmUserProp;
