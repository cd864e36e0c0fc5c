/*
 * Fills two list views from the dialog's own Categories and Lists arrays, through models that look
 * up each cell by its row number. Showing the dialog runs FormShow, which opens one category;
 * openCategory fetches that category's lists, and a click on another category takes the same path.
 * The ID fields are both input and state: CategoryID follows each category opened, while ListID,
 * ListName and ListType are written only when a choice is confirmed. Categories must therefore be
 * set before the dialog is shown.
 */
#include "lists/manager/frmPickList.h"

#include "foundation/WindowHelpers.h"
#include "lists/ListPickerViews.h"

#include "server/WsListManager.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmPickList.h"

#include <QGuiApplication>
#include <QMouseEvent>

using namespace QVWebServices;
using namespace listdialogs;

// Both limits are exclusive. With categoriesLeft 8 and listsRight 500, x is accepted from 19 to
// 439; x = 200 gives a width of 192, while 18 and 440 give none.
std::optional<int> pickListSplitterWidth(int x, int categoriesLeft, int listsRight)
{
    if (x > categoriesLeft + 10 && x < listsRight - 60)
        return x - categoriesLeft;
    return std::nullopt;
}

TfrmPickList::TfrmPickList(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmPickList>())
{
    ui->setupUi(this);
    ui->Splitter->setFrameShape(QFrame::StyledPanel);
    ui->Splitter->installEventFilter(this);

    // The callbacks read the member arrays at call time, so the model holds no copy and its row
    // number is the array index.
    m_categoryModel = new ArrayListModel([this] { return int(Categories.size()); },
                                         [this](int row, int role) -> QVariant {
                                             const auto &category = Categories.at(row);
                                             // A null entry still takes up a row, left blank, so
                                             // the rows below it keep matching their array
                                             // indexes.
                                             if (!category)
                                                 return {};
                                             if (role == Qt::DisplayRole)
                                                 return category->Name;
                                             // The image marks the open category by CategoryID,
                                             // not by the view's selection.
                                             if (role == Qt::DecorationRole)
                                                 return listImage(category->ID == CategoryID ? 1 : 0);
                                             return {};
                                         },
                                         this);
    m_listModel = new ArrayListModel([this] { return int(Lists.size()); },
                                     [this](int row, int role) -> QVariant {
                                         const auto &list = Lists.at(row);
                                         if (!list)
                                             return {};
                                         if (role == Qt::DisplayRole)
                                             return list->Name;
                                         if (role == Qt::DecorationRole)
                                             return listImage(2);
                                         if (role == RecordCountRole)
                                             return list->RecordCount;
                                         return {};
                                     },
                                     this);
    ui->lstCategories->setModel(m_categoryModel);
    ui->lstCategories->setItemDelegate(new PickRowDelegate(20, QString(), this));
    ui->lstLists->setModel(m_listModel);
    ui->lstLists->setItemDelegate(new PickRowDelegate(
        34, TranslatePhrase("frmPickList", "frmstring1", QStringLiteral("records")), this));
    for (QListView *view : {ui->lstCategories, ui->lstLists}) {
        view->setUniformItemSizes(true);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
    }

    // The handlers take the row from the view itself instead of from the signal, so they can also
    // be called directly.
    connect(ui->lstCategories, &QListView::clicked, this, [this] { lstCategoriesClick(); });
    connect(ui->lstLists, &QListView::clicked, this, [this] { lstListsClick(); });
    connect(ui->lstLists, &QListView::doubleClicked, this, [this] { lstListsDblClick(); });
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmPickList::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmPickList::btnCancelClick);
}

// Defined here because unique_ptr needs the complete Ui::TfrmPickList, which the header only
// declares.
TfrmPickList::~TfrmPickList() = default;

QListView *TfrmPickList::lstCategories() const
{
    return ui->lstCategories;
}
QListView *TfrmPickList::lstLists() const
{
    return ui->lstLists;
}
TXPButton *TfrmPickList::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmPickList::btnCancel() const
{
    return ui->btnCancel;
}

// show() and exec() both pass through setVisible, so the show handler runs whichever way the
// dialog is opened.
void TfrmPickList::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmPickList::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmPickList", "frmTitle", QStringLiteral("Korvanta Mailhouse")));
    applyDialogSkin(this, ui->lbTitle, ui->imgArrow);
    // The model was created while Categories was still empty, so it is refreshed before an index
    // is taken from it.
    m_categoryModel->refresh();
    // Row 0 stays the choice when no category has the ID in CategoryID.
    int row = 0;
    for (int i = 0; i < Categories.size(); ++i) {
        if (Categories.at(i) && Categories.at(i)->ID == CategoryID) {
            row = i;
            break;
        }
    }
    if (Categories.isEmpty())
        return;
    // Setting the current index does not emit clicked, so the category has to be opened
    // explicitly.
    ui->lstCategories->setCurrentIndex(m_categoryModel->index(row));
    openCategory(row);
}

void TfrmPickList::lstCategoriesClick()
{
    // Ctrl+click can deselect a row that remains the current one, so a valid current index alone
    // does not prove a selection.
    const QModelIndex current = ui->lstCategories->currentIndex();
    if (!current.isValid() || !ui->lstCategories->selectionModel()->isSelected(current))
        return;
    guarded([&] { openCategory(current.row()); });
}

// value() gives a null pointer for a row out of range, so such a row is ignored like a null entry.
// A failed fetch is thrown on to the caller with Lists and CategoryID unchanged.
void TfrmPickList::openCategory(int row)
{
    const auto &category = Categories.value(row);
    if (!category)
        return;
    // The answer goes into a local array first, so a failure cannot disturb the rows on screen.
    ArrayOfQVList lists;
    {
        WaitCursor wait;
        try {
            WsGetLists(category->ID, {}, Token, lists);
        } catch (...) {
            // The rows shown stay those of the category still open, and so does its selection.
            for (int i = 0; i < Categories.size(); ++i) {
                if (Categories.at(i) && Categories.at(i)->ID == CategoryID) {
                    ui->lstCategories->setCurrentIndex(m_categoryModel->index(i));
                    break;
                }
            }
            // Restoring the selection does not settle the failure; rethrowing skips the updates
            // below and lets the caller deal with it.
            throw;
        }
    }
    Lists = std::move(lists);
    CategoryID = category->ID;
    m_listModel->refresh();
    // Clicks do not change ListID, so coming back to a category selects the list last confirmed or
    // passed in, or else the first row.
    int listRow = 0;
    for (int i = 0; i < Lists.size(); ++i) {
        if (Lists.at(i) && Lists.at(i)->ID == ListID) {
            listRow = i;
            break;
        }
    }
    if (!Lists.isEmpty())
        ui->lstLists->setCurrentIndex(m_listModel->index(listRow));
    // The category images depend on CategoryID, which has just changed, so the rows must be
    // repainted.
    ui->lstCategories->viewport()->update();
}

// Gives -1 unless the current row is also selected; callers must check this before indexing Lists.
int TfrmPickList::selectedListRow() const
{
    const QModelIndex current = ui->lstLists->currentIndex();
    if (!current.isValid() || !ui->lstLists->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

// The tooltip belongs to the whole view and shows the description of the list last clicked.
void TfrmPickList::lstListsClick()
{
    const int row = selectedListRow();
    if (row >= 0 && Lists.at(row))
        ui->lstLists->setToolTip(Lists.at(row)->Description);
}

void TfrmPickList::lstListsDblClick()
{
    if (selectedListRow() >= 0)
        btnDoneClick();
}

void TfrmPickList::btnDoneClick()
{
    // An empty category and a deselected row both arrive here as -1. The message leaves the dialog
    // open and the result fields untouched.
    const int row = selectedListRow();
    if (row < 0 || Lists.isEmpty() || !Lists.at(row)) {
        MessageDlg(TranslatePhrase("frmPickList", "frmstring2", QStringLiteral("No list is selected.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // CategoryID already names the category whose lists are shown.
    const auto &list = Lists.at(row);
    ListID = list->ID;
    ListName = list->Name;
    ListType = list->ListType;
    done(ModalResult::Ok);
}

void TfrmPickList::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// QDialog sends Escape and the window's close through reject(), which by default ends with 0; this
// override makes them end like the Cancel button.
void TfrmPickList::reject()
{
    btnCancelClick();
}

void TfrmPickList::SplitterMouseMove(int x)
{
    // Both edges are mapped to dialog coordinates because x arrives in them.
    const int left = ui->lstCategories->mapTo(this, QPoint(0, 0)).x();
    const int right = ui->lstLists->mapTo(this, QPoint(ui->lstLists->width(), 0)).x();
    const std::optional<int> width = pickListSplitterWidth(x, left, right);
    if (!width)
        return;
    // A fixed width sets minimum and maximum together, so the layout cannot undo the drag.
    ui->lstCategories->setFixedWidth(*width);
    ui->lstCategories->viewport()->update();
    ui->lstLists->viewport()->update();
}

bool TfrmPickList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Splitter && event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // In a move event buttons() tells which buttons are held. The position is relative to the
        // splitter, which itself moves during the drag, so it is mapped to the dialog first.
        if (mouse->buttons() & Qt::LeftButton)
            SplitterMouseMove(ui->Splitter->mapTo(this, mouse->position().toPoint()).x());
        // Moves over the splitter are consumed even when no button is held.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
