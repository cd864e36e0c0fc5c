#pragma once

#include <QDialog>

class ColumnList;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;

// "Column Selection": the actions and formula columns of the selected creatives with check boxes.
// Done appends the checked ones to the quick totals form's column list; the three buttons create,
// edit and remove formula columns on the server.
class TfrmQTSelectColumns : public QDialog
{
    Q_OBJECT

public:
    TfrmQTSelectColumns(QWidget *owner, ColumnList &columns);

    QTreeWidget *tvActions() const { return m_tvActions; }
    QTreeWidget *tvComplex() const { return m_tvComplex; }
    TXPButton *SpeedButton3() const { return m_SpeedButton3; }
    TXPButton *SpeedButton4() const { return m_SpeedButton4; }
    TXPButton *SpeedButton2() const { return m_SpeedButton2; }
    TXPButton *btndone() const { return m_btndone; }

    // Toggles a child node as a click on its check box does and rebuilds the selection.
    void toggleNode(QTreeWidgetItem *item);

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void FillActions();
    void FillComplexColumns();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton2Click();
    void btndoneClick();

private:
    void rebuildSelectedActions();
    void rebuildSelectedColumns();
    void showEditor(bool editMode, qint32 columnId);

    ColumnList &m_columns;
    QTreeWidget *m_tvActions;
    QTreeWidget *m_tvComplex;
    TXPButton *m_SpeedButton3;
    TXPButton *m_SpeedButton4;
    TXPButton *m_SpeedButton2;
    TXPButton *m_btndone;
};
