#pragma once

#include <QDialog>

class QDateEdit;
class QPlainTextEdit;
class QRadioButton;
class QTimeEdit;
class TXPButton;

// "Schedule Report": when and to whom the server sends a saved setup's report. Done accepts only an
// address list of valid addresses and leaves it normalised (joined with ","); "Remove Schedule" closes
// with OK and RemoveSchedule set.
class TfrmQTScheduler : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmQTScheduler(QWidget *owner);

    bool RemoveSchedule = false;

    QDateEdit *pDate() const { return m_pDate; }
    QTimeEdit *pTime() const { return m_pTime; }
    QPlainTextEdit *txtEmailList() const { return m_txtEmailList; }
    QRadioButton *chkDaily() const { return m_chkDaily; }
    QRadioButton *chkWeekly() const { return m_chkWeekly; }
    QRadioButton *chkMonthly() const { return m_chkMonthly; }
    TXPButton *btnOK() const { return m_btnOK; }
    TXPButton *btnCancel() const { return m_btnCancel; }
    TXPButton *btnClear() const { return m_btnClear; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnOKClick();
    void btnCancelClick();
    void btnClearClick();

private:
    QDateEdit *m_pDate;
    QTimeEdit *m_pTime;
    QPlainTextEdit *m_txtEmailList;
    QRadioButton *m_chkDaily;
    QRadioButton *m_chkWeekly;
    QRadioButton *m_chkMonthly;
    TXPButton *m_btnOK;
    TXPButton *m_btnCancel;
    TXPButton *m_btnClear;
};
