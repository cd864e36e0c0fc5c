#pragma once

#include "import/wizard/ColumnPanel.h"
#include "import/wizard/ImportThreads.h"
#include "import/wizard/ImporterLogic.h"
#include "import/wizard/TextPreview.h"
#include "lists/manager/FieldCompatibility.h"

#include "server/QVWebServices.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace Ui {
class TfrmImporter;
}

class QButtonGroup;
class TQVFileReader;
class ImportReaderSource;
class PreviewGridModel;

// The import wizard: the source file and its layout, the destination with the mapping of the columns
// to its fields, and the progress of the import run.
class TfrmImporter : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmImporter(QWidget *owner = nullptr);
    ~TfrmImporter() override;

    void Init(const QString &BasePath, const std::shared_ptr<QVWebServices::QVListManagerSoap> &ListManager,
              const QString &Token);
    // The two destination items the caller offers: the lists (kinds 0 and 1) or the lookup tables (2, 3).
    void AddDestinations(bool lookupTables);

    std::unique_ptr<TUploadImport> Coordinator;
    QString BasePath;
    QString Token;
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;
    QString SourceName;
    std::shared_ptr<TQVFileReader> Reader; // shared with a run that ends after the window
    qint32 DefaultKey = -1;
    std::vector<TColumnPanel *> ColumnPanels; // children of sbColumns' contents
    QList<TSourceColumn> SourceColumns;
    QList<TListField> ListFields;
    bool HasHeadings = false;
    QString NewListName;
    QVWebServices::QVListType NewListType = QVWebServices::QVListType::QVLT_RECIPIENT;
    QString NewListDescription;
    qint32 ListCategoryID = 0;
    bool NewListAllowOptin = false;
    bool NewListAllowOptout = true;
    qint32 LookupID = 0;
    QString NewLookupName;
    bool NewLookupShared = false;
    QString LookupName;
    QVWebServices::ArrayOfQVLookupColumn LookupColumns;
    QVWebServices::QVListType ExistingListType = QVWebServices::QVListType::QVLT_RECIPIENT;
    QVWebServices::ArrayOfQVCategory Categories;
    quint8 TargetKind = 0;
    qint32 CreativeID = 0;
    qint32 ListID = 0;
    qint32 CategoryID = 0;
    QString ExistingListName;

    QTimer StatusTimer;
    // The import calls' stall time-out (tests make it short).
    int CallStallTimeoutMs = TUploadImport::DefaultCallStallTimeoutMs;

    Ui::TfrmImporter *form() const { return ui.get(); }
    PreviewGridModel *gridModel() const { return m_grid; }
    TextPreview *fixedPreview() const { return m_fixedPreview; }
    TextPreview *csvPreview() const { return m_csvPreview; }
    QString destinationText(int item) const;
    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void cbSourceChange();
    void btnSourceClick();
    void chkCSVHeadingsClick();
    void chkFixedHeadingsClick();
    void btnPreviewClick();
    void btnFirstClick();
    void tabPreviewShow();
    void cbDestinationChange();
    void btnDestinationClick();
    void btnFinishClick();
    void StatusTimerTimer();
    void btnCancelClick();
    void btnDoneClick();
    void ShowDebugMouseDown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    friend class TColumnPanel;

    // The source page (frmImporterSource.cpp).
    void openSource(int item, const QString &fileName);
    void showSourcePage(int item);
    void restoreSource();

    // The mapping rows (frmImporterMapping.cpp).
    void ShowRecipientMapping();
    void ShowNewLookupMapping();
    void ShowLookupMapping();
    void ShowSingleFieldMapping();
    void mappingFor(int item);
    void buildRows();
    void clearRows();
    void createRow(int index);
    void repaintRows();
    QList<TFieldEntry> fieldEntries() const;

    // The destination and its dialogs (frmImporterDestination.cpp).
    bool newListDialog(bool editing);
    bool pickListDialog(bool editing);
    bool newLookupDialog(bool editing);
    bool pickLookupDialog();

    // Finish: the checks and the destination made (frmImporterFinish.cpp).
    QList<quint8> importMask() const;
    bool eightBitImport() const;
    bool confirmKeyColumn();
    bool checkSourceFile(bool eightBit);
    QString madeDestinationNote(qint64 records) const;
    bool createDestination();
    void CreateNewRecipientList();
    void CreateNewLookup();
    QStringList sourceColumnNames() const;

    // The run and its status page (frmImporterRun.cpp).
    void StartImport();
    void ShowImportStatus(const TUploadImportStatus &status);
    void RunEnded();
    bool abandonRun();
    void stopRun();
    // Lets a run still going end by itself, with the source and reader it reads from.
    void detachRun();
    void showElapsed(const TUploadImportStatus &status, const QDateTime &now);
    void setLabel(QWidget *label, const char *key, const char *text, const QString &value);

    std::unique_ptr<Ui::TfrmImporter> ui;
    TextPreview *m_fixedPreview = nullptr;
    TextPreview *m_csvPreview = nullptr;
    PreviewGridModel *m_grid = nullptr;
    // Not a child: clearing the rows drops it whole (see clearRows).
    std::unique_ptr<QButtonGroup> m_keyGroup;
    std::unique_ptr<ImportReaderSource> m_source;
    int m_sourceItem = 0;      // the combo's last accepted item
    int m_destinationItem = 0; // the same for the destination box
    QString m_fileName;
    QList<QStringList> m_previewRecords; // the data records of the preview
    bool m_eightBit = false;             // the run sends a Unicode file as 8-bit text
    QString m_madeKind, m_madeName;      // what Finish created: "list" or "lookup table", and its name
    int m_spinner = 0;
    bool m_shown = false;
    bool m_closing = false;
};
