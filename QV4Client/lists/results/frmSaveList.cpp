/*
 * Turns a query result into one or more lists on the server, with a choice of columns, a category
 * and a split into segments. FormShow loads ColumnEntries and m_segments, which hold the state;
 * the two tables merely display it. An edit goes from the widget's signal into that state, and
 * showColumns or showSegments then redraws with signals blocked so that the redraw is not taken
 * for another edit. btnCreateClick reads the state back, checks the names, creates a list for each
 * segment and finally sends the split in one call.
 */
#include "lists/results/frmSaveList.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "server/soap/SoapErrors.h"
#include "ui_frmSaveList.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

using namespace QVWebServices;

namespace {

QString sp(const char *key, const char *text)
{
    return TranslatePhrase("frmSaveList", key, QString::fromUtf8(text));
}

QString tt(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

QString newCategoryCaption()
{
    return sp("frmstring1", "New Category") + QStringLiteral("...");
}

// These number the cells of lstColumns. The segment grid uses SegmentTable's own numbers, where
// the name is column 1 and not 2.
enum ColumnListColumn
{
    CheckColumn = 0,
    DupesColumn = 1,
    NameColumn = 2
};

} // namespace

TfrmSaveList::TfrmSaveList(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmSaveList>())
{
    ui->setupUi(this);
    setMinimumSize(460, 200);
    paintBackground(this, FormColor);
    ui->lstColumns->setColumnCount(3);
    ui->lstColumns->horizontalHeader()->hide();
    ui->lstColumns->verticalHeader()->hide();
    ui->lstColumns->verticalHeader()->setDefaultSectionSize(24);
    ui->lstColumns->setColumnWidth(CheckColumn, 22);
    ui->lstColumns->setColumnWidth(DupesColumn, 22);
    ui->lstColumns->horizontalHeader()->setStretchLastSection(true);
    ui->lstColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->sgSegments->verticalHeader()->hide();
    ui->sgSegments->verticalHeader()->setDefaultSectionSize(17);
    ui->sgSegments->setTabKeyNavigation(true);
    // The grid's key events are watched so that a cell change can be told apart by whether Delete
    // is held.
    ui->sgSegments->installEventFilter(this);
    connect(ui->btnCheckAll, &QPushButton::clicked, this, &TfrmSaveList::btnCheckAllClick);
    connect(ui->btnUncheckAll, &QPushButton::clicked, this, &TfrmSaveList::btnUncheckAllClick);
    // activated and clicked follow the user's actions, not an index or check state set in code.
    // The two table signals below also fire on changes made in code, which is why the show methods
    // block them.
    connect(ui->cbCategory, &QComboBox::activated, this, &TfrmSaveList::cbCategoryChange);
    connect(ui->chkExclusive, &QCheckBox::clicked, this, &TfrmSaveList::chkExclusiveClick);
    connect(ui->btnCreate, &QPushButton::clicked, this, &TfrmSaveList::btnCreateClick);
    connect(ui->sgSegments, &QTableWidget::cellChanged, this, &TfrmSaveList::sgSegmentsSetEditText);
    connect(ui->lstColumns, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { columnChanged(item->row(), item->column()); });
}

TfrmSaveList::~TfrmSaveList() = default;

QTableWidget *TfrmSaveList::lstColumns() const
{
    return ui->lstColumns;
}
QTableWidget *TfrmSaveList::sgSegments() const
{
    return ui->sgSegments;
}
QComboBox *TfrmSaveList::cbCategory() const
{
    return ui->cbCategory;
}
QCheckBox *TfrmSaveList::chkExclusive() const
{
    return ui->chkExclusive;
}
QCheckBox *TfrmSaveList::chkRandom() const
{
    return ui->chkRandom;
}
QLabel *TfrmSaveList::lbRemaining() const
{
    return ui->lbRemaining;
}
QLabel *TfrmSaveList::Label4() const
{
    return ui->Label4;
}
TXPButton *TfrmSaveList::btnCreate() const
{
    return ui->btnCreate;
}

// Filling the dialog calls the server and may throw. The error is reported here and the window
// still opens with what was filled up to then.
void TfrmSaveList::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        try {
            FormShow();
        } catch (...) {
            handleAppException(std::current_exception());
        }
    }
    QDialog::setVisible(visible);
}

void TfrmSaveList::FormShow()
{
    TranslateControl(this);
    setWindowTitle(sp("frmtitle", "Save List"));
    ColumnEntries.clear();
    // A null column still gets an entry, with ID 0 and no name, so that entry numbers keep
    // matching Columns and KeyColumn.
    for (int i = 0; i < Columns.size(); ++i) {
        TField entry;
        entry.FieldID = Columns.at(i) ? Columns.at(i)->ID : 0;
        entry.Name = Columns.at(i) ? Columns.at(i)->Name : QString();
        entry.SuppressDuplicates = i == KeyColumn;
        ColumnEntries.append(entry);
    }
    showColumns();
    {
        const QSignalBlocker block(ui->cbCategory);
        ui->cbCategory->clear();
        for (const auto &category : ListManager->GetListCategories(Token)) {
            if (!category)
                continue;
            // The ID travels as item data, which btnCreateClick reads back as the target category.
            ui->cbCategory->addItem(category->Name, category->ID);
            if (category->ID == CategoryID)
                ui->cbCategory->setCurrentIndex(ui->cbCategory->count() - 1);
        }
        // cbCategoryChange knows this item by its place at the end, not by its text or its 0, so
        // it has to be added last.
        ui->cbCategory->addItem(newCategoryCaption(), 0);
        m_lastCategoryIndex = ui->cbCategory->currentIndex();
    }
    m_segments.reset(RecordCount);
    ui->lbRecordCount->setText(QString::number(RecordCount));
    showSegments();
}

// Rebuilds the table from ColumnEntries, so callers change the entries first and then call this.
// The key column is shown ticked in both boxes whatever its entry says about inclusion.
void TfrmSaveList::showColumns()
{
    const QSignalBlocker block(ui->lstColumns);
    ui->lstColumns->setRowCount(int(ColumnEntries.size()));
    const QString hint = sp("frmstring4", "Suppress duplicates.");
    for (int i = 0; i < ColumnEntries.size(); ++i) {
        const TField &entry = ColumnEntries.at(i);
        const bool key = i == KeyColumn;
        auto *check = new QTableWidgetItem;
        // Without ItemIsEnabled a box is greyed and cannot be clicked, which fixes the key
        // column's tick.
        check->setFlags(key ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(entry.Checked || key ? Qt::Checked : Qt::Unchecked);
        auto *dupes = new QTableWidgetItem;
        const bool dupesEnabled = !key && entry.Checked;
        dupes->setFlags(dupesEnabled ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::ItemIsUserCheckable);
        // An unticked column shows no duplicates tick, but its entry keeps the setting: untick a
        // column and tick it again, and the earlier choice comes back.
        dupes->setCheckState(entry.SuppressDuplicates && (entry.Checked || key) ? Qt::Checked
                                                                                : Qt::Unchecked);
        dupes->setToolTip(hint);
        auto *name = new QTableWidgetItem(entry.Name);
        name->setFlags(Qt::ItemIsEnabled);
        const QColor back = i % 2 == 0 ? QColor(0xFB, 0xFB, 0xFB) : QColor(0xEE, 0xEE, 0xEE);
        for (QTableWidgetItem *item : {check, dupes, name})
            item->setBackground(back);
        // The table takes ownership of the new items and deletes the ones they replace.
        ui->lstColumns->setItem(i, CheckColumn, check);
        ui->lstColumns->setItem(i, DupesColumn, dupes);
        ui->lstColumns->setItem(i, NameColumn, name);
    }
}

// Carries a click on one of the two boxes into ColumnEntries. The key row is ignored, and the
// duplicates box counts only while its column is included.
void TfrmSaveList::columnChanged(int row, int column)
{
    if (row < 0 || row >= ColumnEntries.size() || row == KeyColumn)
        return;
    QTableWidgetItem *item = ui->lstColumns->item(row, column);
    if (!item)
        return;
    if (column == CheckColumn)
        ColumnEntries[row].Checked = item->checkState() == Qt::Checked;
    else if (column == DupesColumn && ColumnEntries.at(row).Checked)
        ColumnEntries[row].SuppressDuplicates = item->checkState() == Qt::Checked;
    // The redraw is needed because the inclusion tick also enables or greys the duplicates box. It
    // replaces the table's items, so item must not be used after this call.
    showColumns();
}

void TfrmSaveList::btnCheckAllClick()
{
    for (TField &entry : ColumnEntries)
        entry.Checked = true;
    showColumns();
}

void TfrmSaveList::btnUncheckAllClick()
{
    // The key's entry is skipped because the key is part of the saved lists regardless of the
    // other ticks.
    for (int i = 0; i < ColumnEntries.size(); ++i)
        if (i != KeyColumn)
            ColumnEntries[i].Checked = false;
    showColumns();
}

// Remembers an ordinary choice and treats the last item as a request for a new category. That
// request ends either with the new category selected or, on a cancel or a server refusal, with the
// earlier one back.
void TfrmSaveList::cbCategoryChange()
{
    const int last = ui->cbCategory->count() - 1;
    if (ui->cbCategory->currentIndex() != last) {
        m_lastCategoryIndex = ui->cbCategory->currentIndex();
        return;
    }
    // The remembered index is still right at this point, because the items change only after the
    // server has created the category.
    const auto restore = [this] {
        const QSignalBlocker block(ui->cbCategory);
        ui->cbCategory->setCurrentIndex(m_lastCategoryIndex);
    };
    QInputDialog input(this);
    input.setWindowTitle(sp("frmstring1", "New Category"));
    input.setLabelText(sp("frmstring4", "Please name the category you wish to create"));
    input.setInputMode(QInputDialog::TextInput);
    if (execModal(&input) != QDialog::Accepted) {
        // Cancelling keeps the category chosen before, never the item that only asks for a new one.
        restore();
        return;
    }
    const QString name = input.textValue();
    try {
        const qint32 id = ListManager->CreateListCategory(Token, name, 0);
        const QSignalBlocker block(ui->cbCategory);
        // Inserting at the top moves the others down by one and leaves the item that asks for a
        // new category at the end, where it is looked for.
        ui->cbCategory->insertItem(0, name, id);
        ui->cbCategory->setCurrentIndex(0);
        m_lastCategoryIndex = 0;
    } catch (const qv::soap::ERemotableException &error) {
        restore();
        MessageDlg(error.message(), MsgDlgType::Error, MsgDlgBtn::OK);
    }
}

void TfrmSaveList::chkExclusiveClick()
{
    m_segments.setExclusive(ui->chkExclusive->isChecked());
    // Without exclusive mode the grid gains an offset column, so a narrow dialog is widened first.
    if (!m_segments.exclusive() && width() < 600)
        resize(600, height());
    showSegments();
}

// Redraws the grid, the remaining count and the layout from m_segments. It runs after each edit
// because one cell can change other rows, for example by appending a placeholder or refilling the
// last count.
void TfrmSaveList::showSegments()
{
    m_updating = true;
    // Setting a cell's text emits cellChanged, which would come back through sgSegmentsSetEditText
    // as if the user had typed it. The m_updating flag guards against the same loop.
    const QSignalBlocker block(ui->sgSegments);
    const bool exclusive = m_segments.exclusive();
    // Taking the fourth column away loses no offsets, since they are kept in m_segments and not in
    // the grid.
    ui->sgSegments->setColumnCount(exclusive ? 3 : 4);
    QStringList headers{QString(), tt("List Name"), tt("Record Count")};
    if (!exclusive)
        headers.append(tt("Offset"));
    ui->sgSegments->setHorizontalHeaderLabels(headers);
    ui->sgSegments->setColumnWidth(0, 10);
    ui->sgSegments->setColumnWidth(1, 175);
    ui->sgSegments->setColumnWidth(2, 100);
    if (!exclusive)
        ui->sgSegments->setColumnWidth(3, 90);
    // The grid is as wide as its columns and a scroll bar beside them, and the dialog widens with it,
    // so that no column is cut off; the button below stays at the grid's right edge.
    QTableWidget *grid = ui->sgSegments;
    grid->resize(grid->horizontalHeader()->length() + 2 * grid->frameWidth() +
                     grid->verticalScrollBar()->sizeHint().width(),
                 grid->height());
    // QRect's right() is left plus width minus one: a grid at x 10 and 300 wide has right() 309,
    // and adding 1 gives the true edge, 310. The button is placed to end there.
    ui->btnCreate->move(grid->geometry().right() + 1 - ui->btnCreate->width(), ui->btnCreate->y());
    const int rightMargin = 10;
    setMinimumSize(std::max(460, grid->geometry().right() + 1 + rightMargin), 200);
    const QList<SegmentRow> &rows = m_segments.rows();
    ui->sgSegments->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList texts{rows.at(r).mark, rows.at(r).name, rows.at(r).count, rows.at(r).offset};
        // texts has four entries, but the loop follows the grid's column count, so the offset is
        // left out in exclusive mode. Existing items are reused, and a new one is made only for an
        // empty cell.
        for (int c = 0; c < ui->sgSegments->columnCount(); ++c) {
            QTableWidgetItem *item = ui->sgSegments->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                ui->sgSegments->setItem(r, c, item);
            }
            // The mark column is enabled but not editable, because SegmentTable sets the marks
            // itself.
            if (c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            if (item->text() != texts.at(c))
                item->setText(texts.at(c));
        }
    }
    ui->lbRemaining->setText(m_segments.remainingText());
    const QString colour =
        m_segments.remainingNegative() ? QStringLiteral("color: red;") : QStringLiteral("color: black;");
    ui->lbRemaining->setStyleSheet(colour);
    ui->Label4->setStyleSheet(colour);
    m_updating = false;
}

// The grid's rows count from 0 like those of m_segments, so the index passes through unchanged. A
// cell without an item counts as blank text.
void TfrmSaveList::sgSegmentsSetEditText(int row, int column)
{
    if (m_updating)
        return;
    QTableWidgetItem *item = ui->sgSegments->item(row, column);
    m_segments.setEditText(row, column, item ? item->text() : QString(), DeleteKeyDown);
    showSegments();
}

// Takes rows counted from 1, unlike the slot above: row 1 edits the first segment, and row 0
// becomes -1, which setEditText ignores.
void TfrmSaveList::setSegmentText(int row, int column, const QString &text)
{
    m_segments.setEditText(row - 1, column, text, DeleteKeyDown);
    showSegments();
}

// Keeps DeleteKeyDown true from the press of Delete to its release, as far as the grid receives
// those events. setEditText uses it to remove a row that has become blank. The event is passed on,
// so the grid still handles the key.
bool TfrmSaveList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->sgSegments &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // The cast relies on the type test above, since press and release events are QKeyEvent
        // objects.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete)
            DeleteKeyDown = event->type() == QEvent::KeyPress;
    }
    return QDialog::eventFilter(watched, event);
}

// Works in stages that each can stop it: the names are checked among themselves, then against the
// category, and only then are lists created. A stop leaves the dialog open with the segments as
// typed.
void TfrmSaveList::btnCreateClick()
{
    const QList<SegmentRow> &rows = m_segments.rows();
    const QList<int> segmentRows = m_segments.segmentRows();
    QStringList names;
    for (int r : segmentRows) {
        const QString name = rows.at(r).name.trimmed();
        if (name.isEmpty()) {
            MessageDlg(tt("One or more segments have no name specified."), MsgDlgType::Error, MsgDlgBtn::OK);
            ui->sgSegments->setFocus();
            return;
        }
        // Names are compared trimmed and without regard to case, so "North" and " north" count as
        // the same list.
        for (const QString &earlier : std::as_const(names)) {
            if (earlier.compare(name, Qt::CaseInsensitive) == 0) {
                MessageDlg(tt("The list name") + QStringLiteral(" \"") + rows.at(r).name +
                               QStringLiteral("\" ") + tt("is specified more than once."),
                           MsgDlgType::Error, MsgDlgBtn::OK);
                ui->sgSegments->setFocus();
                return;
            }
        }
        names.append(name);
    }
    const qint32 category = ui->cbCategory->currentData().toInt();
    try {
        // The names are checked against the category's lists as they stand: nothing is created to
        // find out whether a name is free.
        const ArrayOfQVList existing = ListManager->GetLists(Token, category, {});
        for (int r : segmentRows) {
            const QString typed = rows.at(r).name;
            for (const auto &list : existing) {
                // The list pointer is tested first because the returned array may hold null
                // entries.
                if (list && list->Name.trimmed().compare(typed.trimmed(), Qt::CaseInsensitive) == 0) {
                    MessageDlg(tt("A list named") + QStringLiteral(" \"") + typed + QStringLiteral("\" ") +
                                   tt("already exists."),
                               MsgDlgType::Error, MsgDlgBtn::OK);
                    ui->sgSegments->setFocus();
                    return;
                }
            }
        }
    } catch (const qv::soap::ERemotableException &) {
        // The check is a courtesy; the server still refuses a taken name when the list is created.
    } catch (...) {
        handleAppException(std::current_exception());
        return;
    }
    ArrayOfQVListField fields;
    for (int i = 0; i < ColumnEntries.size(); ++i) {
        const TField &entry = ColumnEntries.at(i);
        // The key goes in even when its entry is unticked, matching the fixed tick that
        // showColumns draws for it.
        if (!entry.Checked && i != KeyColumn)
            continue;
        auto field = std::make_shared<QVListField>();
        field->ID = entry.FieldID;
        field->PrimaryKey = i == KeyColumn;
        // Suppressing is turned into its opposite: a ticked duplicates box gives false, and the
        // key gives false in any case.
        field->AllowDupes = !(entry.SuppressDuplicates || i == KeyColumn);
        fields.append(field);
    }
    try {
        // The wait cursor and the progress window live inside the try block, so both are gone
        // before an error or the success message appears.
        WaitCursor cursor;
        TPacifier busy(this, false, tt("Creating Lists..."), true);
        busy.SetMax(int(segmentRows.size()));
        ArrayOfQVListSegment segments;
        int running = 0;
        int k = 0;
        for (int r : segmentRows) {
            auto segment = std::make_shared<QVListSegment>();
            const int count = SegmentTable::countOf(rows.at(r).count);
            // In exclusive mode the typed offsets are ignored and the segments follow one another:
            // counts of 40 and 60 get offsets 0 and 40. Otherwise the row's own offset is used,
            // and a blank or unreadable one gives 0.
            segment->Offset = m_segments.exclusive() ? running : SegmentTable::countOf(rows.at(r).offset);
            segment->Count = count;
            running += count;
            // The call gets its own copy of the array, so a change to the array itself does not
            // reach the next list. The field objects are still shared through their pointers.
            ArrayOfQVListField listFields = fields;
            segment->ListID = ListManager->CreateRecipientList(Token, rows.at(r).name, QString(), category,
                                                               false, false, listFields, nullptr, false);
            segments.append(segment);
            busy.SetPosition(++k);
        }
        busy.SetText(tt("Saving segments..."));
        // The split comes last because its segments carry the ListID values returned by the calls
        // above.
        ListManager->SplitQueryResults(Token, segments, ui->chkRandom->isChecked());
    } catch (...) {
        handleAppException(std::current_exception());
        return;
    }
    MessageDlg(tt("Results saved successfully."), MsgDlgType::Information, MsgDlgBtn::OK);
    // The dialog is accepted on this path alone, after the split has gone through without an
    // exception.
    accept();
}
