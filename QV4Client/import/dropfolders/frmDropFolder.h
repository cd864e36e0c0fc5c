#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class TfrmDropFolder;
}

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TXPButton;

// What Save checks, as the window holds it.
struct DropFolderEntries
{
    QString name;
    qint32 sourceId = 0;
    bool existingList = false;
    int selectedListCount = 0;
    bool newList = false;
    int categoryIndex = -1;
    QString newListName;
    bool modelList = false;
    qint32 firstModelListId = 0; // the first model-list entry's ID; 0 when there is none
    bool deployments = false;
    int deploymentCount = 0;
};

// The list from the server, or null when the server says it no longer exists; other faults go on.
std::shared_ptr<QVWebServices::QVList> listUnlessDeleted(qint32 listId);
// How a destination list deleted on the server is shown in its place.
QString deletedListText(qint32 listId);

// The message of the first failing check among steps first to last (1 to 7), empty when they pass.
QString dropFolderCheck(const DropFolderEntries &entries, int first = 1, int last = 7);

// Defines one FTP drop folder: its name, import source and destinations. The opener sets FolderID (0
// for a new folder), CategoryID and, for an existing folder, Folder; Save stores the definition on the
// server and closes with Ok (1).
class TfrmDropFolder : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDropFolder(QWidget *owner = nullptr);
    ~TfrmDropFolder() override;

    qint32 FolderID = 0;
    qint32 CategoryID = 0;
    std::shared_ptr<QVWebServices::QVListImportDropFolder> Folder; // read only when FolderID > 0

    qint32 SourceID = 0;
    QList<qint32> DeploymentIDs;
    QVWebServices::ArrayOfQVCategory ListCategories; // as cbListCategories lists them
    // The list category for new lists; reset as a window opens and left as the last one saved it.
    static inline qint32 NewListCategoryID = 0;

    QLineEdit *txname() const;
    QLabel *txsource() const;
    TXPButton *XPButton1() const;
    QCheckBox *ckNewList() const;
    QComboBox *cbListCategories() const;
    QLineEdit *txListName() const;
    QPlainTextEdit *txListDesc() const;
    QCheckBox *cbListTemplate() const;
    TXPButton *btnSelectTemplate() const;
    QLabel *TemplateList() const;
    QCheckBox *ckExistingList() const;
    TXPButton *btnSelectList() const;
    QCheckBox *chkClearLists() const;
    QLabel *txlists() const;
    QCheckBox *ckDeployment() const;
    TXPButton *btnSelectDeployment() const;
    QCheckBox *chkCopyDeployment() const;
    QLabel *txdeployment() const;
    QLabel *lblHelp() const;
    TXPButton *XPButton2() const;
    TXPButton *XPButton3() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void XPButton1Click();
    void ckNewListClick();
    void cbListTemplateClick();
    void btnSelectTemplateClick();
    void ckExistingListClick();
    void btnSelectListClick();
    void ckDeploymentClick();
    void btnSelectDeploymentClick();
    void XPButton2Click();
    void XPButton3Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void SetSkin();
    void loadCategories();
    void fillFromFolder();
    void save();
    void setNewListControls(bool enabled);
    void clearDeployments();
    // What the user can change, to tell whether closing loses work.
    QStringList entriesNow() const;

    std::unique_ptr<Ui::TfrmDropFolder> ui;
    QStringList m_opened;     // entriesNow() once the window was filled
    qint32 m_goneListId = 0;  // the stored destination list, deleted on the server since
    qint32 m_goneModelId = 0; // the same for the model list
};

// The drop folder window while one is open.
extern QPointer<TfrmDropFolder> frmDropFolder;
