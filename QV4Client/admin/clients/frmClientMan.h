#pragma once

#include "admin/clients/ClientValues.h"

#include "server/QVWebServices.h"
#include "shell/ModuleLeave.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

namespace Ui {
class TfrmClientMan;
}

class QFrame;
class QTreeWidgetItem;

// The client manager (module type 16): client sets and their clients in a tree, the settings and
// password policy of the selected one in a value list, its KPL locations, the client's logo and the
// set's delivery contexts. Save and delete reach the server at once.
class TfrmClientMan : public QWidget, public ModuleLeaveGuard
{
    Q_OBJECT
public:
    explicit TfrmClientMan(QWidget *parent = nullptr);
    ~TfrmClientMan() override;

    // Tree item data: the role holding the image index (0 a record, 1 a placeholder).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    // Delivery-context grid, column 0: the check box drawn there (Qt::Checked or Qt::Unchecked), none
    // without the role.
    static constexpr int CheckBoxRole = Qt::UserRole + 2;

    const QVWebServices::ArrayOfQVClientSet &clientSets() const { return ClientSets; }
    const QList<qint32> &selectedDeliveryContexts() const { return SelectedDeliveryContexts; }
    const QByteArray &logoBytes() const { return LogoBytes; }
    const QString &logoFileName() const { return LogoFileName; }
    QTreeWidgetItem *lastNode() const { return LastNode; }

    // The value texts of the settings list, one per row (35 while a client is shown, else 34).
    QStringList settingRows() const;
    QString settingKey(int row) const;
    QString settingValue(int row) const;
    // The pick list of a row; empty for a text row.
    QStringList pickList(int row) const;
    // The KPL list's data rows.
    KplRows kplRows() const;

    // Checks or unchecks the shown client's delivery context at that index of its set.
    void ToggleDeliveryContext(int index);
    // The delivery-context grid's cell under the last left press, -1 when none.
    int downCol() const { return DownCol; }
    int downRow() const { return DownRow; }

    // The shown set or client differs from what was shown or last saved: values, KPL entries, logo or
    // checked delivery contexts.
    bool hasUnsavedEdits() const;
    // Asks before unsaved edits are thrown away with the window; true when it may go.
    bool mayLeaveModule() override;

public Q_SLOTS:
    void FormShow();
    void FormResize();
    void tvClientsGetSelectedIndex(QTreeWidgetItem *node);
    void veClientSettingsStringsChange();
    void btnLoadIconClick();
    void btnSaveIconClick();
    void btnClearIconClick();
    void btnSaveClick();
    void btnDeleteClick();
    void btnNewDCClick();
    void btnEditDCClick();
    void btnDeleteDCClick();
    void grdDeliveryContextsMouseDown(Qt::MouseButton button, const QPoint &pos);
    void grdDeliveryContextsMouseUp(Qt::MouseButton button, const QPoint &pos);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void SetSkin();
    void buildTree();
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text, int imageIndex);
    void showSet(QTreeWidgetItem *node);
    void showClient(QTreeWidgetItem *node);
    void showCommon(QTreeWidgetItem *node, const QVWebServices::QVClientSettings *settings);
    void fetchLogo(const QVWebServices::QVClient &client);
    void clearLogo();
    void setLogo(const QByteArray &bytes, const QString &fileName);

    void setSettingValue(int row, const QString &value);
    void setSettingKey(int row, const QString &key);
    void setRows(const QStringList &rows);
    void setPickList(int row, const QStringList &items);
    void addNotifyRow();
    void removeNotifyRow();
    void setKplRows(const KplRows &rows);
    void updateDeliveryContextButtons(bool enabled);
    void refreshDeliveryContextGrid();
    void refreshDeliveryContextTitles();
    void rebuildDefaultContextPicks();
    // The set's delivery context at the top row of the grid's selection, -1 when there is none.
    int selectedDeliveryContextIndex() const;
    // The dialog for a new (null) or the given delivery context of the set; false on Cancel.
    bool askDeliveryContext(const QVWebServices::QVClientSet &set,
                            const std::shared_ptr<QVWebServices::QVDeliveryContext> &edited, QString &name,
                            QList<qint32> &vmtaIds);

    // The set shown by the node (itself or its parent), null for "[new set]"; the client of a
    // client node, null for "[new client]".
    QVWebServices::QVClientSet *setOf(QTreeWidgetItem *node) const;
    QVWebServices::QVClient *clientOf(QTreeWidgetItem *node) const;
    static bool isPlaceholder(QTreeWidgetItem *node);
    ClientLookups lookups() const;

    bool saveSet(QTreeWidgetItem *node, const QStringList &rows);
    bool saveClient(QTreeWidgetItem *node, const QStringList &rows);
    void deleteSet(QTreeWidgetItem *node);
    void deleteClient(QTreeWidgetItem *node);
    // After a node is deleted: the node the tree moved to is selected, and so shown.
    void selectCurrentNode();
    void showError(const QString &text);
    // What the user can change and Save sends, as one text, to tell unsaved edits.
    QString editState() const;
    void rememberShownState();
    // A value typed into a cell whose editor is still open counts as entered.
    void commitOpenEditors();

    std::unique_ptr<Ui::TfrmClientMan> ui;
    // The shapes behind the logo buttons, the delivery-context buttons, Save and Delete.
    std::array<QFrame *, 4> m_shapes{};

    QTreeWidgetItem *LastNode = nullptr;
    QVWebServices::ArrayOfQVClientSet ClientSets;
    QVWebServices::ArrayOfQVContentServer ContentServers;
    QVWebServices::ArrayOfQVDatabaseServer DatabaseServers;
    QVWebServices::ArrayOfQVMTAServer MTAServers;
    QList<qint32> SelectedDeliveryContexts;
    QByteArray LogoBytes;
    QString LogoFileName;
    int DownCol = -1;
    int DownRow = -1;

    QImage m_logo;
    QString m_shownState; // the edit state as shown or last saved
    QByteArray m_shownLogo;
    bool m_deriving = false;
    bool m_shown = false;
};
