#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>

class CategoryTree;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class ListsViewModel;
class TXPButton;

namespace Ui {
class TfrmListMan;
}

// The lists module's window (module type 2): the category tree, the lists of the selected category and
// the details of the selected list, with the category and list actions. The module's other windows
// reach it through frmListMan while it is open.
class TfrmListMan : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmListMan(QWidget *parent = nullptr);
    ~TfrmListMan() override;

    // Where the last right-button press on the tree was (viewport coordinates).
    QPoint LastTreeMousePos;

    // ---- Used by the module's other windows ----
    // The selected node's category ID; 0 without a selection or with the root selected.
    int GetSelectedCategoryID() const;
    QString GetSelectedCategoryName() const;
    void SelectCategory(int categoryId, bool refresh);
    void RefreshCategoryTree();
    static QStringList ParseDelimitedString(const QString &text, const QString &delimiter);

    // ---- The window's own steps (public so that tests and benchmarks reach them) ----
    void FormShow();
    void FormClose();
    void LoadCategoryTree();
    void FillListView();
    void SetSkin();
    // The category change of the tree for that node (invalid: no node, nothing happens).
    void tvCategoriesChange(const QModelIndex &node);
    void lvListsSelectItem(int itemIndex);

    // The tree's nodes in tree order (depth first, parents before children), the root first.
    QList<QModelIndex> treeNodes() const;
    // The first node in tree order with that data; invalid when none.
    QModelIndex findNode(int categoryId) const;
    static int nodeData(const QModelIndex &node);
    QStandardItem *nodeItem(const QModelIndex &node) const;
    // The data of every expanded node, in tree order.
    QList<qint32> expandedNodeData() const;
    // The lists view's item index: the row of the selected list, -1 when none is selected.
    int selectedItemIndex() const;
    // The list the view shows at that item index (null when none).
    std::shared_ptr<QVWebServices::QVList> listAtItem(int itemIndex) const;
    void selectItem(int itemIndex);

    QTreeView *tvCategories() const;
    QTreeView *lvLists() const;
    QStandardItemModel *treeModel() const { return m_treeModel; }
    ListsViewModel *listsModel() const { return m_listsModel; }
    QMenu *pmListCollapseExpand() const { return m_popup; }
    QToolButton *btnAddCategory() const;
    QToolButton *btnEditCategory() const;
    QToolButton *btnDeleteCategory() const;
    QToolButton *btnAddList() const;
    QToolButton *btnEditList() const;
    QToolButton *btnQuerylist() const;
    QToolButton *btnDeleteList() const;
    TXPButton *XPButton1() const;
    TXPButton *btnEditListFields() const;
    TXPButton *btnDropFolders() const;
    // The drop folder manager this window opened, null while none is open.
    QWidget *dropFolderManager() const { return m_dropFolderManager; }
    QLabel *lblFilename() const;
    QLabel *lblfiletype() const;
    QLabel *lblCreated() const;
    QLabel *lblModified() const;
    QLabel *lblRows() const;
    QPlainTextEdit *memoDesc() const;

public Q_SLOTS:
    void tvCategoriesExpanded(const QModelIndex &node);
    void tvCategoriesCollapsed(const QModelIndex &node);
    void tvCategoriesMouseDown(Qt::MouseButton button, const QPoint &position);
    void CollapseNode1Click();
    void CollapseAllNodes1Click();
    void ExpandNode1Click();
    void ExpandAllNodes1Click();

    // The actions; each reports its own failures the standard way.
    void btnAddCategoryClick();
    void btnEditCategoryClick();
    void btnDeleteCategoryClick();
    void btnAddListClick();
    void btnEditListClick();
    void btnQuerylistClick();
    void btnDeleteListClick();
    void XPButton1Click();
    void btnEditListFieldssClick();
    void btnDropFoldersClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addCategory();
    void editCategory();
    void deleteCategory();
    void addList();
    void editList();
    void queryList();
    void deleteList();
    void listProperties();
    void editListFields();

    void clearDetails();
    void updateDeleteCategoryButton();

    std::unique_ptr<Ui::TfrmListMan> ui;
    QStandardItemModel *m_treeModel = nullptr;
    std::unique_ptr<CategoryTree> m_tree;
    ListsViewModel *m_listsModel = nullptr;
    QMenu *m_popup = nullptr;
    bool m_shown = false;
    QPointer<QWidget> m_dropFolderManager;
    bool m_closed = false;
};

// The list manager while it is open.
extern QPointer<TfrmListMan> frmListMan;
