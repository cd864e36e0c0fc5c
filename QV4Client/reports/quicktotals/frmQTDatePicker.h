#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;
class QLabel;
class QRadioButton;
class TXPButton;

// "Date Criteria:": the date range of a quick totals report. In: Mode ("wtd", "mtd", "ytd" or "udef")
// and the user-defined dates as short-format texts. Out after Save: Mode holds the text to show, the
// checked button and the two dates tell the range.
class TfrmQTDatePicker : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmQTDatePicker(QWidget *owner);

    QString Mode;
    QString FromText;
    QString ToText;

    QRadioButton *rbWeekToDate() const { return m_rbWeekToDate; }
    QRadioButton *rbMonthToDate() const { return m_rbMonthToDate; }
    QRadioButton *rbYearToDate() const { return m_rbYearToDate; }
    QRadioButton *rbUserDefined() const { return m_rbUserDefined; }
    QDateEdit *dFrom() const { return m_dFrom; }
    QDateEdit *dTo() const { return m_dTo; }
    TXPButton *btnSave() const { return m_btnSave; }
    TXPButton *XPButton1() const { return m_XPButton1; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void ToggleUserDefined();
    void btnSaveClick();
    void XPButton1Click();

private:
    QRadioButton *m_rbWeekToDate;
    QRadioButton *m_rbMonthToDate;
    QRadioButton *m_rbYearToDate;
    QRadioButton *m_rbUserDefined;
    QLabel *m_lblFrom;
    QLabel *m_lblTo;
    QDateEdit *m_dFrom;
    QDateEdit *m_dTo;
    TXPButton *m_btnSave;
    TXPButton *m_XPButton1;
};
