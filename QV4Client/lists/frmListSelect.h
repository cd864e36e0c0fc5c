#pragma once

#include "server/QVUtils.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

namespace Ui {
class TfrmListSelect;
}

namespace listdialogs {
class LazyListTree;
}

class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class TXPButton;

// The captions of the chosen lists joined by "," (each caption as the tree shows it).
QString joinSelectedNames(const QList<TSelList> &lists);

// The list picker: a tree of list categories whose lists are loaded when a category is opened. The
// caller sets the three flags and leaves the lists to preselect in the working array (SelectedLists, or
// SelectedTemplateLists in template mode); on Ok (1) the working array holds the chosen lists in tree
// order and SelectedNames their names; Cancel (2) leaves the array as it was.
class TfrmListSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmListSelect(QWidget *owner = nullptr);
    ~TfrmListSelect() override;

    // Off: Done also writes the joined names into the send wizard's edLists.
    bool NoSendWizardEdit = false;
    // The caller uses one list: choosing a list then takes the mark from every other list.
    bool SingleList = false;
    // Off: the working array is SelectedLists; on: SelectedTemplateLists.
    bool TemplateMode = false;

    QString SelectedNames;
    QVWebServices::ArrayOfQVQList Lists; // every list loaded so far, in load order
    QList<qint32> LoadedCategoryIDs;

    // The working array.
    QList<TSelList> &WorkingLists() const;

    // Whether the category of the selected node was already asked for.
    bool Visited() const;
    // Loads the lists of the selected category node, once.
    void GetLists();

    QTreeView *tvLists() const;
    QStandardItemModel *treeModel() const { return m_model; }
    QLineEdit *edSelLists() const;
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
    void SetSkin();
    QStandardItem *selectedNode() const;
    // The category entry of a top-level node, or null.
    std::shared_ptr<QVWebServices::QVCategory> categoryOf(const QStandardItem *node) const;
    void selectNode(QStandardItem *node);
    // Loads the selected category's lists unless it was loaded already.
    void loadSelected();
    void markList(QStandardItem *node, int image);

    std::unique_ptr<Ui::TfrmListSelect> ui;
    QStandardItemModel *m_model = nullptr;
    std::unique_ptr<listdialogs::LazyListTree> m_tree;
};

// The picker while the send wizard has one open.
extern QPointer<TfrmListSelect> frmListSelect;
