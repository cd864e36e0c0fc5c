#pragma once

#include "server/QVWebServices.h"

#include <QColor>
#include <QDialog>

#include <memory>

namespace Ui {
class TfrmFieldPicker;
}

class QTableView;
class TXPButton;

// Chooses the list field for one column of an import source. The import source editor fills, draws
// and sorts the grid (its model's rows are the fields, its header the title row); the dialog returns
// the chosen row: Select or a double click on a field row gives Ok (1), Cancel gives 2.
class TfrmFieldPicker : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFieldPicker(QWidget *owner = nullptr);
    ~TfrmFieldPicker() override;

    QString ColumnHeader;
    QVWebServices::QVFieldType SuggestedType = QVWebServices::QVFieldType::QVFT_EMAIL;

    // The selected field row, -1 when none.
    int SelectedIndex() const;
    // Selects the row across every column and scrolls it into view.
    void SelectRow(int index);
    void SetColors(const QColor &gridColor, const QColor &formColor, const QColor &selectFont,
                   const QColor &cancelFont, const QColor &spare = {});

    QTableView *grdFields() const;
    TXPButton *btnSelect() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnSelectClick();
    void btnCancelClick();
    void grdFieldsDblClick(const QModelIndex &index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void FormShow();
    // The last column takes the width the others leave.
    void fitLastColumn();

    std::unique_ptr<Ui::TfrmFieldPicker> ui;
};
