/*
 * Runs the dialog that shows a list's records page by page and adds, edits or removes them. The
 * first show loads the first page; after that the buttons go through moveToPage, which calls
 * LoadPage to fetch records into the session and hand them to the grid model. Fields, records and
 * paging cursors live in the shared session, while Page holds the numbers from which captions and
 * buttons are worked out. ListID and ListIndex must be set before the dialog is shown. The
 * delegate draws the cells and measures their heights, which set the row heights.
 */
#include "lists/manager/frmEditList.h"

#include "foundation/WindowHelpers.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmListMan.h"
#include "lists/manager/frmNewRow.h"
#include "ui_frmEditList.h"

#include "server/QVUtils.h"
#include "server/WsCall.h"
#include "server/WsListManager.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>

using namespace QVWebServices;

// A QPointer turns null by itself when the dialog it points to is destroyed.
QPointer<TfrmEditList> frmEditList;

namespace {

// The grid's colours, as the console has always drawn them.
const QColor SelectedRowColor(0xC4, 0xCA, 0xD7);
const QColor SelectedCellColor(0x93, 0x9F, 0xB5);
const QColor EvenRowColor(0xFB, 0xFB, 0xFB);
const QColor OddRowColor(0xEE, 0xEE, 0xEE);
const QColor EdgeColor(0xCC, 0xCC, 0xCC);

// Height in pixels of a row with one short line, and the lower limit for every row.
constexpr int DefaultRowHeight = 17;

// Wrapped at words, the last line that fits ending in an ellipsis when the text goes on.
void drawWrappedText(QPainter *painter, const QRect &rect, const QString &text)
{
    const QFontMetrics metrics(painter->font());
    QTextLayout layout(text, painter->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    const int lineHeight = metrics.lineSpacing();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        // True when no further line would fit below this one. With a line height of 14 and a cell
        // height of 30, the line at y 0 has room below it (28), and the line at y 14 does not
        // (42).
        const bool lastThatFits = y + 2 * lineHeight > rect.height();
        if (lastThatFits && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart());
            painter->drawText(QPointF(rect.left(), rect.top() + y + metrics.ascent()),
                              metrics.elidedText(rest, Qt::ElideRight, rect.width()));
            layout.endLayout();
            return;
        }
        line.setPosition(QPointF(0, y));
        y += lineHeight;
    }
    layout.endLayout();
    layout.draw(painter, rect.topLeft());
}

// Empty text counts as one line. The width is at least 1 because a very narrow column gives a
// negative value after the margin is taken off, and the tall rectangle leaves the height
// unrestricted.
int wrappedTextHeight(const QFont &font, int width, const QString &text)
{
    const QFontMetrics metrics(font);
    if (text.isEmpty())
        return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace

// ---- Cells ----

RecordCellDelegate::RecordCellDelegate(QTableView *view, RecordsGridModel *model)
    : QStyledItemDelegate(view), m_view(view), m_model(model)
{
}

// The background is picked in order: selected cell, other cells of the current row, then
// alternating rows. Row 0 counts as 1 and gets the odd colour.
void RecordCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QRect rect = option.rect;
    QColor background;
    if (option.state & QStyle::State_Selected)
        background = SelectedCellColor;
    else if (m_view->currentIndex().isValid() && m_view->currentIndex().row() == index.row())
        background = SelectedRowColor;
    else
        background = (index.row() + 1) % 2 == 0 ? EvenRowColor : OddRowColor; // grid rows count the titles
    painter->save();
    painter->fillRect(rect, background);
    painter->setPen(EdgeColor);
    // The right and bottom edges are drawn here because the view's own grid is switched off.
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter->drawLine(rect.right(), rect.bottom(), rect.left(), rect.bottom());
    // The margin of 2 on each side is the 4 that CellTextHeight takes from the width and sizeHint
    // adds to the height; the three have to change together.
    rect.adjust(2, 2, -2, -2);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    drawWrappedText(painter, rect, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// Measures a cell only when its column width differs from the cached one. A new cache entry has
// width -1, which no column has, so the first call measures.
int RecordCellDelegate::CellTextHeight(int column, int row) const
{
    // This reference points into a hash, so no other cell may be looked up in the cache while it
    // is in use.
    RecordsGridModel::CellCache &cache = m_model->cellCache(row, column);
    const int width = m_view->columnWidth(column);
    if (cache.width != width) {
        cache.width = width;
        cache.height =
            wrappedTextHeight(m_view->font(), width - 4, m_model->index(row, column).data().toString());
        // Counts real measurements, not cache hits.
        ++m_measurements;
    }
    return cache.height;
}

QSize RecordCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    // Rows grow with their text up to the grid's height, never below the default height.
    const int limit = std::max(DefaultRowHeight, m_view->viewport()->height());
    // A text height of 40 gives a row of 44, one of 10 gives 17, and one of 500 in a viewport of
    // 300 gives 300.
    const int height = std::clamp(CellTextHeight(index.column(), index.row()) + 4, DefaultRowHeight, limit);
    return {m_view->columnWidth(index.column()), height};
}

// ---- Window ----

TfrmEditList::TfrmEditList(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmEditList>())
{
    ui->setupUi(this);
    paintBackground(this, FormColor);
    m_model = new RecordsGridModel(this);
    // Must come before the selectionModel connection below, since setting a model gives the view a
    // new selection model.
    ui->StringGrid->setModel(m_model);
    m_delegate = new RecordCellDelegate(ui->StringGrid, m_model);
    // The view does not take ownership of a delegate; this one is deleted as a child of the view.
    ui->StringGrid->setItemDelegate(m_delegate);
    ui->StringGrid->setShowGrid(false);
    ui->StringGrid->horizontalHeader()->setDefaultSectionSize(100);
    ui->StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->StringGrid->verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    ui->StringGrid->verticalHeader()->setMinimumSectionSize(DefaultRowHeight);
    ui->StringGrid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Column widths chosen by the user re-measure the cells of that width once.
    connect(ui->StringGrid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { ui->StringGrid->resizeRowsToContents(); });
    // The selected row is painted differently: every change of the cell repaints the grid.
    connect(ui->StringGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ui->StringGrid->viewport()->update(); });

    QStyle *style = this->style();
    ui->btnAddRow->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->btnEditRow->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->btnRemoveRow->setIcon(style->standardIcon(QStyle::SP_TrashIcon));

    connect(ui->btnfirst, &QPushButton::clicked, this, &TfrmEditList::btnfirstClick);
    connect(ui->btnprev, &QPushButton::clicked, this, &TfrmEditList::btnprevClick);
    connect(ui->btnnext, &QPushButton::clicked, this, &TfrmEditList::btnnextClick);
    connect(ui->btnlast, &QPushButton::clicked, this, &TfrmEditList::btnlastClick);
    connect(ui->btnAddRow, &QToolButton::clicked, this, &TfrmEditList::btnAddRowClick);
    connect(ui->btnEditRow, &QToolButton::clicked, this, &TfrmEditList::btnEditRowClick);
    connect(ui->btnRemoveRow, &QToolButton::clicked, this, &TfrmEditList::btnRemoveRowClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmEditList::btnCloseClick);
}

// Defined here because deleting the form object needs the complete type from ui_frmEditList.h.
TfrmEditList::~TfrmEditList() = default;

QLabel *TfrmEditList::lblTitle() const
{
    return ui->lblTitle;
}
QLabel *TfrmEditList::lblCount() const
{
    return ui->lblCount;
}
QTableView *TfrmEditList::StringGrid() const
{
    return ui->StringGrid;
}
QToolButton *TfrmEditList::btnAddRow() const
{
    return ui->btnAddRow;
}
QToolButton *TfrmEditList::btnEditRow() const
{
    return ui->btnEditRow;
}
QToolButton *TfrmEditList::btnRemoveRow() const
{
    return ui->btnRemoveRow;
}
TXPButton *TfrmEditList::btnfirst() const
{
    return ui->btnfirst;
}
TXPButton *TfrmEditList::btnprev() const
{
    return ui->btnprev;
}
TXPButton *TfrmEditList::btnnext() const
{
    return ui->btnnext;
}
TXPButton *TfrmEditList::btnlast() const
{
    return ui->btnlast;
}
TXPButton *TfrmEditList::btnClose() const
{
    return ui->btnClose;
}

// Looks the list up by position on every call and gives null when the index is out of range, so
// callers test the result.
std::shared_ptr<QVList> TfrmEditList::list() const
{
    return Session().CategoryLists.value(ListIndex);
}

// A list that cannot be found is treated as a recipient list.
QVListType TfrmEditList::listType() const
{
    const auto shown = list();
    return shown ? shown->ListType : QVListType::QVLT_RECIPIENT;
}

// Gives the topmost row when several cells are selected, and -1 when none is.
int TfrmEditList::selectedRecordRow() const
{
    const QModelIndexList selected = ui->StringGrid->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    int top = selected.first().row();
    for (const QModelIndex &index : selected)
        top = std::min(top, index.row());
    return top;
}

// Gives null for a row out of range, -1 included, so a missing selection can be passed straight
// in.
std::shared_ptr<QVRecipientRecord> TfrmEditList::recordAt(int row) const
{
    return m_model->recordAt(row);
}

int TfrmEditList::CellTextHeight(int column, int row) const
{
    return m_delegate->CellTextHeight(column, row);
}

// m_shown is set before FormShow runs, so hiding and showing the dialog again does not load the
// first page a second time, even if the first attempt failed.
void TfrmEditList::setVisible(bool visible)
{
    const bool first = visible && !isVisible() && !m_shown;
    if (first) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
    QDialog::setVisible(visible);
    // The first page was filled before the grid had its size: its rows fit their text now.
    if (first)
        ui->StringGrid->resizeRowsToContents();
}

void TfrmEditList::FormShow()
{
    SetSkin();
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmEditList", "frmtitle", QStringLiteral("View/Edit List")));
    ui->btnAddRow->setToolTip(TranslatePhrase("frmEditList", "Hint2", QStringLiteral("Add Row")));
    ui->btnEditRow->setToolTip(TranslatePhrase("frmEditList", "Hint3", QStringLiteral("Edit Row")));
    ui->btnRemoveRow->setToolTip(TranslatePhrase("frmEditList", "Hint4", QStringLiteral("Remove Row")));
    ui->Panel3->setFrameShape(QFrame::Box);
    ui->Panel3->setLineWidth(1);
    LoadPage(QVPreviewDirection::QVPD_FIRST);
    // Comes after LoadPage because the buttons are worked out from the row numbers it stores in
    // Page.
    UpdatePageButtons();
}

void TfrmEditList::SetSkin()
{
    applyDialogSkin(this, ui->lblTitle, ui->Image1);
    if (const auto &skin = Session().SkinInfo)
        paintBackground(ui->Panel3, colorFromSkinText(skin->UIColor1));
}

// Page.PageNumber must already name the page being loaded, since the row numbers are computed from
// it. With RefillOnly set there is no request: the grid is filled from what the session already
// holds, and the direction plays no part.
void TfrmEditList::LoadPage(QVPreviewDirection direction)
{
    QVSession &session = Session();
    TPacifier busy(this, true, QStringLiteral("Requesting Data..."), true);
    if (!RefillOnly) {
        // The fields cannot change while the editor is open, so they are read with the first page
        // only and every further page costs one request.
        if (!m_fieldsLoaded) {
            const QVListType type = listType();
            if (type == QVListType::QVLT_RECIPIENT)
                WsGetListFields(ListID);
            else
                session.ListFields = {suppressionField(type)};
            m_fieldsLoaded = true;
        }
        // The first primary key wins. Without one, as with the made-up suppression field,
        // KeyColumn keeps its value.
        for (qsizetype i = 0; i < session.ListFields.size(); ++i) {
            if (session.ListFields.at(i) && session.ListFields.at(i)->PrimaryKey) {
                KeyColumn = int(i);
                break;
            }
        }
        // The last page asks for just the remaining records, so that it starts on a page boundary:
        // 250 rows at size 100 ask for 50, which are rows 201 to 250. Page.TotalRows must be
        // current for this.
        const int count = direction == QVPreviewDirection::QVPD_LAST ? lastPageCount(Page) : Page.PageSize;
        WsGetListRecords(ListID, count, direction);
    }
    // The grid is touched only after the requests have returned, so an exception from them leaves
    // the old page on screen. moveToPage relies on that.
    m_model->setPage(session.ListFields, session.ListRecords, (Page.PageNumber - 1) * Page.PageSize + 1,
                     KeyColumn);
    // The row numbers get the width of the page's highest possible number, so that none is cut.
    QHeaderView *rowNumbers = ui->StringGrid->verticalHeader();
    // Page 3 at size 100 is measured with "300". The product is computed in 64 bits so that a high
    // page number cannot overflow.
    rowNumbers->setFixedWidth(rowNumbers->fontMetrics().horizontalAdvance(
                                  QString::number(qint64(Page.PageNumber) * Page.PageSize)) +
                              10);
    ui->StringGrid->resizeRowsToContents();
    UpdateRowCount();
}

// Needs the model to hold the new page already, since the last row comes from its row count. The
// total comes from the session's list entry, so adding and removing adjust that entry first.
void TfrmEditList::UpdateRowCount()
{
    const auto shown = list();
    updateRowCount(Page, m_model->rowCount(), shown ? shown->RecordCount : 0);
    ui->lblCount->setText(rowCountText(Page));
}

void TfrmEditList::UpdatePageButtons()
{
    const PageButtons buttons = pageButtons(Page);
    ui->btnnext->setEnabled(buttons.next);
    ui->btnprev->setEnabled(buttons.prev);
    ui->btnlast->setEnabled(buttons.last);
    ui->btnfirst->setEnabled(buttons.first);
}

// Reads the current page again without moving: the request renews the session's records, and
// LoadPage then only redraws them under the same page number.
void TfrmEditList::RefreshPage()
{
    // Clears the flag even when the request or the refill throws; left set, it would make later
    // page moves show old records.
    struct RefillScope
    {
        explicit RefillScope(bool &flag) : m_flag(flag) { m_flag = true; }
        ~RefillScope() { m_flag = false; }
        bool &m_flag;
    } refill(RefillOnly);
    WsRefreshListRecords(ListID, Page.PageSize);
    LoadPage(Session().ListRecordsDirection);
}

// Does not check the page number; the limits come from the buttons that UpdatePageButtons
// disables. A failed load is undone and the exception passed on to the caller.
void TfrmEditList::moveToPage(int pageNumber, QVPreviewDirection direction)
{
    QVSession &session = Session();
    const int previousPage = Page.PageNumber;
    const int previousKey = KeyColumn;
    const ArrayOfQVListField fields = session.ListFields;
    const ArrayOfQVRecipientRecord records = session.ListRecords;
    // The current cursor is copied as an object, because a saved pointer would follow any change
    // made to the cursor in place.
    const auto copyOf = [](const std::shared_ptr<QVCursor> &cursor) {
        return cursor ? std::make_shared<QVCursor>(*cursor) : nullptr;
    };
    const std::shared_ptr<QVCursor> cursor = copyOf(session.ListRecordsCursor);
    const std::shared_ptr<QVCursor> previousCursor = session.PreviousListCursor;
    const QVPreviewDirection previousDirection = session.ListRecordsDirection;
    // Set before loading because LoadPage derives the row numbers from it.
    Page.PageNumber = pageNumber;
    try {
        LoadPage(direction);
    } catch (...) {
        // The grid still shows the previous page: everything that numbers it and pages on from it
        // goes back to that page, so the next move and a refresh start from what is shown.
        Page.PageNumber = previousPage;
        KeyColumn = previousKey;
        session.ListFields = fields;
        session.ListRecords = records;
        session.ListRecordsCursor = cursor;
        session.PreviousListCursor = previousCursor;
        session.ListRecordsDirection = previousDirection;
        throw;
    }
    UpdatePageButtons();
}

void TfrmEditList::btnfirstClick()
{
    guarded([this] { moveToPage(1, QVPreviewDirection::QVPD_FIRST); });
}

void TfrmEditList::btnprevClick()
{
    guarded([this] { moveToPage(Page.PageNumber - 1, QVPreviewDirection::QVPD_PREVIOUS); });
}

void TfrmEditList::btnnextClick()
{
    guarded([this] { moveToPage(Page.PageNumber + 1, QVPreviewDirection::QVPD_NEXT); });
}

void TfrmEditList::btnlastClick()
{
    // The page number and the record count that LoadPage asks for both come from Page: 250 rows at
    // size 100 give page 3 with 50 records.
    guarded([this] { moveToPage(lastPageNumber(Page), QVPreviewDirection::QVPD_LAST); });
}

void TfrmEditList::btnAddRowClick()
{
    guarded([this] { addRow(); });
}

void TfrmEditList::btnEditRowClick()
{
    guarded([this] { editRow(); });
}

void TfrmEditList::btnRemoveRowClick()
{
    guarded([this] { removeRow(); });
}

void TfrmEditList::btnCloseClick()
{
    done(ModalResult::Ok);
}

// After Ok the editor goes to the last page, with the totals raised locally rather than requested
// again.
void TfrmEditList::addRow()
{
    auto dialog = std::make_unique<TfrmNewRow>(this);
    dialog->EditMode = false;
    // Without an open list manager the category is sent as 0.
    dialog->CategoryID = frmListMan ? frmListMan->GetSelectedCategoryID() : 0;
    dialog->IsSuppressionList = listType() != QVListType::QVLT_RECIPIENT;
    const int result = execModal(dialog.get());
    dialog.reset();
    if (result != ModalResult::Ok)
        return;
    // UpdateRowCount reads its total from this entry, so without the increase the caption would
    // fall back to the old number.
    if (const auto shown = list())
        shown->RecordCount += 1;
    // Raised separately because the last page's number and size are computed before UpdateRowCount
    // runs. Going from 200 to 201 rows at size 100 leads to page 3 with one record.
    Page.TotalRows += 1;
    moveToPage(lastPageNumber(Page), QVPreviewDirection::QVPD_LAST);
}

// Without a selected record it returns silently, where removeRow shows a message.
void TfrmEditList::editRow()
{
    const int row = selectedRecordRow();
    const auto record = recordAt(row);
    if (row < 0 || !record)
        return;
    std::unique_ptr<TfrmNewRow> owned;
    // A row dialog that already exists is reused and not deleted here; owned is filled only when
    // the dialog is made in this method.
    if (!frmNewRow) {
        owned = std::make_unique<TfrmNewRow>(this);
        frmNewRow = owned.get();
    }
    TfrmNewRow *dialog = frmNewRow;
    dialog->EditMode = true;
    dialog->Recipient = record;
    dialog->CategoryID = frmListMan ? frmListMan->GetSelectedCategoryID() : 0;
    dialog->IsSuppressionList = listType() != QVListType::QVLT_RECIPIENT;
    execModal(dialog);
    owned.reset();
    // The shared pointer ends up empty in both cases, so the next edit makes its own dialog.
    frmNewRow.clear();
}

// Asks for confirmation, removes the record on the server, lowers the count and then reads the
// page again.
void TfrmEditList::removeRow()
{
    const int row = selectedRecordRow();
    const auto record = recordAt(row);
    if (row < 0 || !record) {
        showMessageForm(
            TranslatePhrase("frmEditList", "QVMessage1", QStringLiteral("Please select a row to remove.")));
        return;
    }
    const QString question =
        TranslateText(QStringLiteral("Are you sure you want to remove this recipient record?"));
    if (MessageDlg(question, MsgDlgType::Information, {MsgDlgBtn::OK, MsgDlgBtn::Cancel}) != ModalResult::Ok)
        return;
    QVSession &session = Session();
    // Suppression records are removed by their first value, recipients by their ID.
    const QString value = record->Fields.value(0);
    switch (listType()) {
    case QVListType::QVLT_RECIPIENT:
        WsRemoveRecipient(ListID, record->RecipientID);
        break;
    case QVListType::QVLT_SUPPRESS:
        wsProxy(session.ListManagerService, "ListManagerService")
            .RemoveSuppressionRecord(session.SessionToken(), ListID, value);
        break;
    case QVListType::QVLT_DOMAINSUPPRESSION:
        wsProxy(session.ListManagerService, "ListManagerService")
            .RemoveDomainSuppressionRecord(session.SessionToken(), ListID, value);
        break;
    case QVListType::QVLT_MD5SUPPRESSION:
        wsProxy(session.ListManagerService, "ListManagerService")
            .RemoveMD5SuppressionRecord(session.SessionToken(), ListID, value);
        break;
    }
    // Follows the server call, so an exception there leaves the count alone, and precedes
    // RefreshPage, whose caption takes its total from this entry.
    if (const auto shown = list())
        shown->RecordCount -= 1;
    RefreshPage();
}
