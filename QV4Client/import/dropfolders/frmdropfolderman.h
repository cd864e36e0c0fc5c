#pragma once

#include "server/QVWebServices.h"

#include <QWidget>

#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class Tfrmdropfolderman;
}

class QLabel;
class QPlainTextEdit;
class QStandardItemModel;
class QToolButton;
class QTreeView;

// The lines of the destination description of a folder (the memo's text, one entry per line). The
// three lookups answer a list's, a list category's and a deployment's shown name.
struct DropFolderNames
{
    std::function<QString(qint32 listId)> listName;
    std::function<QString(qint32 categoryId)> listCategoryName;
    std::function<QString(qint32 deploymentId)> deploymentName;
};
QStringList dropFolderDescription(const QVWebServices::QVListImportDropFolder &folder,
                                  const DropFolderNames &names);

// The drop folder manager (module type 20, also a window of its own beside the list manager): the drop
// folder categories, the folders of the selected one and the details of the selected folder, with the
// category and folder actions.
class Tfrmdropfolderman : public QWidget
{
    Q_OBJECT
public:
    explicit Tfrmdropfolderman(QWidget *parent = nullptr);
    ~Tfrmdropfolderman() override;

    QVWebServices::ArrayOfQVDropFolderCategory Categories;
    std::shared_ptr<QVWebServices::QVDropFolderCategory> SelectedCategory;
    QVWebServices::ArrayOfQVListImportDropFolder Folders;
    std::shared_ptr<QVWebServices::QVListImportDropFolder> SelectedFolder;

    void FormShow();
    void SetSkin();
    void RefreshDFCats();
    void RefreshDF();
    void ShowDescription();
    // Replace the session's drop folder and list import proxies.
    static void GetQVDFSoap();
    static void GetQVISSoap();

    // The selected row of each view, -1 when none.
    int selectedCategoryRow() const;
    int selectedFolderRow() const;
    void selectCategoryRow(int row);
    void selectFolderRow(int row);

    QTreeView *lvdfcats() const;
    QTreeView *lvdf() const;
    QStandardItemModel *categoryModel() const { return m_categoryModel; }
    QStandardItemModel *folderModel() const { return m_folderModel; }
    QToolButton *btnAddCategory() const;
    QToolButton *btnEditCategory() const;
    QToolButton *btnDeleteCategory() const;
    QToolButton *btnAddList() const;
    QToolButton *btnEditList() const;
    QToolButton *btnDeleteList() const;
    QLabel *lblFilename() const;
    QLabel *lblfiletype() const;
    QLabel *lblModified() const;
    QLabel *lblCreated() const;
    QPlainTextEdit *memoDesc() const;

public Q_SLOTS:
    void lvdfcatsSelectItem(int row);
    void lvdfSelectItem(int row);
    void btnAddCategoryClick();
    void btnEditCategoryClick();
    void btnDeleteCategoryClick();
    void btnAddListClick();
    void btnEditListClick();
    void btnDeleteListClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearDetails();
    void showSelectedFolder();
    // Opens the definition window; after Ok the folders are loaded again and the first one shown.
    void openDefinition(qint32 folderId, qint32 categoryId,
                        const std::shared_ptr<QVWebServices::QVListImportDropFolder> &folder);
    void showFirstFolder();

    std::unique_ptr<Ui::Tfrmdropfolderman> ui;
    QStandardItemModel *m_categoryModel = nullptr;
    QStandardItemModel *m_folderModel = nullptr;
    bool m_shown = false;
    bool m_filling = false;
};
