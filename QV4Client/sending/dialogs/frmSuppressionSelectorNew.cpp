/*
 * Shows a two-level tree, categories above their lists, from which suppression lists are picked.
 * FormShow derives PrimaryListIDs from the session's selected lists, fetches the matching
 * categories and gives each node a placeholder child. GetLists swaps the placeholder for list
 * nodes, either from FormShow for categories to be opened at once or through visitSelected, which
 * m_tree calls back. Category nodes carry an index into the session's ListTreeCategories, list
 * nodes one into LoadedLists, so neither array may be reordered while the tree stands. The node
 * image holds the choice, and GetSelectedListIDs reads it back.
 */
#include "sending/dialogs/frmSuppressionSelectorNew.h"

#include "lists/ListPickerViews.h"
#include "lists/ListsUi.h"
#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "ui_frmSuppressionSelectorNew.h"

#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>

using namespace QVWebServices;
using namespace listdialogs;

namespace {

QString phrase(const char *key, const char *english)
{
    return TranslatePhrase("frmSuppressionSelectorNew_1", key, QString::fromLatin1(english));
}

} // namespace

TfrmSuppressionSelectorNew::TfrmSuppressionSelectorNew(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSuppressionSelectorNew>())
{
    ui->setupUi(this);
    setFixedSize(size());
    m_model = new QStandardItemModel(this);
    ui->tvLists->setModel(m_model);
    // m_tree works through two callbacks: the first loads the selected category, the second sets a
    // node's image. The pressed, expanded and collapsed signals connected below are passed on to
    // it.
    m_tree = std::make_unique<LazyListTree>(
        ui->tvLists, m_model, [this] { visitSelected(); },
        [](QStandardItem *node, int image) { setNodeImage(node, image); });
    ui->tvLists->setDragEnabled(true);
    ui->tvLists->setDragDropMode(QAbstractItemView::DragOnly);
    connect(ui->tvLists, &QTreeView::pressed, this, [this] { tvListsMouseDown(); });
    connect(ui->tvLists, &QTreeView::expanded, this, &TfrmSuppressionSelectorNew::tvListsExpanding);
    connect(ui->tvLists, &QTreeView::collapsed, this, &TfrmSuppressionSelectorNew::tvListsCollapsing);
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmSuppressionSelectorNew::btnNext1Click);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmSuppressionSelectorNew::XPButton1Click);
}

// Defined here because the unique_ptr members need the complete Ui and LazyListTree types to
// delete them.
TfrmSuppressionSelectorNew::~TfrmSuppressionSelectorNew() = default;

QTreeView *TfrmSuppressionSelectorNew::tvLists() const
{
    return ui->tvLists;
}
TXPButton *TfrmSuppressionSelectorNew::btnNext1() const
{
    return ui->btnNext1;
}
TXPButton *TfrmSuppressionSelectorNew::XPButton1() const
{
    return ui->XPButton1;
}

void TfrmSuppressionSelectorNew::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmSuppressionSelectorNew::FormShow()
{
    TranslateControl(this);
    setWindowTitle(phrase("frmTitle", "Select Suppression Lists"));
    QVSession &s = Session();
    // The busy window goes before a failure reaches the application's handler.
    TPacifier busy(this, true, phrase("statusmsg1", "Requesting Lists"), true);
    busy.SetText(phrase("statusmsg2", "Getting List Categories"));
    PrimaryListIDs.clear();
    for (const TSelList &list : std::as_const(s.SelectedLists))
        PrimaryListIDs.append(list.ID);
    // PrimaryListIDs must be complete by now: this call and each later GetLists pass it to narrow
    // the result to the same primary keys.
    s.ListTreeCategories =
        sessionListManager().GetListCategoriesWithSamePrimaryKeys(s.SessionToken(), PrimaryListIDs);
    busy.SetText(phrase("statusmsg3", "Preparing Interface"));
    m_model->clear();

    QSet<qint32> holdingDefault;
    for (const auto &list : std::as_const(s.SuppressionLists)) {
        if (list && list->IsDefault)
            holdingDefault.insert(list->CategoryID);
    }
    for (int i = 0; i < s.ListTreeCategories.size(); ++i) {
        const auto &category = s.ListTreeCategories.at(i);
        // The position i goes into the node as its state index, by which categoryOf finds the
        // category again.
        QStandardItem *node = makeNode(category ? category->Name : QString(), 0, i);
        addPlaceholder(node);
        m_model->appendRow(node);
        if (!category)
            continue;
        // Categories opened earlier in the session are reopened only when a preview count was
        // requested; those holding a default list are opened regardless.
        if (holdingDefault.contains(category->ID) ||
            (s.PreviewCountRequested && s.SuppressionSelectorIDs.contains(category->ID))) {
            // GetLists works on the selection, so the node has to be selected first.
            selectNode(node);
            GetLists();
        }
    }
}

QStandardItem *TfrmSuppressionSelectorNew::selectedNode() const
{
    return m_tree->selectedNode();
}

void TfrmSuppressionSelectorNew::selectNode(QStandardItem *node)
{
    m_tree->selectNode(node);
}

std::shared_ptr<QVCategory> TfrmSuppressionSelectorNew::categoryOf(const QStandardItem *node) const
{
    if (!node)
        return nullptr;
    // A list node answers with the category it hangs under.
    while (node->parent())
        node = node->parent();
    // value() gives a null pointer for an index outside the array.
    return Session().ListTreeCategories.value(nodeStateIndex(node));
}

bool TfrmSuppressionSelectorNew::Visited() const
{
    const auto category = categoryOf(selectedNode());
    return category && VisitedCategoryIDs.contains(category->ID);
}

void TfrmSuppressionSelectorNew::GetLists()
{
    QStandardItem *node = selectedNode();
    // Only a category node that still has its placeholder is loaded; list nodes and categories
    // already filled are left alone.
    if (!node || node->parent() || !hasPlaceholder(node))
        return;
    const auto category = categoryOf(node);
    if (!category)
        return;
    // The placeholder goes before the request, so a second call for this node while the first is
    // running stops at the check above.
    node->removeRows(0, node->rowCount());
    SetStatus(2, phrase("statusmsg6", "Getting Lists"));
    ArrayOfQVListDTO lists;
    try {
        WaitCursor wait;
        lists = sessionListManager().GetListsFromCategoryWithSamePrimaryKeys(Session().SessionToken(),
                                                                             PrimaryListIDs, category->ID);
    } catch (...) {
        // The category can be opened again: a failed load would otherwise leave it empty for good.
        addPlaceholder(node);
        VisitedCategoryIDs.removeAll(category->ID);
        throw;
    }
    SetStatus(2, phrase("statusmsg7", "Received Lists"));

    // IDs loaded into the tree so far. A list that belongs to two categories appears only under
    // the one loaded first.
    QSet<qint32> known;
    for (const auto &list : std::as_const(LoadedLists)) {
        if (list)
            known.insert(list->ID);
    }
    const ArrayOfInt &chosen = Session().SuppressionListIDs;
    for (const auto &list : std::as_const(lists)) {
        if (!list || known.contains(list->ID))
            continue;
        known.insert(list->ID);
        LoadedLists.append(list);
        // Image 3 marks a chosen list and 2 one not chosen. The index is that of the entry just
        // appended: with five lists loaded before, the sixth gets 5.
        QStandardItem *child = makeNode(list->Name + QLatin1Char(' '), chosen.contains(list->ID) ? 3 : 2,
                                        int(LoadedLists.size() - 1));
        child->setData(list->ID, SuppressionListIDRole);
        node->appendRow(child);
        ui->tvLists->expand(node->index());
        setNodeImage(node, 1);
    }
}

void TfrmSuppressionSelectorNew::visitSelected()
{
    if (Visited())
        return;
    // Recorded before loading; GetLists takes the ID out again if the request throws.
    if (const auto category = categoryOf(selectedNode()))
        VisitedCategoryIDs.append(category->ID);
    GetLists();
}

void TfrmSuppressionSelectorNew::tvListsMouseDown()
{
    m_tree->pressed();
}

void TfrmSuppressionSelectorNew::tvListsExpanding(const QModelIndex &index)
{
    m_tree->expanding(index);
}

void TfrmSuppressionSelectorNew::tvListsCollapsing(const QModelIndex &index)
{
    Q_UNUSED(index);
    m_tree->collapsing();
}

// Walks the nodes in the tree, so only categories whose lists were loaded contribute.
QList<qint32> TfrmSuppressionSelectorNew::GetSelectedListIDs()
{
    QList<qint32> ids;
    for (int c = 0; c < m_model->rowCount(); ++c) {
        const QStandardItem *category = m_model->item(c);
        for (int r = 0; r < category->rowCount(); ++r) {
            const QStandardItem *node = category->child(r);
            if (nodeStateIndex(node) >= 0 && nodeSelectedImage(node) == 3)
                ids.append(node->data(SuppressionListIDRole).toInt());
        }
    }
    SetOpenedSuppressionListCategoryIDs(VisitedCategoryIDs);
    return ids;
}

void TfrmSuppressionSelectorNew::SetOpenedSuppressionListCategoryIDs(const QList<qint32> &categoryIDs)
{
    ArrayOfInt &opened = Session().SuppressionSelectorIDs;
    for (const qint32 id : categoryIDs) {
        // Keeps each ID once: {3, 5} plus {5, 8} gives {3, 5, 8}.
        if (!opened.contains(id))
            opened.append(id);
    }
}

void TfrmSuppressionSelectorNew::btnNext1Click()
{
    done(ModalResult::Ok);
}

void TfrmSuppressionSelectorNew::XPButton1Click()
{
    done(ModalResult::Cancel);
}

void TfrmSuppressionSelectorNew::reject()
{
    XPButton1Click();
}
