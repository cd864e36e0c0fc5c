/*
 * Lists the import sources held by the server and edits one of them at a time, on two pages of the
 * same dialog. Opening an editor copies the chosen source into Settings, Columns and Pending; the
 * grids are then drawn from these and write user changes back to them. Saving validates that
 * working state, sends it and reloads the list, while cancelling throws it away. SelectedSource
 * decides whether a save updates or creates, and is also the result of the dialog. Row r of a grid
 * is element r of its array, so a reordered or resized array must be followed by a refill.
 */
#include "import/sources/frmImportSources.h"

#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "import/sources/frmRecordFile.h"
#include "server/QVUtils.h"
#include "ui_frmImportSources.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace QVWebServices;
using V = TImportSourceVocabulary;

namespace {

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The cell is checkable but not editable: a click flips the tick without opening a text editor,
// and the change reaches columnItemChanged through the grid's itemChanged signal.
QTableWidgetItem *checkItem(bool checked)
{
    auto *item = new QTableWidgetItem;
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Draws the field-mapping cell with its small "..." button on the focused or pressed row.
class FieldMappingDelegate : public QStyledItemDelegate
{
public:
    explicit FieldMappingDelegate(TfrmImportSources *form) : QStyledItemDelegate(form), m_form(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints the text and selection first, and the button is laid over the
        // right end of the cell.
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_form->showsFieldButton(index.row()))
            return;
        QStyleOptionButton button;
        const int width = TfrmImportSources::FieldButtonWidth;
        // QRect::right is the last pixel inside the rectangle, hence the + 1: with a right edge of
        // 99 and a width of 16 the button starts at 84 and covers 84 to 99. One pixel is left free
        // above and below.
        button.rect =
            QRect(option.rect.right() - width + 1, option.rect.top() + 1, width, option.rect.height() - 2);
        button.text = QStringLiteral("...");
        button.state =
            QStyle::State_Enabled |
            (m_form->fieldButtonPressed(index.row()) ? QStyle::State_Sunken : QStyle::State_Raised);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

private:
    TfrmImportSources *m_form;
};

} // namespace

// The picker is a hook shared by every instance of the dialog. The returned reference lets a
// caller install one; while it is empty PickField stops after loading the suggestions.
TfrmImportSources::FieldPicker &TfrmImportSources::fieldPicker()
{
    static FieldPicker picker;
    return picker;
}

// Shared in the same way as the field picker. The installed function receives Pending by reference
// and changes the keys there, so nothing has to be copied back.
TfrmImportSources::EncryptionEditor &TfrmImportSources::encryptionEditor()
{
    static EncryptionEditor editor;
    return editor;
}

TfrmImportSources::TfrmImportSources(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmImportSources>())
{
    ui->setupUi(this);
    // Source names are typed by users; as plain text, a name with angle brackets is shown as
    // written and is not taken for rich text.
    ui->lbSourceName->setTextFormat(Qt::PlainText);
    ui->grdSources->verticalHeader()->setVisible(false);
    ui->grdSources->horizontalHeader()->setStretchLastSection(true);
    ui->grdShowColumns->verticalHeader()->setVisible(false);
    ui->grdShowColumns->horizontalHeader()->setStretchLastSection(true);
    ui->FileInfo->verticalHeader()->setVisible(false);
    ui->FileInfo->horizontalHeader()->setVisible(false);
    ui->FileInfo->horizontalHeader()->setStretchLastSection(true);
    ui->grdColumns->verticalHeader()->setVisible(false);
    ui->grdColumns->horizontalHeader()->setStretchLastSection(true);
    ui->pnlPreview->setVisible(false);
    ui->btnImport->setVisible(false);
    ui->btnNext->setVisible(false);
    connect(ui->btnCreateNew, &QToolButton::clicked, this, &TfrmImportSources::btnCreateNewClick);
    connect(ui->btnEdit, &QToolButton::clicked, this, &TfrmImportSources::btnEditClick);
    connect(ui->btnDelete, &QToolButton::clicked, this, &TfrmImportSources::btnDeleteClick);
    connect(ui->btnSelect, &QPushButton::clicked, this, &TfrmImportSources::btnSelectClick);
    connect(ui->btnCancelMain, &QPushButton::clicked, this, &TfrmImportSources::btnCancelMainClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmImportSources::btnCancelClick);
    connect(ui->btnLoadFile, &QPushButton::clicked, this, &TfrmImportSources::btnLoadFileClick);
    connect(ui->btnAutoMap, &QPushButton::clicked, this, &TfrmImportSources::btnAutoMapClick);
    connect(ui->btnSave, &QPushButton::clicked, this, &TfrmImportSources::btnSaveClick);
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmImportSources::btnSaveClick);
    connect(ui->chkHeaderRow, &QCheckBox::clicked, this, &TfrmImportSources::chkHeaderRowClick);
    connect(ui->grdSources, &QTableWidget::itemSelectionChanged, this,
            &TfrmImportSources::grdSourcesSelectCell);
    // A double click stands for whichever main button the current mode shows, import or select.
    // The row is checked against Sources because the handler is given only a grid position.
    connect(ui->grdSources, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row < 0 || row >= Sources.size())
            return;
        if (ui->btnImport->isVisible())
            btnImportClick();
        else
            btnSelectClick();
    });
    ui->grdSources->horizontalHeader()->setSectionsClickable(true);
    connect(ui->grdSources->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmImportSources::grdSourcesTitleClick);
    connect(ui->btnImport, &QPushButton::clicked, this, &TfrmImportSources::btnImportClick);
    ui->grdColumns->horizontalHeader()->setSectionsClickable(true);
    ui->grdColumns->horizontalHeader()->setSortIndicatorShown(false);
    connect(ui->grdColumns->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmImportSources::grdColumnsTitleClick);
    // The delegate is a child of the dialog, which therefore deletes it; the view does not take
    // ownership of delegates.
    ui->grdColumns->setItemDelegateForColumn(ccField, new FieldMappingDelegate(this));
    ui->grdColumns->viewport()->installEventFilter(this);
    // The "..." button belongs to the focused row, so a move of the focus repaints the whole
    // viewport: the old row must lose its button as the new one gains it.
    connect(ui->grdColumns, &QTableWidget::currentCellChanged, ui->grdColumns->viewport(),
            qOverload<>(&QWidget::update));
    connect(ui->grdColumns, &QTableWidget::itemChanged, this, &TfrmImportSources::columnItemChanged);
    // The bound on the row leaves out the spare last row, which has no element in Columns.
    connect(ui->grdColumns, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == ccField && row < Columns.size())
            PickField(row);
    });
    // Gives the editor its defaults before anything is shown, including the grids' rows and the
    // spare row for a new column.
    ClearEditor();
}

TfrmImportSources::~TfrmImportSources()
{
    // The child widgets are deleted by the base destructor, after Columns and ui have gone. The
    // filter comes off first so that no late viewport event is handled with those members.
    ui->grdColumns->viewport()->removeEventFilter(this);
    MatchCache.clear();
    // Overwrites the key bytes with zeros before their memory is released.
    Pending.clearKeys();
}

// True for the focused row and for one whose button is held down. The spare last row is excluded
// because it has no column to map.
bool TfrmImportSources::showsFieldButton(int row) const
{
    if (row < 0 || row >= Columns.size())
        return false;
    return row == ui->grdColumns->currentRow() || fieldButtonPressed(row);
}

// Turns a left press and release inside the button zone into a click on the painted "..." button,
// which is no widget and gets no events of its own. Events go on to the base class in every case,
// so the grid still handles focus, selection and ticks.
bool TfrmImportSources::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->grdColumns->viewport())
        return QDialog::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QDialog::eventFilter(watched, event);
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = ui->grdColumns->indexAt(at);
    const QRect cell = ui->grdColumns->visualRect(index);
    // An invalid index fails the first test, so the rectangle of a click outside the cells does
    // not matter. FieldButtonZone is measured from the right edge of the cell.
    const bool inButton = index.isValid() && index.column() == ccField && index.row() < Columns.size() &&
                          at.x() > cell.right() - FieldButtonZone;
    if (type == QEvent::MouseButtonPress) {
        // The pressed cell is remembered whether or not the button was hit; m_pressedFieldButton
        // alone says that the button is down and is what a later release relies on.
        m_pressedRow = index.isValid() ? index.row() : -1;
        m_pressedColumn = index.isValid() ? index.column() : -1;
        m_pressedFieldButton = inButton;
    } else {
        // Press and release must both hit the button, and on the same row. Dragging off it, or to
        // another row's button, cancels the click as with a real push button.
        const bool open = m_pressedFieldButton && inButton && index.row() == m_pressedRow;
        // Copied before the state is reset, because the queued call below needs the row after
        // m_pressedRow has gone back to -1.
        const int row = m_pressedRow;
        m_pressedRow = m_pressedColumn = -1;
        m_pressedFieldButton = false;
        // The picker opens once the release is through, not inside the grid's own handling of it.
        if (open)
            QMetaObject::invokeMethod(
                this, [this, row] { PickField(row); }, Qt::QueuedConnection);
    }
    ui->grdColumns->viewport()->update();
    return QDialog::eventFilter(watched, event);
}

// The whole list is kept for the dialogs opened from here, while this window's palette uses the
// first three entries. With fewer than three the palette stays as it is.
void TfrmImportSources::SetSkin(const QString &skinPath, const QList<QColor> &colors)
{
    m_skinPath = skinPath;
    m_colors = colors;
    if (colors.size() >= 3) {
        QPalette p = palette();
        p.setColor(QPalette::Window, colors[0]);
        p.setColor(QPalette::WindowText, colors[1]);
        p.setColor(QPalette::Base, colors[2]);
        setPalette(p);
    }
}

void TfrmImportSources::setVisible(bool visible)
{
    // Placed only when going from hidden to visible, so that a repeated show does not move a
    // window the user has already placed.
    if (visible && !isVisible())
        fitOverMainWindow(this);
    QDialog::setVisible(visible);
}

void TfrmImportSources::showEvent(QShowEvent *event)
{
    // Must come before the load below: the settings rows are built with vocabulary keys and later
    // looked up by the same text, so both have to be in the translated form.
    Vocabulary.translate();
    TranslateControl(this);
    QDialog::showEvent(event);
    if (!m_loaded) {
        // Set before the load, so that another show event arriving while it runs does not start a
        // second one. Later shows keep the lists already loaded.
        m_loaded = true;
        ModalSeam::ShowHandlerScope scope(this);
        loadFromServer();
    }
}

// Fetches fields and sources and puts the dialog back on its list page. Fields come first because
// the sources grid finds the names of the primary keys through FieldsByID.
void TfrmImportSources::loadFromServer()
{
    WaitCursor cursor;
    Fields = ListManager->GetFields(Token, true);
    FieldsByID.clear();
    for (const auto &f : std::as_const(Fields))
        FieldsByID.insert(f->ID, f);
    MatchCache.clear();
    FieldUsage.clear();
    Sources = ListImport->GetImportSources(Token);
    fillSourcesGrid();
    Settings.clear();
    rebuildFileInfo();
    // A sort column of -1 means the order received from the server, so the first click on any
    // title sorts ascending.
    m_sourcesSortColumn = m_columnsSortColumn = -1;
    m_sourcesDescending = m_columnsDescending = false;
    ui->grdSources->horizontalHeader()->setSortIndicatorShown(false);
    ui->grdColumns->horizontalHeader()->setSortIndicatorShown(false);
    ui->PageControl1->setCurrentWidget(ui->tabSources);
    setWindowTitle(ImportMode ? TranslateText(QStringLiteral("Import Wizard"))
                              : TranslateText(QStringLiteral("Sources for Import")));
    ui->btnSelect->setVisible(!ImportMode);
    ui->btnImport->setVisible(ImportMode);
    // An id of 0 means that no source was asked for; the search is then skipped.
    if (SelectedSourceID != 0)
        selectSourceById(SelectedSourceID);
}

void TfrmImportSources::fillSourcesGrid()
{
    QTableWidget *grid = ui->grdSources;
    // Keeps the grid's selection signal from running grdSourcesSelectCell while the rows are being
    // replaced.
    const QSignalBlocker blocker(grid);
    grid->clearContents();
    grid->setColumnCount(5);
    grid->setHorizontalHeaderLabels(
        {QString(), TranslateText(QStringLiteral("Name")), TranslateText(QStringLiteral("Primary Key")),
         TranslateText(QStringLiteral("Created")), TranslateText(QStringLiteral("Modified"))});
    grid->setRowCount(int(Sources.size()));
    const QLocale locale;
    for (int r = 0; r < Sources.size(); ++r) {
        const QVListImportSource &s = *Sources.at(r);
        QString ext = s.FileExt;
        // Without a stored extension one is derived, and compression wins over format: a gzipped
        // CSV source shows "gz", an uncompressed one "csv".
        if (ext.isEmpty()) {
            switch (s.SourceCompressionFormat) {
            case QVSourceCompressionFormat::QVSCF_GZIP:
                ext = QStringLiteral("gz");
                break;
            case QVSourceCompressionFormat::QVSCF_ZIP:
                ext = QStringLiteral("zip");
                break;
            case QVSourceCompressionFormat::QVSCF_BZIP2:
                ext = QStringLiteral("bz2");
                break;
            default:
                ext = s.Format == QVSourceFormat::QVSF_CSV          ? QStringLiteral("csv")
                      : s.Format == QVSourceFormat::QVSF_EXCEL      ? QStringLiteral("xls")
                      : s.Format == QVSourceFormat::QVSF_FIXEDWIDTH ? QStringLiteral("txt")
                                                                    : QString();
            }
        }
        QString key;
        for (const auto &c : s.Columns) {
            // The first key column whose field is still known gives the name. A key mapped to an
            // unknown field is passed over, and with no match the cell stays blank.
            if (c->PrimaryKey && FieldsByID.contains(c->FieldID)) {
                key = FieldsByID.value(c->FieldID)->Name;
                break;
            }
        }
        grid->setItem(r, 0, readOnlyItem(ext));
        grid->setItem(r, 1, readOnlyItem(s.Name));
        grid->setItem(r, 2, readOnlyItem(key));
        grid->setItem(r, 3, readOnlyItem(locale.toString(s.Created, QLocale::ShortFormat)));
        grid->setItem(r, 4, readOnlyItem(locale.toString(s.Modified, QLocale::ShortFormat)));
    }
}

void TfrmImportSources::grdSourcesTitleClick(int column)
{
    if (Sources.isEmpty())
        return;
    // A second click on the same title reverses the order and a new title starts ascending: Name,
    // Name, Created gives ascending, descending, ascending.
    m_sourcesDescending = column == m_sourcesSortColumn ? !m_sourcesDescending : false;
    m_sourcesSortColumn = column;
    // Taken before the sort, because the grid's selection is a row number and would afterwards
    // point at a different source. It is found again by ID once the grid is refilled.
    const auto selected = currentSource();
    auto keyName = [this](const QVListImportSource &s) {
        for (const auto &c : s.Columns) {
            if (c->PrimaryKey && FieldsByID.contains(c->FieldID))
                return FieldsByID.value(c->FieldID)->Name;
        }
        return QString();
    };
    auto less = [&](const std::shared_ptr<QVListImportSource> &a,
                    const std::shared_ptr<QVListImportSource> &b) {
        switch (column) {
        case 0: {
            const int byExt = a->FileExt.compare(b->FileExt, Qt::CaseInsensitive);
            if (byExt != 0)
                return byExt < 0;
            // Sources with equal extensions are grouped by compression and then by format. The
            // factor 256 makes compression the leading part: codes 1 and 2 give 258, which comes
            // after 0 and 3 with 3.
            return int(a->SourceCompressionFormat) * 256 + int(a->Format) <
                   int(b->SourceCompressionFormat) * 256 + int(b->Format);
        }
        case 1:
            return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
        case 2:
            return keyName(*a).compare(keyName(*b), Qt::CaseInsensitive) < 0;
        case 3:
            return a->Created < b->Created;
        default:
            return a->Modified < b->Modified;
        }
    };
    std::stable_sort(Sources.begin(), Sources.end(), [&](const auto &a, const auto &b) {
        // Descending order swaps the arguments and does not negate the result. Negation would call
        // equal elements less than each other, which std::stable_sort does not allow; swapped,
        // ties keep their previous order.
        return m_sourcesDescending ? less(b, a) : less(a, b);
    });
    fillSourcesGrid();
    QHeaderView *titles = ui->grdSources->horizontalHeader();
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(column, m_sourcesDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (selected)
        selectSourceById(selected->ID);
}

// Sorts the Columns array itself and then redraws. Edits, the field picker and the painted button
// all use the grid row as an index into Columns, so the two must stay in step.
void TfrmImportSources::grdColumnsTitleClick(int column)
{
    if (Columns.isEmpty() || column < ccEnabled || column > ccField)
        return;
    m_columnsDescending = column == m_columnsSortColumn ? !m_columnsDescending : false;
    m_columnsSortColumn = column;
    sortSourceColumns(Columns, column, m_columnsDescending, FieldsByID);
    rebuildColumns();
    QHeaderView *titles = ui->grdColumns->horizontalHeader();
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(column, m_columnsDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Finds a source by its ID, since row numbers change with every sort or reload. An ID that is not
// in the list leaves nothing selected.
void TfrmImportSources::selectSourceById(qint32 id)
{
    for (int r = 0; r < Sources.size(); ++r) {
        if (Sources.at(r)->ID == id) {
            ui->grdSources->selectRow(r);
            ui->grdSources->scrollToItem(ui->grdSources->item(r, 1));
            return;
        }
    }
    ui->grdSources->clearSelection();
}

// Null when no whole row is selected, or when the row lies beyond the list. Callers test for this
// before they act.
std::shared_ptr<QVListImportSource> TfrmImportSources::currentSource() const
{
    const auto rows = ui->grdSources->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= Sources.size())
        return nullptr;
    return Sources.at(rows.first().row());
}

// Refreshes the read-only details beside the list. The column grid is emptied first, so with no
// selection it shows no leftovers of the previous source.
void TfrmImportSources::grdSourcesSelectCell()
{
    const auto source = currentSource();
    QTableWidget *grid = ui->grdShowColumns;
    grid->clearContents();
    grid->setRowCount(0);
    grid->setHorizontalHeaderLabels(
        {TranslateText(QStringLiteral("Column Header")), TranslateText(QStringLiteral("Field"))});
    if (!source) {
        ui->lbSourceName->clear();
        ui->lbSourceID->clear();
        ui->txtShowDesc->clear();
        return;
    }
    ui->lbSourceName->setText(source->Name);
    ui->lbSourceID->setText(QString::number(source->ID));
    ui->txtShowDesc->setPlainText(source->Description);
    grid->setRowCount(int(source->Columns.size()));
    for (int r = 0; r < source->Columns.size(); ++r) {
        const auto &c = source->Columns.at(r);
        // A column without a header is named by its position counted from 1, so the third one
        // shows as "Column 3" in translation.
        QString header = c->Header.isEmpty()
                             ? TranslateText(QStringLiteral("Column")) + u' ' + QString::number(r + 1)
                             : c->Header;
        if (c->PrimaryKey)
            header = QStringLiteral("\u26B7 ") + header;
        grid->setItem(r, 0, readOnlyItem(header));
        // A missing ID gives a null pointer here, so unmapped columns and those whose field is
        // gone both show an empty cell.
        const auto field = FieldsByID.value(c->FieldID);
        grid->setItem(r, 1, readOnlyItem(field ? field->Name : QString()));
    }
}

// Save and Next share one slot and one place in the flow; showSave decides which of the two is
// offered. The editor must have been filled or cleared beforehand.
void TfrmImportSources::openEditor(bool showSave)
{
    ui->btnSave->setVisible(showSave);
    ui->btnNext->setVisible(!showSave);
    ui->PageControl1->setCurrentWidget(ui->tabEditSource);
    ui->txtName->setFocus();
}

void TfrmImportSources::btnCreateNewClick()
{
    ClearEditor();
    // A null SelectedSource is what makes btnSaveClick create a source and not update one.
    SelectedSource = nullptr;
    openEditor(true);
    // The sample dialog opens straight away. If the user cancels it, the empty editor stays open
    // and can be filled in by hand.
    btnLoadFileClick();
}

void TfrmImportSources::btnEditClick()
{
    const auto source = currentSource();
    if (!source)
        return;
    // The source is copied into the editor, so edits do not touch the object in Sources and Cancel
    // has nothing to restore. Setting SelectedSource then makes the save an update of this source.
    LoadSource(*source);
    SelectedSource = source;
    openEditor(true);
}

void TfrmImportSources::btnImportClick()
{
    const auto source = currentSource();
    if (!source)
        return;
    SelectedSource = source;
    QFileDialog dialog(this, TranslateText(QStringLiteral("Open File")));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The filters follow the source, and the first one, made for its file type, is preselected.
    const QStringList filters = sourceFileFilters(*source);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The file is read before the editor changes: a file that does not fit leaves everything as it was.
    QList<QStringList> preview;
    {
        // The reader chain lives only in this block, so it is released before the editor is
        // filled. At most MaxPreviewRecords records are read.
        const auto chain = openSourceReader(dialog.selectedFiles().constFirst(), *source, sampleSizeLimit);
        preview = readRecords(*chain->reader(), MaxPreviewRecords);
    }
    // Has to precede ShowPreview: loading clears the preview rows and hides their panel, and the
    // preview grid takes its column count from the Columns filled here.
    LoadSource(*source);
    ShowPreview(std::move(preview));
    openEditor(false);
}

// Asks first, and anything but Yes leaves the source alone. The local entry goes after the server
// call has returned, and SelectedSource is dropped if it was the deleted one, so that it cannot be
// returned or updated later.
void TfrmImportSources::btnDeleteClick()
{
    const auto source = currentSource();
    if (!source)
        return;
    if (MessageDlg(TranslateText(QStringLiteral("Are you sure you want to delete")) + QStringLiteral(" \"") +
                       source->Name + QStringLiteral("\"?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    ListImport->RemoveImportSource(Token, source->ID);
    Sources.removeAll(source);
    if (SelectedSource == source)
        SelectedSource = nullptr;
    fillSourcesGrid();
}

void TfrmImportSources::btnSelectClick()
{
    const auto source = currentSource();
    if (!source)
        return;
    // The choice is stored before the dialog ends, because pickImportSource reads SelectedSource
    // after the modal loop returns Ok.
    SelectedSource = source;
    done(ModalResult::Ok);
}

void TfrmImportSources::btnCancelMainClick()
{
    done(ModalResult::Cancel);
}

void TfrmImportSources::btnCancelClick()
{
    ClearEditor();
    ui->PageControl1->setCurrentWidget(ui->tabSources);
}

// Resets the editor's working state and the widgets showing it. SelectedSource is left alone, so
// callers that start a new source must clear it themselves.
void TfrmImportSources::ClearEditor()
{
    ui->txtName->clear();
    ui->txtDesc->clear();
    Settings.clear();
    rebuildFileInfo();
    MatchCache.clear();
    FieldUsage.clear();
    Columns.clear();
    // Another source's columns come in their own order.
    m_columnsSortColumn = -1;
    m_columnsDescending = false;
    ui->grdColumns->horizontalHeader()->setSortIndicatorShown(false);
    rebuildColumns();
    PreviewRows.clear();
    FileExt.clear();
    // Wipes the keys of the previous source, so that they cannot be carried into the next one
    // opened in the editor.
    Pending.clearKeys();
    Pending.setup = QVEncryptionSetup::QVES_NA;
    ui->chkHeaderRow->setChecked(true);
    ui->chkHeaderVerify->setChecked(false);
    ui->chkHeaderVerify->setEnabled(true);
    ui->pnlPreview->setVisible(false);
}

// Fills the editor from a source, starting from a cleared one so that nothing of the last source
// remains. Codes from the server are converted to vocabulary names here, and btnSaveClick converts
// them back.
void TfrmImportSources::LoadSource(const QVListImportSource &source)
{
    ClearEditor();
    FileExt = source.FileExt;
    ui->txtName->setText(source.Name);
    ui->txtDesc->setPlainText(normalisedLineBreaks(source.Description));
    const quint8 layout = layoutOfSourceFormat(source.Format);
    Settings.fill(layout, encodingOfCodePage(source.CodePage),
                  compressionOfSourceFormat(source.SourceCompressionFormat), source.Delimiter,
                  source.TextQualifier, source.PaddingChar, source.ZipPassword, source.Encryption);
    rebuildFileInfo();
    // Keys are held as Latin-1 bytes, which can be overwritten in place when wiped; the save turns
    // them back with fromLatin1.
    Pending.publicKey = normalisedLineBreaks(source.EncryptionPublicKey).toLatin1();
    Pending.privateKey = normalisedLineBreaks(source.EncryptionPrivateKey).toLatin1();
    Pending.passPhrase = source.EncryptionPassPhrase.toLatin1();
    Pending.setup = source.EncryptionSetup;
    ui->chkHeaderRow->setChecked(source.ColumnHeaders);
    ui->chkHeaderVerify->setChecked(source.VerifyHeaders);
    // Headers can be verified only where the file has them, so this box follows the header box.
    ui->chkHeaderVerify->setEnabled(source.ColumnHeaders);
    for (const auto &c : source.Columns) {
        // Each column is copied, because the editor writes straight into these objects and must
        // not alter the listed source before a save.
        Columns.append(std::make_shared<QVListImportSourceColumn>(*c));
        // Counts how many columns use each field, so that double mappings can be marked. An ID of
        // 0 means unmapped and is not counted.
        if (c->FieldID != 0)
            ++FieldUsage[c->FieldID];
    }
    rebuildColumns();
}

// Lays out one row per setting with an editor to suit its key: a button, a pick list, a pick list
// that also takes typed text, or a plain edit box. The editors capture their row number, so the
// list must be rebuilt whenever rows are added or removed.
void TfrmImportSources::rebuildFileInfo()
{
    QTableWidget *grid = ui->FileInfo;
    // While this is set the editors' handlers ignore their signals, so replacing the widgets is
    // not taken for user input. The guard resets it on any way out.
    m_rebuilding = true;
    auto restore = qScopeGuard([this] { m_rebuilding = false; });
    grid->clearContents();
    grid->setRowCount(int(Settings.rows.size()));
    for (int r = 0; r < Settings.rows.size(); ++r) {
        const TFileSettingRow &row = Settings.rows.at(r);
        grid->setItem(r, 0, readOnlyItem(row.key));
        QStringList picks;
        bool typed = false;
        // The layouts are stored by code but offered in another order, so each is named
        // explicitly. Matching goes by text, which makes the order in the pick list free.
        if (row.key == Settings.keyName(V::kFormat))
            picks = {Vocabulary.layouts.at(slDelimited), Vocabulary.layouts.at(slFixedWidth),
                     Vocabulary.layouts.at(slSpreadsheet)};
        else if (row.key == Settings.keyName(V::kCompression))
            picks = Vocabulary.compressions;
        else if (row.key == Settings.keyName(V::kTextFormat))
            picks = Vocabulary.textFormats.mid(1);
        else if (row.key == Settings.keyName(V::kEncryptionType))
            picks = Vocabulary.encryptions;
        else if (row.key == Settings.keyName(V::kDelimiter)) {
            picks = {QStringLiteral(","), QStringLiteral("|"), QStringLiteral(";"), QStringLiteral("{tab}")};
            // These values may also be typed, so the entries are suggestions and any other
            // character can be entered.
            typed = true;
        } else if (row.key == Settings.keyName(V::kTextQualifier)) {
            picks = {QStringLiteral("\""), QStringLiteral("'")};
            typed = true;
        }
        if (row.key == Settings.keyName(V::kEncryptionDetails)) {
            auto *button = new QPushButton(row.value + QStringLiteral("..."), grid);
            button->setObjectName(QStringLiteral("btnEncryptionDetails"));
            connect(button, &QPushButton::clicked, this, [this] {
                const auto &editor = encryptionEditor();
                if (editor)
                    editor(this, Pending);
            });
            grid->setCellWidget(r, 1, button);
        } else if (!picks.isEmpty()) {
            auto *combo = new QComboBox(grid);
            combo->setObjectName(QStringLiteral("FileInfoValue%1").arg(r));
            combo->setEditable(typed);
            combo->addItems(picks);
            // Adding items selects the first one. For a fixed list an unknown value is shown as no
            // choice, since otherwise the user would see a setting the source does not have.
            if (!picks.contains(row.value) && !typed)
                combo->setCurrentIndex(-1);
            else
                combo->setCurrentText(row.value);
            // Connected after the initial value has been set, so filling the box does not count as
            // an edit.
            connect(combo, &QComboBox::currentTextChanged, this, [this, r](const QString &value) {
                if (!m_rebuilding)
                    fileInfoEdited(r, value);
            });
            grid->setCellWidget(r, 1, combo);
        } else {
            auto *edit = new QLineEdit(row.value, grid);
            edit->setObjectName(QStringLiteral("FileInfoValue%1").arg(r));
            // The ZIP password is typed masked, like every password of the console.
            if (row.key == Settings.keyName(V::kZipPassword))
                edit->setEchoMode(QLineEdit::Password);
            // textEdited reports typing and not setText. The value is written straight into its
            // row because these settings neither add nor remove others.
            connect(edit, &QLineEdit::textEdited, this, [this, r](const QString &value) {
                if (!m_rebuilding)
                    Settings.rows[r].value = value;
            });
            grid->setCellWidget(r, 1, edit);
        }
    }
}

// Passes a picked value to the settings, which may add or drop dependent rows. The rebuild is
// queued because it replaces the combo box whose signal is still being handled.
void TfrmImportSources::fileInfoEdited(int row, const QString &value)
{
    // Count and key are noted before the edit, since afterwards the row numbers may have shifted.
    // A format or encryption change rebuilds even at an equal count, as one set of rows can
    // replace another of the same size.
    const qsizetype before = Settings.rows.size();
    const QString key = Settings.rows.value(row).key;
    Settings.edit(row, value, Pending);
    // Rows come and go with a new format, compression or encryption: the list is laid out again, later.
    if (Settings.rows.size() != before || key == Settings.keyName(V::kFormat) ||
        key == Settings.keyName(V::kEncryptionType))
        QMetaObject::invokeMethod(
            this, [this] { rebuildFileInfo(); }, Qt::QueuedConnection);
}

// Gives the mapping as shown in the grid: a warning sign if several columns use the field, a key
// sign for a primary key, then name and type in brackets. The usage count includes the column
// being drawn, so the warning starts at 2. Unknown fields give an empty text.
QString TfrmImportSources::fieldText(qint32 fieldId) const
{
    const auto field = FieldsByID.value(fieldId);
    if (!field)
        return {};
    QString text;
    if (FieldUsage.value(fieldId) > 1)
        text += QStringLiteral("\u26A0 ");
    if (field->PrimaryKey)
        text += QStringLiteral("\u26B7 ");
    return text + field->Name + QStringLiteral(" (") + Vocabulary.fieldTypes.value(int(field->FieldType)) +
           u')';
}

void TfrmImportSources::rebuildColumns()
{
    QTableWidget *grid = ui->grdColumns;
    // Filling cells would emit itemChanged and send each value through columnItemChanged as if the
    // user had typed it.
    const QSignalBlocker blocker(grid);
    grid->clearContents();
    grid->setColumnCount(7);
    grid->setHorizontalHeaderLabels(
        {TranslateText(QStringLiteral("Enabled")), TranslateText(QStringLiteral("Required")),
         TranslateText(QStringLiteral("Order")), TranslateText(QStringLiteral("Width")),
         TranslateText(QStringLiteral("PK")), TranslateText(QStringLiteral("Header")),
         TranslateText(QStringLiteral("Field Mapping"))});
    // One row more than there are columns: the empty last row is where a new column is typed in.
    grid->setRowCount(int(Columns.size()) + 1);
    for (int r = 0; r < Columns.size(); ++r) {
        const QVListImportSourceColumn &c = *Columns.at(r);
        grid->setItem(r, ccEnabled, checkItem(c.Enabled));
        grid->setItem(r, ccRequired, checkItem(c.Required));
        // An order of -1 and a width of 0 mean "not set" and show as blank. Order 0 is a real
        // position and is shown.
        grid->setItem(r, ccOrder, new QTableWidgetItem(c.Order >= 0 ? QString::number(c.Order) : QString()));
        grid->setItem(r, ccWidth,
                      new QTableWidgetItem(c.Length != 0 ? QString::number(c.Length) : QString()));
        grid->setItem(r, ccPK, checkItem(c.PrimaryKey));
        grid->setItem(r, ccHeader, new QTableWidgetItem(c.Header));
        grid->setItem(r, ccField, readOnlyItem(fieldText(c.FieldID)));
    }
    const int last = int(Columns.size());
    // In the spare row only order, width and header can be typed; ticks and a mapping need an
    // existing column.
    for (int c : {ccEnabled, ccRequired, ccPK, ccField})
        grid->setItem(last, c, readOnlyItem(QString()));
    for (int c : {ccOrder, ccWidth, ccHeader})
        grid->setItem(last, c, new QTableWidgetItem);
}

// Writes an edited cell back to its column, or creates a column from the spare row. Rebuilds are
// queued because they delete the item this handler was given.
void TfrmImportSources::columnItemChanged(QTableWidgetItem *item)
{
    const int r = item->row();
    const int col = item->column();
    if (r == Columns.size()) {
        // Typing an order or a header into the empty last row makes a new column.
        if ((col == ccOrder && !item->text().isEmpty()) || (col == ccHeader && !item->text().isEmpty())) {
            auto c = std::make_shared<QVListImportSourceColumn>();
            c->Enabled = true;
            // Starting at -1 gives the first column order 0. With orders 0, 1 and 4 present, a
            // typed header gets order 5.
            qint32 largest = -1;
            for (const auto &other : std::as_const(Columns))
                largest = std::max(largest, other->Order);
            bool ok = false;
            const int typed = item->text().toInt(&ok);
            // An order typed by the user is taken as it is, and text that is no number becomes -1,
            // shown as blank.
            c->Order = col == ccOrder ? (ok ? typed : -1) : largest + 1;
            if (col == ccHeader)
                c->Header = item->text();
            Columns.append(c);
            QMetaObject::invokeMethod(
                this, [this] { rebuildColumns(); }, Qt::QueuedConnection);
        }
        return;
    }
    if (r < 0 || r > Columns.size())
        return;
    QVListImportSourceColumn &c = *Columns[r];
    bool ok = false;
    switch (col) {
    case ccEnabled:
        c.Enabled = item->checkState() == Qt::Checked;
        break;
    case ccRequired:
        c.Required = item->checkState() == Qt::Checked;
        break;
    case ccPK:
        if (item->checkState() == Qt::Checked) {
            // There is one key column at most: the others are cleared before this one is set. The
            // queued rebuild then removes their ticks from the grid.
            for (auto &other : Columns)
                other->PrimaryKey = false;
            c.PrimaryKey = true;
        } else {
            c.PrimaryKey = false;
        }
        QMetaObject::invokeMethod(
            this, [this] { rebuildColumns(); }, Qt::QueuedConnection);
        break;
    case ccOrder: {
        const int v = item->text().toInt(&ok);
        // Empty or non-numeric text counts as no order, the same -1 that the grid draws as blank.
        c.Order = ok ? v : -1;
        break;
    }
    case ccWidth: {
        const int v = item->text().toInt(&ok);
        c.Length = qint16(ok ? v : 0);
        break;
    }
    case ccHeader:
        c.Header = item->text();
        break;
    default:
        break;
    }
    // A last column left with no order, width or header goes again.
    if (r == Columns.size() - 1 && c.Order == -1 && c.Length == 0 && c.Header.isEmpty()) {
        // The reference c belongs to the column removed here and must not be used after this.
        Columns.removeLast();
        QMetaObject::invokeMethod(
            this, [this] { rebuildColumns(); }, Qt::QueuedConnection);
    }
}

// Replaces file settings, columns and preview with those of a sample file. Name, description and
// pending encryption keys are kept, so it can be used on a source already being edited.
void TfrmImportSources::btnLoadFileClick()
{
    TfrmRecordFile dialog(this);
    dialog.sampleSizeLimit = sampleSizeLimit;
    if (!m_colors.isEmpty())
        dialog.SetColors(m_colors);
    // Giving up at the file choice or in the dialog returns before anything in the editor has
    // changed.
    if (!dialog.OpenFile() || execModal(&dialog) != ModalResult::Ok)
        return;
    // The preview is read first: a sample that fails half-way leaves the editor as it was.
    QList<QStringList> preview;
    {
        const auto chain = dialog.OpenReader();
        preview = readRecords(*chain->reader(), MaxPreviewRecords);
    }
    const QString name = QFileInfo(dialog.FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the part after the last dot counts: "list.csv.gz" gives "gz", and a name without a dot
    // gives an empty extension.
    FileExt = dot < 0 ? QString() : name.mid(dot + 1);
    // A zero character stands for "none" and becomes an empty string, not a string holding a null
    // character.
    QString delimiter = dialog.GetDelimiter() ? QString(QChar(dialog.GetDelimiter())) : QString();
    QString qualifier = dialog.GetQualifier() ? QString(QChar(dialog.GetQualifier())) : QString();
    // The sample dialog supplies no padding character or encryption, so these start as a space and
    // as no encryption.
    Settings.fill(dialog.FileFormat, dialog.Encoding, dialog.Compression, delimiter, qualifier,
                  QStringLiteral(" "), dialog.ZipPassword, QVEncryptionType::QVET_NA);
    rebuildFileInfo();
    ui->chkHeaderRow->setChecked(dialog.HasHeaders());
    ui->chkHeaderVerify->setEnabled(dialog.HasHeaders());
    Columns.clear();
    // Cached matches and usage counts describe the columns just dropped and would give wrong
    // suggestions and warnings for the new ones.
    MatchCache.clear();
    FieldUsage.clear();
    if (!dialog.PreviewRows.isEmpty()) {
        // A copy is prepared, so the dialog's own breaks stay as they were. An empty sample skips
        // this step and leaves no columns.
        QList<qint32> breaks = dialog.Breaks;
        TFixedWidthReader::prepareBreaks(breaks);
        Columns = columnsForSample(dialog.PreviewRows.first(), dialog.HasHeaders(), dialog.FileFormat, breaks,
                                   dialog.FirstLineLength);
    }
    rebuildColumns();
    dialog.ZipPassword.fill(u'\0'); // the editor's settings hold it from here on
    // Comes after the columns are made, because the preview grid has one column for each of them.
    ShowPreview(std::move(preview));
}

void TfrmImportSources::ShowPreview(QList<QStringList> rows)
{
    PreviewRows = std::move(rows);
    fillPreview();
    ui->pnlPreview->setVisible(true);
}

void TfrmImportSources::fillPreview()
{
    QTableWidget *grid = ui->grdPreview;
    const bool headers = ui->chkHeaderRow->isChecked();
    // With headers the file's first record serves as the title row. Without them a row of "Column
    // n" titles is put on top and the records move down by one.
    const int titleRows = headers ? 0 : 1;
    grid->clearContents();
    grid->setColumnCount(int(Columns.size()));
    // The grid has at least two rows, even for an empty sample. Five records without headers need
    // six.
    grid->setRowCount(std::max(2, int(PreviewRows.size()) + titleRows));
    for (int c = 0; c < Columns.size(); ++c) {
        if (!headers)
            grid->setItem(
                0, c, readOnlyItem(TranslateText(QStringLiteral("Column")) + u' ' + QString::number(c + 1)));
        for (int r = 0; r < PreviewRows.size(); ++r)
            grid->setItem(r + titleRows, c, readOnlyItem(PreviewRows.at(r).value(c)));
    }
}

// Runs on user clicks only; setChecked from the loading code does not emit clicked. Without a
// header row there is nothing to verify, so that box is unticked as well as disabled.
void TfrmImportSources::chkHeaderRowClick()
{
    const bool headers = ui->chkHeaderRow->isChecked();
    ui->chkHeaderVerify->setEnabled(headers);
    if (!headers)
        ui->chkHeaderVerify->setChecked(false);
    fillPreview();
}

void TfrmImportSources::btnAutoMapClick()
{
    // The question is asked only when there is no preview; with sample data the mapping starts at
    // once.
    if (PreviewRows.isEmpty() &&
        MessageDlg(
            TranslateText(QStringLiteral("With no file loaded, analysis will be limited to column headers "
                                         "only. Continue anyways?")),
            MsgDlgType::Warning, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    {
        auto busy = std::make_unique<TPacifier>(this, false, QString(), true);
        busy->SetMax(int(Columns.size()));
        WaitCursor cursor;
        // Declared last and so run first on leaving the block, even if the mapping ends with an
        // exception: the grid then shows whatever was mapped up to that point.
        auto repaint = qScopeGuard([this] { rebuildColumns(); });
        autoMapColumns(Columns, MatchCache, PreviewRows, ui->chkHeaderRow->isChecked(), FieldsByID,
                       FieldUsage, listManagerSuggester(ListManager, Token),
                       [&busy](int i, const QString &text) {
                           busy->SetText(text);
                           busy->SetPosition(i);
                       });
    }
}

// Offers the suggested fields for one column and applies the choice. The argument is an index into
// Columns, which is also the grid row.
void TfrmImportSources::PickField(int column)
{
    if (column < 0 || column >= Columns.size())
        return;
    const auto &picker = fieldPicker();
    TColumnAnalysis *analysis = nullptr;
    {
        WaitCursor cursor;
        // A pointer carries the result out of the block, so the wait cursor has gone by the time
        // the picker opens.
        analysis =
            &LoadFieldSuggestions(MatchCache, *Columns.at(column), PreviewRows, ui->chkHeaderRow->isChecked(),
                                  listManagerSuggester(ListManager, Token));
    }
    if (!picker)
        return;
    // The grid opens sorted by match, best first.
    TFieldPickerModel model(Fields, *analysis, FieldUsage, Vocabulary.fieldTypes);
    const QVListImportSourceColumn &current = *Columns.at(column);
    const std::optional<qint32> chosen =
        picker(this, FieldPick{model, current.Header, analysis->SuggestedType, current.FieldID, m_colors});
    // No value means that the picker was cancelled, and an unknown ID is ignored. FieldUsage goes
    // along with the change so that the double mapping signs are right in the rebuild that
    // follows.
    if (chosen && FieldsByID.contains(*chosen))
        pickFieldForColumn(Columns, column, *FieldsByID.value(*chosen), FieldUsage);
    rebuildColumns();
}

void TfrmImportSources::btnSaveClick()
{
    // Save and Next share this slot, and sender() tells them apart. It is valid only during a call
    // made by a signal, so it is read before anything else.
    const bool viaNext = sender() == ui->btnNext;
    // Validation comes before any conversion or server call; a failure leaves the editor open with
    // its contents intact.
    const QString failure = validateImportSource(ui->txtName->text(), Settings, Columns);
    if (!failure.isEmpty()) {
        MessageDlg(failure, MsgDlgType::Error, MsgDlgBtn::OK);
        if (ui->txtName->text().trimmed().isEmpty())
            ui->txtName->setFocus();
        return;
    }
    // The layout decides which settings are sent. A delimited source sends code page, qualifier
    // and delimiter, a fixed-width one code page and padding, and a spreadsheet leaves the strings
    // empty and the code page 0.
    const quint8 layout = Settings.layout();
    QString delimiter, qualifier, padding;
    qint32 codePage = 0;
    if (layout == slDelimited) {
        codePage = codePageOf(encodingOfName(Vocabulary, Settings.value(V::kTextFormat)));
        qualifier = Settings.value(V::kTextQualifier);
        delimiter = delimiterSent(Settings.value(V::kDelimiter));
    } else if (layout == slFixedWidth) {
        codePage = codePageOf(encodingOfName(Vocabulary, Settings.value(V::kTextFormat)));
        padding = Settings.value(V::kPaddingChar);
    }
    const QVSourceCompressionFormat compression =
        compressionOfName(Vocabulary, Settings.value(V::kCompression));
    // The password is sent only for ZIP, so one left from an earlier choice of compression is not
    // stored with another kind.
    const QString zipPassword =
        compression == QVSourceCompressionFormat::QVSCF_ZIP ? Settings.value(V::kZipPassword) : QString();
    const QVEncryptionType encryption = encryptionOfName(Vocabulary, Settings.value(V::kEncryptionType));
    const bool encrypted = encryption != QVEncryptionType::QVET_NA;
    // Without encryption empty keys are sent, even if Pending still holds some from before the
    // type was changed.
    const QString publicKey = encrypted ? QString::fromLatin1(Pending.publicKey) : QString();
    const QString privateKey = encrypted ? QString::fromLatin1(Pending.privateKey) : QString();
    const QString passPhrase = encrypted ? QString::fromLatin1(Pending.passPhrase) : QString();
    {
        WaitCursor cursor;
        // An existing source is updated under its own ID. Otherwise the ID returned by the server
        // is kept, so that the reload can select the new source.
        if (SelectedSource) {
            SelectedSourceID = ListImport->UpdateImportSource(
                Token, SelectedSource->ID, ui->txtName->text(), Settings.sourceFormat(), delimiter, qualifier,
                ui->chkHeaderRow->isChecked(), ui->chkHeaderVerify->isChecked(), zipPassword, codePage,
                Columns, compression, padding, ui->txtDesc->toPlainText(), FileExt, encryption, publicKey,
                privateKey, passPhrase, Pending.setup);
            SelectedSourceID = SelectedSource->ID;
        } else {
            SelectedSourceID = ListImport->CreateImportSource(
                Token, ui->txtName->text(), Settings.sourceFormat(), delimiter, qualifier,
                ui->chkHeaderRow->isChecked(), ui->chkHeaderVerify->isChecked(), zipPassword, codePage,
                Columns, compression, padding, ui->txtDesc->toPlainText(), FileExt, encryption, publicKey,
                privateKey, passPhrase, Pending.setup);
        }
    }
    // The editor is emptied only after the server call has returned; the values sent are read from
    // it up to then.
    ClearEditor();
    reloadSources();
    // Nothing follows "Next >>" yet: after its notice the saved source is shown on the sources page.
    if (viaNext)
        MessageDlg(QStringLiteral("goto dest"), MsgDlgType::Information, MsgDlgBtn::OK);
    ui->PageControl1->setCurrentWidget(ui->tabSources);
}

// Fetches the list again and points SelectedSource at the new object with the saved ID. The old
// pointer would still show the state before the save; if the ID is missing it stays null.
void TfrmImportSources::reloadSources()
{
    {
        WaitCursor cursor;
        Sources = ListImport->GetImportSources(Token);
    }
    fillSourcesGrid();
    SelectedSource = nullptr;
    for (const auto &s : std::as_const(Sources)) {
        if (s->ID == SelectedSourceID)
            SelectedSource = s;
    }
    selectSourceById(SelectedSourceID);
}

// Runs the dialog in selection mode and returns the chosen source, or null if it was not ended
// with Ok. The shared pointer keeps the source alive after the form has gone.
std::shared_ptr<QVListImportSource> pickImportSource(QWidget *owner, qint32 selectedSourceId)
{
    QVSession &session = Session();
    // Both services are created on first use and must exist before the form gets them, because it
    // calls them as soon as it is shown.
    if (!session.ListImportService)
        CreateListImportService();
    if (!session.ListManagerService)
        CreateListManagerService();
    TfrmImportSources form(owner);
    form.ImportMode = false;
    form.Token = session.SessionToken();
    form.ListManager = session.ListManagerService;
    form.ListImport = session.ListImportService;
    form.SelectedSourceID = selectedSourceId;
    if (execModal(&form) != ModalResult::Ok)
        return nullptr;
    return form.SelectedSource;
}
