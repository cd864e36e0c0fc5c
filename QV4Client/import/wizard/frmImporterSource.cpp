// The source page: the file chosen, its layout set, and the preview that leads to the mapping.

#include "import/wizard/frmImporter.h"

#include "import/readers/ImportFileReader.h"
#include "import/readers/SampleFiles.h"
#include "import/wizard/ImporterUiHelpers.h"
#include "import/wizard/PreviewGridModel.h"
#include "ui_frmImporter.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/WindowHelpers.h"
#include "foundation/frmPopupQVMessage.h"

#include <QFileDialog>
#include <QFileInfo>

using namespace QVWebServices;
using namespace ImporterUi;

// Takes the user from a chosen file to the mapping page. cbSourceChange asks for the file,
// openSource opens it and fills the layout settings with guesses, and btnPreviewClick applies
// those settings to Reader, reads a sample and passes the analysed columns to mappingFor. File
// access runs through readOnWorker, and its exceptions are kept and shown once the wait cursor is
// gone. m_sourceItem and m_fileName change only after a file has opened, so a cancelled or failed
// choice can fall back to the previous source.
void TfrmImporter::restoreSource()
{
    ui->cbSource->setCurrentIndex(m_sourceItem);
}

void TfrmImporter::showSourcePage(int item)
{
    QWidget *pages[] = {ui->tabBlank, ui->tabCSVConfig, ui->tabExcelConfig, ui->tabFixedConfig};
    // The pages are in the order of the source items. The clamp sends -1, no selection, to the
    // blank page and anything above 3 to the last one.
    ui->pgSourceConfig->setCurrentWidget(pages[std::clamp(item, 0, 3)]);
}

void TfrmImporter::cbSourceChange()
{
    const int item = ui->cbSource->currentIndex();
    // The first item, or no selection, names no file type, so the box returns to the source in
    // use.
    if (item <= 0) {
        restoreSource();
        return;
    }
    struct Dialog
    {
        const char *titleKey, *title, *filterKey, *filter, *pattern;
    };
    static const Dialog dialogs[] = {
        {"frmstring5", "Delimited Text (CSV)", "frmstring6", "Delimited Text Files",
         "(*.txt *.csv);;All Files (*)"},
        {"frmstring7", "Excel Spreadsheet", "frmstring8", "Excel Files",
         "(*.xls *.xlsx *.xlw);;All Excel Files (*.xl*)"},
        {"frmstring11", "Fixed Width Text", "frmstring12", "Text Files", " (*.txt);;All Files (*)"},
    };
    // Item 1 uses entry 0, so the table must keep the order of the items in the box.
    const Dialog &d = dialogs[item - 1];
    // A new dialog each time: it starts without a file name, in the folder of the last file.
    QFileDialog OpenDialog(this, tr5(d.titleKey, d.title),
                           m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath());
    OpenDialog.setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog.setFileMode(QFileDialog::ExistingFile);
    OpenDialog.setNameFilter(tr5(d.filterKey, d.filter) + QString::fromLatin1(d.pattern));
    // Cancelling leaves the open file and its settings as they were; only the box is put back.
    if (execModal(&OpenDialog) != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty()) {
        restoreSource();
        return;
    }
    openSource(item, OpenDialog.selectedFiles().first());
}

void TfrmImporter::btnSourceClick()
{
    cbSourceChange();
}

void TfrmImporter::openSource(int item, const QString &fileName)
{
    // Remembered because the page is switched before the file is read, and a failure has to switch
    // it back.
    QWidget *previousPage = ui->pgSourceConfig->currentWidget();
    std::unique_ptr<TQVFieldList> preview;
    QString version;
    std::exception_ptr failure;
    {
        WaitCursor wait;
        showSourcePage(item);
        try {
            // Text files also return their first lines for the preview, with the last argument set
            // to 1 for fixed width. A workbook returns a version text instead. The lambda writes
            // to locals by reference, so it has to finish before this method goes on.
            readOnWorker(this, [&] {
                if (item == 2)
                    Reader->OpenExcel(fileName, version);
                else
                    Reader->OpenText(fileName, preview, item == 3 ? 1 : 0);
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // What the reader found goes on a line of its own: "could not open" alone hides a file that
        // opened but cannot be read.
        const QString detail = describeReadFailure(failure, {});
        MessageDlg(tr5("QVMessage3", "Could not open file. If this file is currently open in another "
                                     "application, close it and try again.") +
                       (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail),
                   MsgDlgType::Error, MsgDlgBtn::Abort);
        // m_sourceItem still holds the earlier source at this point, so the box returns to it.
        restoreSource();
        ui->pgSourceConfig->setCurrentWidget(previousPage);
        return;
    }
    m_fileName = fileName;
    const QString shortName = QFileInfo(fileName).fileName();
    QStringList lines;
    // Null for a workbook, which leaves lines empty.
    if (preview) {
        for (qint64 r = 0; r < preview->RecordCount(); ++r)
            lines.append(preview->GetField(0, r));
    }
    const QString unicode = Reader->IsUnicode() ? QStringLiteral(" (unicode)") : QString();
    if (item == 1) {
        m_csvPreview->setLines(lines);
        // With no lines there is nothing to guess from, and the settings on the page are kept.
        if (!lines.isEmpty()) {
            const DelimitedGuess guess = guessDelimited(lines);
            ui->chkCSVHeadings->setChecked(guess.headings);
            ui->edDelimiter->setText(guess.delimiter);
            ui->edQualifier->setText(guess.qualifier);
        }
        // Called directly because setChecked emits nothing when the state stays the same, and the
        // preview would then miss the setting.
        chkCSVHeadingsClick();
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + FormatFileSize(Reader->FileSize()) +
                                  unicode);
        // The focus goes to the first setting the guess left blank, or to the headings box when
        // both are filled.
        if (ui->edDelimiter->text().isEmpty())
            ui->edDelimiter->setFocus();
        else if (ui->edQualifier->text().isEmpty())
            ui->edQualifier->setFocus();
        else
            ui->chkCSVHeadings->setFocus();
    } else if (item == 2) {
        ui->cbWorksheets->clear();
        // First and last are both part of the sheet, hence the + 1: columns 0 to 4 count as 5.
        for (const auto &sheet : Reader->Sheets()) {
            ui->cbWorksheets->addItem(sheet.Name + QStringLiteral(" (") +
                                      QString::number(sheet.LastCol - sheet.FirstCol + 1) +
                                      tr5("frmstring9", "cols") + QStringLiteral(" , ") +
                                      QString::number(sheet.LastRow - sheet.FirstRow + 1) +
                                      tr5("frmstring10", "rows") + QLatin1Char(')'));
        }
        ui->cbWorksheets->setCurrentIndex(ui->cbWorksheets->count() > 0 ? 0 : -1);
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + version);
    } else {
        m_fixedPreview->setLines(lines);
        // Cleared before the guess so that an empty file does not keep the markers of the one
        // before.
        m_fixedPreview->setMarkers({});
        if (!lines.isEmpty()) {
            ui->chkFixedHeadings->setChecked(guessHeadings(lines.first()));
            m_fixedPreview->setMarkers(autoFixedMarkers(lines));
        }
        chkFixedHeadingsClick();
        // Records are counted from the sizes: 5200 bytes at 52 a line give 100. A line length of 0
        // counts as one record and avoids dividing by zero.
        const qint64 records = Reader->LineLength() == 0 ? 1 : Reader->FileSize() / Reader->LineLength();
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + QString::number(records) +
                                  tr5("frmstring33", "records") + unicode);
    }
    // Set last, after everything that can fail, and from then on restoreSource returns to this
    // item.
    m_sourceItem = item;
    ui->btnSource->setEnabled(item != 0);
    ui->btnPreview->setEnabled(item != 0);
}

void TfrmImporter::chkCSVHeadingsClick()
{
    m_csvPreview->setHeadings(ui->chkCSVHeadings->isChecked());
}

void TfrmImporter::chkFixedHeadingsClick()
{
    m_fixedPreview->setHeadings(ui->chkFixedHeadings->isChecked());
}

// Applies the layout settings, reads a sample and opens the mapping page. Every failure shows a
// message and returns early, which leaves the user on the source page to change the settings and
// try again.
void TfrmImporter::btnPreviewClick()
{
    const int item = m_sourceItem;
    if (item == 0)
        return;
    const QString baseName = FileNameWithoutExt(QFileInfo(m_fileName).fileName());
    if (item == 1) {
        HasHeadings = ui->chkCSVHeadings->isChecked();
        // The qualifier is the first argument and the delimiter the second.
        Reader->SetDelimiters(QChar(qualifierOf(ui->edQualifier->text())),
                              QChar(delimiterOf(ui->edDelimiter->text())));
        SourceName = baseName;
    } else if (item == 3) {
        QList<int> markers = m_fixedPreview->markers();
        // std::unique removes only neighbouring duplicates, so the markers are sorted first: 20,
        // 5, 20 becomes 5, 20.
        std::sort(markers.begin(), markers.end());
        markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
        Reader->SetFixedWidths(QList<qint32>(markers.cbegin(), markers.cend()));
        HasHeadings = ui->chkFixedHeadings->isChecked();
        SourceName = baseName;
    } else {
        const int sheet = ui->cbWorksheets->currentIndex();
        HasHeadings = ui->chkExcelHeadings->isChecked();
        QString sheetName;
        std::exception_ptr failure;
        try {
            WaitCursor wait;
            // The sheet has to be selected before the sample is read below. Its name then becomes
            // part of SourceName.
            readOnWorker(this, [&] { Reader->SelectSheet(sheet); });
            sheetName = Reader->Sheets().value(sheet).Name;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") +
                           QStringLiteral("\n") + readFailureText(failure),
                       MsgDlgType::Error, MsgDlgBtn::OK);
            return;
        }
        SourceName = baseName + QStringLiteral(" - ") + sheetName;
    }

    TQVFieldList buffer(true, Reader->IsUnicode());
    std::exception_ptr failure;
    {
        WaitCursor wait;
        try {
            readOnWorker(this, [&] {
                try {
                    Reader->BeginRead();
                    // One record more is read when there are headings, so the sample holds up to
                    // 100 data records either way.
                    Reader->ReadChunk(100 + (HasHeadings ? 1 : 0), false, buffer);
                    Reader->EndRead();
                } catch (...) {
                    // The read is ended on failure too, and an error while ending it does not
                    // replace the first one.
                    try {
                        Reader->EndRead();
                    } catch (...) {
                    }
                    throw;
                }
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                       describeReadFailure(failure, {}),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // One data record is a file to import, with or without a heading row before it.
    if (!previewHasData(buffer.RecordCount(), HasHeadings)) {
        MessageDlg(
            tr5("QVMessage6", "The source file appears to be empty, check your settings and try again."),
            MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }

    // The widest record sets the number of columns; shorter records keep their own length.
    const qint64 columns = buffer.MaxFields();
    QStringList headings;
    QList<QStringList> records;
    for (qint64 r = 0; r < buffer.RecordCount(); ++r) {
        QStringList fields;
        for (qsizetype c = 0; c < buffer.FieldCount(r); ++c)
            fields.append(buffer.GetField(c, r));
        // The heading row names the columns and is kept out of the preview records.
        if (r == 0 && HasHeadings) {
            headings = fields;
            continue;
        }
        records.append(fields);
    }
    // Without a heading row the columns are numbered from 1.
    if (!HasHeadings) {
        for (qint64 c = 0; c < columns; ++c)
            headings.append(tr5("frmstring13", "column") + QString::number(c + 1));
    }
    // A heading row shorter than the widest record is filled up with empty names: 3 headings over
    // 5 columns get 2 more.
    while (headings.size() < columns)
        headings.append(QString());
    m_grid->setPreview(headings, records);
    m_previewRecords = records;

    // The analysis sees only the sample, so the detected types and the unique, static and empty
    // marks say nothing certain about later records.
    SourceColumns = AnalyseColumns(buffer, HasHeadings);
    const int kind = ui->cbDestination->currentData().toInt();
    // A new list or lookup takes its name from the source. This comes before the item text is
    // rebuilt, so that destinationText can use the new name.
    if (kind == 0) {
        NewListName = SourceName;
        ListCategoryID = CategoryID;
    } else if (kind == 2) {
        NewLookupName = SourceName;
    }
    ui->cbDestination->setItemText(ui->cbDestination->currentIndex(),
                                   destinationText(ui->cbDestination->currentIndex()));
    // Needs the SourceColumns just set, and builds the rows before their page is shown.
    mappingFor(ui->cbDestination->currentIndex());
    ui->pgMain->setCurrentWidget(ui->tabPreview);
    // Blocks until the notice is closed; only then does the focus move to the rows.
    tabPreviewShow();
    ui->sbColumns->setFocus();
}

void TfrmImporter::btnFirstClick()
{
    // Only turns to the import page; nothing is started here.
    ui->pgMain->setCurrentWidget(ui->tabImport);
}

void TfrmImporter::tabPreviewShow()
{
    TfrmPopupQVMessage notice(this);
    notice.MessageKey = QStringLiteral("ImporterWarning");
    notice.MessageText =
        tr5("QVMessage18", "The list you are about to upload may contain recipients that are "
                           "already in your database. Existing records may be updated or "
                           "overwritten.");
    notice.YesNo = false;
    // The result is not used: the notice informs, and closing it in any way leaves the user on the
    // mapping page.
    notice.ShowModal();
}
