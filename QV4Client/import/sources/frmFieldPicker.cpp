/*
 * Lets the user pick one row of a field grid whose model is supplied from outside. Showing the
 * dialog centres it, translates it and sets the column widths; the last column is then stretched
 * to the space left over. The buttons and a double click end it with a modal result, after which
 * the caller reads SelectedIndex.
 */
#include "import/sources/frmFieldPicker.h"

#include "foundation/WindowHelpers.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmFieldPicker.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

TfrmFieldPicker::TfrmFieldPicker(QWidget *owner)
    : QDialog(owner, Qt::Tool), ui(std::make_unique<Ui::TfrmFieldPicker>())
{
    ui->setupUi(this);
    setSizeGripEnabled(true);
    QHeaderView *header = ui->grdFields->horizontalHeader();
    header->setFixedHeight(14);
    header->setSectionResizeMode(QHeaderView::Interactive);
    ui->grdFields->verticalHeader()->setVisible(false);
    ui->grdFields->verticalHeader()->setDefaultSectionSize(16);
    ui->grdFields->viewport()->installEventFilter(this);
    connect(ui->btnSelect, &QPushButton::clicked, this, &TfrmFieldPicker::btnSelectClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmFieldPicker::btnCancelClick);
    // Only data rows report a double click; the title row is the header and closes nothing.
    connect(ui->grdFields, &QTableView::doubleClicked, this, &TfrmFieldPicker::grdFieldsDblClick);
}

TfrmFieldPicker::~TfrmFieldPicker() = default;

QTableView *TfrmFieldPicker::grdFields() const
{
    return ui->grdFields;
}
TXPButton *TfrmFieldPicker::btnSelect() const
{
    return ui->btnSelect;
}
TXPButton *TfrmFieldPicker::btnCancel() const
{
    return ui->btnCancel;
}

// The current cell can stay valid after its row has been deselected, so the selection is tested as
// well.
int TfrmFieldPicker::SelectedIndex() const
{
    const QModelIndex current = ui->grdFields->currentIndex();
    if (!current.isValid() || !ui->grdFields->selectionModel() ||
        !ui->grdFields->selectionModel()->isRowSelected(current.row(), current.parent()))
        return -1;
    return current.row();
}

void TfrmFieldPicker::SelectRow(int index)
{
    QAbstractItemModel *model = ui->grdFields->model();
    if (!model || index < 0 || index >= model->rowCount())
        return;
    const QModelIndex cell = model->index(index, 0);
    ui->grdFields->setCurrentIndex(cell);
    ui->grdFields->selectRow(index);
    // Rows are 16 pixels high, so a viewport of 160 shows 10. With 50 rows, indexes 0 to 9 scroll
    // to the top, 40 and above to the bottom, and those between put their row first.
    const int perScreen = qMax(1, ui->grdFields->viewport()->height() / 16);
    if (index < perScreen)
        ui->grdFields->scrollToTop();
    else if (index >= model->rowCount() - perScreen)
        ui->grdFields->scrollToBottom();
    else
        ui->grdFields->scrollTo(cell, QAbstractItemView::PositionAtTop);
}

void TfrmFieldPicker::SetColors(const QColor &gridColor, const QColor &formColor, const QColor &selectFont,
                                const QColor &cancelFont, const QColor &)
{
    paintBackground(ui->grdFields->viewport(), gridColor);
    paintBackground(this, formColor);
    paintTextColor(ui->btnSelect, selectFont);
    paintTextColor(ui->btnCancel, cancelFont);
}

// Centring and FormShow run only on the change from hidden to visible. The last column is fitted
// after the base call, when the viewport has been laid out.
void TfrmFieldPicker::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        centreOnOwner(this);
        FormShow();
    }
    QDialog::setVisible(visible);
    if (visible)
        fitLastColumn();
}

void TfrmFieldPicker::FormShow()
{
    TranslateControl(this);
    // The column header is the user's own text: it is not translated.
    setWindowTitle(QStringLiteral("Select Field for \"") + ColumnHeader + QLatin1Char('"'));
    const int widths[] = {17, 82, 59, 35};
    for (int column = 0; column < 4; ++column)
        ui->grdFields->setColumnWidth(column, widths[column]);
}

void TfrmFieldPicker::fitLastColumn()
{
    QAbstractItemModel *model = ui->grdFields->model();
    if (!model || model->columnCount() == 0)
        return;
    const int last = model->columnCount() - 1;
    int used = 0;
    for (int column = 0; column < last; ++column)
        used += ui->grdFields->columnWidth(column);
    // When the other columns already fill the viewport the last one keeps its width.
    const int width = ui->grdFields->viewport()->width() - used;
    if (width > 0)
        ui->grdFields->setColumnWidth(last, width);
}

void TfrmFieldPicker::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitLastColumn();
}

bool TfrmFieldPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->grdFields->viewport() && event->type() == QEvent::MouseButtonRelease)
        fitLastColumn();
    return QDialog::eventFilter(watched, event);
}

// Ok does not promise a row: with nothing selected SelectRow(-1) returns at once and SelectedIndex
// stays -1.
void TfrmFieldPicker::btnSelectClick()
{
    SelectRow(SelectedIndex());
    done(ModalResult::Ok);
}

void TfrmFieldPicker::btnCancelClick()
{
    done(ModalResult::Cancel);
}

void TfrmFieldPicker::grdFieldsDblClick(const QModelIndex &index)
{
    if (index.isValid())
        done(ModalResult::Ok);
}

// Escape and the window's close box arrive here, so they too end with the Cancel result instead of
// QDialog's own 0.
void TfrmFieldPicker::reject()
{
    btnCancelClick();
}
