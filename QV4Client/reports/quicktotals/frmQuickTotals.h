#pragma once

#include "reports/quicktotals/QuickTotalsLogic.h"
#include "reports/quicktotals/QuickTotalsWorkbook.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;
class TfrmQuickTotals;

// Shows the written report page for the form; the report viewer fills it at start-up.
using QuickTotalsViewer = std::function<void(TfrmQuickTotals *form, const QString &pagePath)>;
void setQuickTotalsViewer(QuickTotalsViewer viewer);

// The quick totals module (type 9): creatives checked in a category tree, up to four groupings, an
// ordered column list and a date range; Execute has the server compute the summary report on a
// worker, writes the report page and shows it. Setups are saved on the server with an optional e-mail
// schedule and loaded again.
class TfrmQuickTotals : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmQuickTotals(QWidget *parent);
    ~TfrmQuickTotals() override;

    // ---- What the report viewer's export and drill-down read ----
    bool DrillDownAllowed = false;
    const ColumnList &columnItems() const { return m_columns; }
    DateChoice dateChoice() const;
    TFlatReport FlatReport;
    // Fills FlatReport from SummaryReportResult and writes it as an .xlsx workbook.
    void ExportToWorkbook(const QString &fileName);
    // The report page of SummaryReportResult as "qtreport.htm" in the temp folder; its path.
    QString WriteReportPage();

    // ---- Methods other windows use ----
    void CollectSelectedCreatives();
    BuiltCriteria BuildSummaryCriteria();
    void FillCreativeTree();
    void LoadSetup(const QVWebServices::QVSummaryReport &report);
    void ShowScheduleText();

    // The remembered setup: its ID (0 for none) and its schedule as edited here.
    qint32 loadedSetupId() const { return m_loadedSetupId; }
    const std::shared_ptr<QVWebServices::QVReportSchedule> &loadedSchedule() const
    {
        return m_loadedSchedule;
    }

    // ---- Controls ----
    QTreeWidget *tvCreatives() const { return m_tvCreatives; }
    QCheckBox *cbSelAllCreatives() const { return m_cbSelAllCreatives; }
    QComboBox *groupBox(int k) const { return m_groupBoxes[k]; }
    QListWidget *lbColumns() const { return m_lbColumns; }
    QLabel *lbDateCriteria() const { return m_lbDateCriteria; }
    QLabel *lbScheduleFrequency() const { return m_lbScheduleFrequency; }
    QRadioButton *rbUserDefined() const { return m_rbUserDefined; }
    QDateEdit *dFrom() const { return m_dFrom; }
    QDateEdit *dTo() const { return m_dTo; }
    TXPButton *button(const char *name) const;

public Q_SLOTS:
    void FormShow();
    void btndoneClick();
    void cbSelAllCreativesClick();
    void tvCreativesMouseDown(QTreeWidgetItem *item);
    void cbGroupBy1Change(int k);
    void btnAddCreativeClick();
    void SpeedButton1Clck();
    void SpeedButton2Click();
    void XPButton4Click();
    void XPButton3Click();
    void btnSaveSetupClick();
    void btnLoadSetupClick();
    // Moves a column list row to another row by drag and drop.
    void lbColumnsDragDrop(int fromRow, int toRow);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void LoadCreatives();
    void AddDefaultColumns();
    void refreshColumnList();
    QStringList groupTextsInUse() const;
    void setGroupItemText(int k, int item, const QString &text);

    QTreeWidget *m_tvCreatives = nullptr;
    QCheckBox *m_cbSelAllCreatives = nullptr;
    std::array<QComboBox *, 4> m_groupBoxes{};
    QListWidget *m_lbColumns = nullptr;
    QLabel *m_lbDateCriteria = nullptr;
    QLabel *m_lbScheduleFrequency = nullptr;
    QRadioButton *m_rbWeekToDate = nullptr;
    QRadioButton *m_rbMonthToDate = nullptr;
    QRadioButton *m_rbYearToDate = nullptr;
    QRadioButton *m_rbUserDefined = nullptr;
    QDateEdit *m_dFrom = nullptr;
    QDateEdit *m_dTo = nullptr;
    QLabel *m_imgLogo = nullptr;
    QLabel *m_bannerBG = nullptr;

    std::array<qint32, 4> m_groupParams{};
    std::array<qint32, 4> m_groupFieldIds{};
    ColumnList m_columns;
    qint32 m_loadedSetupId = 0;
    std::shared_ptr<QVWebServices::QVReportSchedule> m_loadedSchedule;
    bool m_selectAllBusy = false;
    bool m_groupChangeBusy = false;
    bool m_shown = false;
};
