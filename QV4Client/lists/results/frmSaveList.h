#pragma once

#include "lists/results/SplitSegments.h"
#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

class QTableWidget;
class QComboBox;
class QCheckBox;
class QLabel;
class TXPButton;

namespace Ui {
class TfrmSaveList;
}

// One result column offered to the new lists.
class TField
{
public:
    qint32 FieldID = 0;
    QString Name;
    bool Checked = true;
    bool SuppressDuplicates = false;
};

// Splits the result set of the last query into new lists ("segments"), one after the other or at
// offsets of their own, shuffled first on request.
class TfrmSaveList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSaveList(QWidget *owner = nullptr);
    ~TfrmSaveList() override;

    QVWebServices::ArrayOfQVQField Columns;
    qint32 KeyColumn = 0;
    qint32 RecordCount = 0;
    qint32 CategoryID = 0;
    QString Token;
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;

    QList<TField> ColumnEntries;
    bool DeleteKeyDown = false;

    const SegmentTable &segments() const { return m_segments; }
    QTableWidget *lstColumns() const;
    QTableWidget *sgSegments() const;
    QComboBox *cbCategory() const;
    QCheckBox *chkExclusive() const;
    QCheckBox *chkRandom() const;
    QLabel *lbRemaining() const;
    QLabel *Label4() const;
    TXPButton *btnCreate() const;

    void setVisible(bool visible) override;
    void FormShow();
    // A cell of the segments grid set to text as the user would type it (row 1 is the first segment).
    void setSegmentText(int row, int column, const QString &text);

public Q_SLOTS:
    void btnCheckAllClick();
    void btnUncheckAllClick();
    void cbCategoryChange();
    void chkExclusiveClick();
    void sgSegmentsSetEditText(int row, int column);
    void btnCreateClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showColumns();
    void showSegments();
    void columnChanged(int row, int column);

    std::unique_ptr<Ui::TfrmSaveList> ui;
    SegmentTable m_segments;
    int m_lastCategoryIndex = -1;
    bool m_updating = false;
};
