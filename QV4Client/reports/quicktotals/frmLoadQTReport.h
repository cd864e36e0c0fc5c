#pragma once

#include <QDialog>

class QListWidget;
class TXPButton;

// "Load Report Setup": the saved quick totals setups. Load (or a double click) closes with OK on the
// selected row; Remove deletes the selected setup after a confirmation, except the one in use on the
// quick totals form, which is told by its ID so that a refreshed list cannot shift it.
class TfrmLoadQTReport : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLoadQTReport(QWidget *owner);

    qint32 InUseID = 0; // the ID of the setup on the form, 0 for none

    QListWidget *lbReports() const { return m_lbReports; }
    TXPButton *btnCreate() const { return m_btnCreate; }
    TXPButton *XPButton1() const { return m_XPButton1; }
    TXPButton *XPButton2() const { return m_XPButton2; }

    // The position in SummaryReports of the selected row, -1 for none.
    int selectedIndex() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FillReports();
    void btnCreateClick();
    void XPButton1Click();
    void XPButton2Click();

private:
    QListWidget *m_lbReports;
    TXPButton *m_btnCreate;
    TXPButton *m_XPButton1;
    TXPButton *m_XPButton2;
};
