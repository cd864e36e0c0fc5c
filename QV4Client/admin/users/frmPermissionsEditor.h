#pragma once

#include "admin/model/UserManager.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QHeaderView;
class QTreeWidget;
class QTreeWidgetItem;
class EntityGrid;
class EntityTreeModel;
class TXPButton;

// Permissions of every group and user on one resource at a time. It reads the tree afresh with a
// manager of its own; changes are sent at Done, on choosing another kind, or on agreeing to save
// when it closes.
class TfrmPermissionsEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPermissionsEditor(QWidget *parent = nullptr);
    ~TfrmPermissionsEditor() override;

    // Loads everything for the first kind; a server fault is shown and the window then asks to close.
    void Init(const QString &token);
    void InitBasic(const QString &token, int resourceTypesIndex);

    QComboBox *cbResourceTypes = nullptr;
    QTreeWidget *tvResources = nullptr;
    EntityGrid *tvEntities = nullptr;
    QHeaderView *TreeHeaderControl = nullptr;
    TXPButton *btnDone = nullptr;
    TXPButton *btnCancel = nullptr;

    TUserManager &userManager() { return *m_manager; }
    qsizetype CurrentResourceIndex = -1;
    qint32 CurrentModuleID = -1;
    bool NoSaveQuestion = false;
    static constexpr int FixedSections = 1;
    TUMCategories Categories;
    TPermissionTypes PermissionTypes;

    // The kind of resource of a position in the kind list.
    static QVWebServices::QVResourceType kindOfIndex(int index, const char *where);

    void done(int result) override;
    void reject() override;

public Q_SLOTS:
    void btnDoneClick();
    void btnCancelClick();
    void cbResourceTypesSelect();
    void tvResourcesChange();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildResourceTree();
    void UpdateCurrentResource();
    void RebuildHeader();
    void RecalculateColumns();
    void cellClicked(const QModelIndex &cell);
    // The question of the close box; true when the window may close.
    bool closeQuery();

    std::unique_ptr<TUserManager> m_manager;
    EntityTreeModel *m_grid = nullptr;
    QList<qsizetype> m_shownTypes; // permission index of each permission column
    bool m_closeRequested = false;
};

extern QPointer<TfrmPermissionsEditor> frmPermissionsEditor;
