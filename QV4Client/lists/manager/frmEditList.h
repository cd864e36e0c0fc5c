#pragma once

#include "lists/manager/ListsLogic.h"

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QLabel;
class QTableView;
class QToolButton;
class RecordsGridModel;
class TXPButton;

namespace Ui {
class TfrmEditList;
}

// Paints the records grid's cells (row colours, the selection, the cell edges) and measures wrapped
// cell texts for the row heights, each cell once per column width.
class RecordCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    RecordCellDelegate(QTableView *view, RecordsGridModel *model);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of the cell's text wrapped at the column's width.
    int CellTextHeight(int column, int row) const;
    // How many times a cell's text was measured (not taken from the cache).
    int measurements() const { return m_measurements; }

private:
    QTableView *m_view;
    RecordsGridModel *m_model;
    mutable int m_measurements = 0;
};

// The records editor: one list's records page by page, with adding, editing and removing rows. The
// server keeps the browsing position in the session's cursor; the window counts pages only to number
// the rows and enable its buttons.
class TfrmEditList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditList(QWidget *parent = nullptr);
    ~TfrmEditList() override;

    int ListID = 0;
    // The list's position in CategoryLists.
    int ListIndex = -1;
    // PageNumber, PageSize, FirstRow, LastRow and TotalRows.
    RecordsPage Page;
    // The position in ListFields of the first primary-key field.
    int KeyColumn = 0;
    // While set, a page load only refills the grid from ListRecords.
    bool RefillOnly = false;

    void setVisible(bool visible) override;
    void FormShow();
    void SetSkin();
    void LoadPage(QVWebServices::QVPreviewDirection direction);
    void UpdatePageButtons();
    void UpdateRowCount();
    void RefreshPage();
    int CellTextHeight(int column, int row) const;

    // The list in CategoryLists at ListIndex (null when there is none).
    std::shared_ptr<QVWebServices::QVList> list() const;
    QVWebServices::QVListType listType() const;
    // The grid's selected record row (0 for the first record), -1 when none is selected.
    int selectedRecordRow() const;
    // The record the grid shows on that row.
    std::shared_ptr<QVWebServices::QVRecipientRecord> recordAt(int row) const;

    QLabel *lblTitle() const;
    QLabel *lblCount() const;
    QTableView *StringGrid() const;
    RecordsGridModel *gridModel() const { return m_model; }
    RecordCellDelegate *cellDelegate() const { return m_delegate; }
    QToolButton *btnAddRow() const;
    QToolButton *btnEditRow() const;
    QToolButton *btnRemoveRow() const;
    TXPButton *btnfirst() const;
    TXPButton *btnprev() const;
    TXPButton *btnnext() const;
    TXPButton *btnlast() const;
    TXPButton *btnClose() const;

public Q_SLOTS:
    void btnfirstClick();
    void btnprevClick();
    void btnnextClick();
    void btnlastClick();
    void btnAddRowClick();
    void btnEditRowClick();
    void btnRemoveRowClick();
    void btnCloseClick();

private:
    // Moves to the page: on a failure the page number, the grid, the buttons and the session's
    // paging state stay as they were.
    void moveToPage(int pageNumber, QVWebServices::QVPreviewDirection direction);
    void addRow();
    void editRow();
    void removeRow();

    std::unique_ptr<Ui::TfrmEditList> ui;
    RecordsGridModel *m_model = nullptr;
    RecordCellDelegate *m_delegate = nullptr;
    bool m_shown = false;
    bool m_fieldsLoaded = false;
};

// The records editor while the list manager shows it.
extern QPointer<TfrmEditList> frmEditList;
