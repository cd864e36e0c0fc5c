#pragma once

#include <QDialog>

class QListWidget;
class TXPButton;

// "Select Variable": the variables of the selected creatives; Done takes the selected one. Closed
// any other way SelectedVariableID stays -1.
class TfrmSelVar : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSelVar(QWidget *owner);

    qint32 SelectedVariableID = -1;
    QString SelectedVariableName;

    QListWidget *lvvars() const { return m_lvvars; }
    TXPButton *btndone() const { return m_btndone; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void btndoneClick();

private:
    QListWidget *m_lvvars;
    TXPButton *m_btndone;
};
