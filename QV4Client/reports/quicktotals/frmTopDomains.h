#pragma once

#include <QDialog>

class QComboBox;
class TXPButton;

// "Domains": how many top domains a Domains grouping shows. The caller reads cbTop's text; the
// dialog cannot be closed while that text is not a whole number.
class TfrmTopDomains : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmTopDomains(QWidget *owner);

    QComboBox *cbTop() const { return m_cbTop; }
    TXPButton *btndone() const { return m_btndone; }

    void done(int result) override;

public Q_SLOTS:
    void btndoneClick();

private:
    QComboBox *m_cbTop;
    TXPButton *m_btndone;
};
