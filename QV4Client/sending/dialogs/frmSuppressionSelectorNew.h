#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class TfrmSuppressionSelectorNew;
}

namespace listdialogs {
class LazyListTree;
}

class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class TXPButton;

// The item role of a list node that holds the list's ID, beside the lists module's node roles.
inline constexpr int SuppressionListIDRole = Qt::UserRole + 4;

// "Select Suppression Lists": the lists that share the primary key of the send's recipient lists, in
// their categories, each category loaded when first opened. Made for one use; after Done (1) the caller
// reads GetSelectedListIDs, which also remembers the opened categories for the session. Cancel (2)
// changes nothing.
class TfrmSuppressionSelectorNew : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSuppressionSelectorNew(QWidget *owner);
    ~TfrmSuppressionSelectorNew() override;

    // The chosen lists' IDs in tree order; adds the categories opened here to the session's
    // SuppressionSelectorIDs.
    QList<qint32> GetSelectedListIDs();

    QList<qint32> PrimaryListIDs;
    QVWebServices::ArrayOfQVListDTO LoadedLists;
    QList<qint32> VisitedCategoryIDs;

    // Whether the selected category was loaded in this dialog.
    bool Visited() const;
    // Loads the lists of the selected category node, once.
    void GetLists();
    void SetOpenedSuppressionListCategoryIDs(const QList<qint32> &categoryIDs);

    QTreeView *tvLists() const;
    QStandardItemModel *treeModel() const { return m_model; }
    TXPButton *btnNext1() const;
    TXPButton *XPButton1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void tvListsMouseDown();
    void tvListsExpanding(const QModelIndex &index);
    void tvListsCollapsing(const QModelIndex &index);
    void btnNext1Click();
    void XPButton1Click();

protected:
    void reject() override;

private:
    QStandardItem *selectedNode() const;
    void selectNode(QStandardItem *node);
    std::shared_ptr<QVWebServices::QVCategory> categoryOf(const QStandardItem *node) const;
    // Marks the selected category as opened here and loads it.
    void visitSelected();

    std::unique_ptr<Ui::TfrmSuppressionSelectorNew> ui;
    QStandardItemModel *m_model = nullptr;
    std::unique_ptr<listdialogs::LazyListTree> m_tree;
};
