#pragma once

#include "server/QVUtils.h"
#include "server/QVWebServices.h"

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>

class CategoryTree;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TStepFlipper;
class TXPButton;
class TfrmSendMsg2;
class TfrmSendMsg3;

namespace Ui {
class TfrmSendMsg;
}

// The item data of the category tree's nodes.
inline constexpr int CreativeCategoryIdRole = Qt::UserRole + 1;
inline constexpr int CreativeStateImageRole = Qt::UserRole + 2;
// The creative ID a row of the creative list keeps.
inline constexpr int CreativeIdRole = Qt::UserRole + 3;

// Adds the categories below root, each under its parent whatever the order of the array: a parent met
// later in the array is added when its first child is reached; siblings keep the array's order. Every
// node carries its category's ID and state image 1. A category whose parent is not in the array, or
// that is its own ancestor, stops the build with a failure; what was built until then stays.
void buildCreativeCategoryTree(QStandardItem *root,
                               const QVWebServices::ArrayOfQVCreativeCategory &categories);

// The client's default lists joined to the send: each list not yet among the selected ones is appended
// to them. Returns the names the list box of page 2 shows: those of every selected list, separated by
// ", ", so that each list shows once however often this runs and whatever the box showed before (its
// prompt, say).
QString addDefaultLists(QList<TSelList> &selected, const QVWebServices::ArrayOfQVSAMList &lists);

// Page 1 of the send wizard (module type 1): the tree of creative categories, the creatives of the
// chosen category and the chosen creative's details. It makes pages 2 and 3 and the page switcher when
// it is made and frees them when it closes.
class TfrmSendMsg : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSendMsg(QWidget *parent = nullptr);
    ~TfrmSendMsg() override;

    // The page switcher, owned by this page; null once the page has closed.
    TStepFlipper *Flipper() const { return m_flipper.get(); }
    TfrmSendMsg2 *page2() const;
    TfrmSendMsg3 *page3() const;

    // Where the right mouse button last went down on the tree (viewport coordinates).
    QPoint LastTreeClick;

    void SelectCategory(qint32 categoryId, bool refresh);
    void SelectCreative(qint32 categoryId, qint32 creativeId);
    static QStringList ParseDelimitedString(const QString &text, const QString &delimiter);
    // The thumbnail panel follows the height of the loaded picture.
    void fitThumbnailPanel(int height);

    // ---- The window's own steps (public so that tests and benchmarks reach them) ----
    void FormShow();
    void FormClose();
    void LoadCategoryTree();
    void SetSkin();
    void tvCategoriesChange(const QModelIndex &node);
    void lvCreativesSelectItem(QTreeWidgetItem *item);

    // The tree's nodes in tree order (depth first, parents before children), the root first.
    QList<QModelIndex> treeNodes() const;
    QModelIndex findNode(qint32 categoryId) const;
    static qint32 nodeData(const QModelIndex &node);
    QStandardItem *nodeItem(const QModelIndex &node) const;
    QList<qint32> expandedNodeData() const;
    // The creative IDs of the rows, in order.
    QList<qint32> creativeRowIds() const;

    QTreeView *tvCategories() const;
    QStandardItemModel *treeModel() const { return m_treeModel; }
    QTreeWidget *lvCreatives() const;
    QMenu *pmListCollapseExpand() const { return m_popup; }
    QLabel *lblCreativeName() const;
    QLabel *lblCreated() const;
    QLabel *lblCat() const;
    QPlainTextEdit *memoDesc() const;
    QLabel *imgPreview() const;
    QWidget *pnlthumb() const;
    TXPButton *btnNext1() const;
    TXPButton *btnPrev1() const;

public Q_SLOTS:
    void btnNext1Cick();
    void lvCreativesDblClick();
    void tvCategoriesExpanded(const QModelIndex &node);
    void tvCategoriesCollapsed(const QModelIndex &node);
    void tvCategoriesMouseDown(Qt::MouseButton button, const QPoint &position);
    void CollapseNode1Click();
    void CollapseAllNodes1Click();
    void ExpandNode1Click();
    void ExpandAllNodes1Click();
    void btnHelpClick();
    void img1Click();
    void img2Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void nextStep();
    void fillCreativeList();
    void restoreExpandedCategories();

    std::unique_ptr<Ui::TfrmSendMsg> ui;
    QStandardItemModel *m_treeModel = nullptr;
    std::unique_ptr<CategoryTree> m_tree;
    QMenu *m_popup = nullptr;
    std::unique_ptr<TStepFlipper> m_flipper;
    QPointer<TfrmSendMsg2> m_page2;
    QPointer<TfrmSendMsg3> m_page3;
    QPointer<QWidget> m_panel;
    bool m_captionsPadded = false;
    bool m_closed = false;
};
