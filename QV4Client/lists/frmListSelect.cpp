/*
 * Lets the user mark lists in a category tree and stores the choice in the session, in the
 * template or the ordinary selection depending on TemplateMode. FormShow() fetches the categories,
 * makes a node for each and loads those that hold stored lists; the others load through m_tree
 * when first pressed or opened. GetLists() appends the received lists to Lists, and a list node's
 * state index is its position there. Marks live in the node images until btnNext1Click() writes
 * them to the session, so cancelling leaves the stored selection alone.
 */
#include "lists/frmListSelect.h"

#include "foundation/WindowHelpers.h"
#include "lists/ListPickerViews.h"
#include "lists/ListsUi.h"
#include "shell/WindowPlacement.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmListSelect.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QSet>
#include <QStandardItemModel>

using namespace QVWebServices;
using namespace listdialogs;

QPointer<TfrmListSelect> frmListSelect;

QString joinSelectedNames(const QList<TSelList> &lists)
{
    QStringList names;
    for (const TSelList &list : lists)
        names.append(list.Name);
    return names.join(QLatin1Char(','));
}

TfrmListSelect::TfrmListSelect(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmListSelect>())
{
    ui->setupUi(this);
    m_model = new QStandardItemModel(this);
    ui->tvLists->setModel(m_model);
    m_tree = std::make_unique<LazyListTree>(
        ui->tvLists, m_model, [this] { loadSelected(); },
        [this](QStandardItem *node, int image) { markList(node, image); });
    connect(ui->tvLists, &QTreeView::pressed, this, [this] { tvListsMouseDown(); });
    connect(ui->tvLists, &QTreeView::expanded, this, &TfrmListSelect::tvListsExpanding);
    connect(ui->tvLists, &QTreeView::collapsed, this, &TfrmListSelect::tvListsCollapsing);
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmListSelect::btnNext1Click);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmListSelect::XPButton1Click);
}

TfrmListSelect::~TfrmListSelect() = default;

QList<TSelList> &TfrmListSelect::WorkingLists() const
{
    return TemplateMode ? Session().SelectedTemplateLists : Session().SelectedLists;
}

QTreeView *TfrmListSelect::tvLists() const
{
    return ui->tvLists;
}
QLineEdit *TfrmListSelect::edSelLists() const
{
    return ui->edSelLists;
}
TXPButton *TfrmListSelect::btnNext1() const
{
    return ui->btnNext1;
}
TXPButton *TfrmListSelect::XPButton1() const
{
    return ui->XPButton1;
}

void TfrmListSelect::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmListSelect::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmListSelect_1", "frmTitle", QStringLiteral("List Select")));
    QVSession &s = Session();
    const QString token = s.SessionToken();
    {
        TPacifier busy(this, true,
                       TranslatePhrase("frmListSelect_1", "statusmsg1", QStringLiteral("Requesting Lists")),
                       true);
        busy.SetText(
            TranslatePhrase("frmListSelect_1", "statusmsg2", QStringLiteral("Getting List Categories")));
        s.ListTreeCategories = sessionListManager().GetListCategories(token);
        busy.SetText(TranslatePhrase("frmListSelect_1", "statusmsg3", QStringLiteral("Preparing Interface")));

        QSet<qint32> toOpen;
        const QList<TSelList> &working = WorkingLists();
        // In template mode the first entry tells whether there is a stored selection to look up:
        // with ID 0, no category is opened in advance.
        if (!TemplateMode || (!working.isEmpty() && working.first().ID > 0)) {
            for (const TSelList &entry : working) {
                // One server request per stored list finds its category; a list without info is
                // passed over, and the set folds lists of the same category into one entry.
                const std::shared_ptr<QVList> info = sessionListManager().GetListInfo(token, entry.ID);
                if (info)
                    toOpen.insert(info->CategoryID);
            }
        }

        m_model->clear();
        for (int i = 0; i < s.ListTreeCategories.size(); ++i) {
            const auto &category = s.ListTreeCategories.at(i);
            // A null category still gets a node, with an empty caption, because categoryOf() takes
            // the node's row as the index into ListTreeCategories; leaving one out would shift the
            // later rows.
            QStandardItem *node = makeNode(category ? category->Name : QString(), 0, i);
            addPlaceholder(node);
            m_model->appendRow(node);
            if (category && toOpen.contains(category->ID)) {
                // GetLists() reads the selected node, so the selection comes first.
                // LoadedCategoryIDs is not touched here; a later press may add the ID, and
                // GetLists() then stops at the missing placeholder.
                selectNode(node);
                GetLists();
            }
        }
    }
    SelectedNames = joinSelectedNames(WorkingLists());
    ui->edSelLists->setText(SelectedNames);
    SetSkin();
}

void TfrmListSelect::SetSkin()
{
    applyDialogSkin(this, nullptr, ui->imgarrow);
}

QStandardItem *TfrmListSelect::selectedNode() const
{
    return m_tree->selectedNode();
}

void TfrmListSelect::selectNode(QStandardItem *node)
{
    m_tree->selectNode(node);
}

std::shared_ptr<QVCategory> TfrmListSelect::categoryOf(const QStandardItem *node) const
{
    if (!node)
        return nullptr;
    // A list node leads up to its category: a list under the third top-level node ends at row 2.
    // value() gives a null pointer for a row past the end.
    while (node->parent())
        node = node->parent();
    return Session().ListTreeCategories.value(node->row());
}

bool TfrmListSelect::Visited() const
{
    const auto category = categoryOf(selectedNode());
    return category && LoadedCategoryIDs.contains(category->ID);
}

void TfrmListSelect::GetLists()
{
    QStandardItem *node = selectedNode();
    if (!node || node->parent() || !hasPlaceholder(node))
        return;
    const auto category = categoryOf(node);
    if (!category)
        return;
    // The placeholder goes before lists are added: hasPlaceholder() checks row 0, and expand()
    // below can signal tvListsExpanding(), which would otherwise ask to load the category again.
    node->removeRows(0, node->rowCount());
    SetStatus(2, TranslatePhrase("frmListSelect_1", "statusmsg6", QStringLiteral("Getting Lists")));
    ArrayOfQVQList lists;
    ArrayOfQVQField fields;
    ArrayOfQVQListCategory categories;
    {
        WaitCursor wait;
        sessionListManager().GetListsAndFields(Session().SessionToken(), category->ID, {}, lists, fields,
                                               categories);
    }
    SetStatus(2, TranslatePhrase("frmListSelect_1", "statusmsg7", QStringLiteral("Received Lists")));

    // IDs already in Lists from earlier loads are skipped, so a list returned for two categories
    // keeps the node it got first.
    QSet<qint32> known;
    for (const auto &list : Lists) {
        if (list)
            known.insert(list->ID);
    }
    QSet<qint32> chosen;
    for (const TSelList &entry : WorkingLists())
        chosen.insert(entry.ID);
    for (const auto &list : lists) {
        if (!list || known.contains(list->ID))
            continue;
        known.insert(list->ID);
        // Appended before the node is made, as the node stores the last position: with 5 lists
        // present, the new one is at 6 - 1 = 5. Its mark comes from the stored selection.
        Lists.append(list);
        QStandardItem *child =
            makeNode(list->Name + QLatin1Char(' '), chosen.contains(list->ID) ? 3 : 2, int(Lists.size() - 1));
        node->appendRow(child);
        // Opening and the open picture wait for a first child, so a category that yields no new
        // list keeps the closed picture.
        ui->tvLists->expand(node->index());
        setNodeImage(node, 1);
    }
}

void TfrmListSelect::markList(QStandardItem *node, int image)
{
    // With SingleList, choosing one list unmarks the others across the loaded categories; the
    // state index test skips placeholders. Taking a mark away needs no such pass.
    if (image == 3 && SingleList) {
        for (int c = 0; c < m_model->rowCount(); ++c) {
            QStandardItem *category = m_model->item(c);
            for (int r = 0; r < category->rowCount(); ++r) {
                QStandardItem *other = category->child(r);
                if (other != node && nodeStateIndex(other) >= 0 && nodeImage(other) == 3)
                    setNodeImage(other, 2);
            }
        }
    }
    setNodeImage(node, image);
}

void TfrmListSelect::loadSelected()
{
    if (Visited())
        return;
    // Once the ID is noted, Visited() ends later calls for this category before GetLists() is
    // reached.
    if (const auto category = categoryOf(selectedNode()))
        LoadedCategoryIDs.append(category->ID);
    GetLists();
}

void TfrmListSelect::tvListsMouseDown()
{
    m_tree->pressed();
}

void TfrmListSelect::tvListsExpanding(const QModelIndex &index)
{
    m_tree->expanding(index);
}

void TfrmListSelect::tvListsCollapsing(const QModelIndex &index)
{
    Q_UNUSED(index);
    m_tree->collapsing();
}

void TfrmListSelect::btnNext1Click()
{
    QList<TSelList> &working = WorkingLists();
    // The selection is rebuilt in tree order from the marked nodes, so a stored list without a
    // node drops out.
    working.clear();
    for (int c = 0; c < m_model->rowCount(); ++c) {
        QStandardItem *category = m_model->item(c);
        for (int r = 0; r < category->rowCount(); ++r) {
            QStandardItem *node = category->child(r);
            const int index = nodeStateIndex(node);
            // Placeholders fall out here with their -9999, and the upper bound keeps Lists.at() in
            // range.
            if (index < 0 || index >= Lists.size() || nodeSelectedImage(node) != 3)
                continue;
            working.append(TSelList{Lists.at(index)->ID, node->text()});
        }
    }
    SelectedNames = joinSelectedNames(working);
    // The send wizard is told the new names unless NoSendWizardEdit is set; an empty hook is
    // skipped.
    if (!NoSendWizardEdit) {
        if (const auto &show = moduleHooks().sendWizard.showSelectedLists)
            show(SelectedNames);
    }
    done(ModalResult::Ok);
}

void TfrmListSelect::XPButton1Click()
{
    done(ModalResult::Cancel);
}

void TfrmListSelect::reject()
{
    // QDialog sends Escape and closing the window here, so both end like the cancel button.
    XPButton1Click();
}
