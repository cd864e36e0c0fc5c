// The run: the import started, its progress shown, an abort, and the hand-off of a run still going.

#include "import/wizard/frmImporter.h"

#include "import/readers/ImportFileReader.h"
#include "import/wizard/ImportReaderSource.h"
#include "import/wizard/ImporterUiHelpers.h"
#include "ui_frmImporter.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QPlainTextEdit>

using namespace QVWebServices;
using namespace ImporterUi;

// Carries an import from the first read to its end. StartImport moves the reader past any
// headings, then gives the source to a Coordinator, which reports through callbacks while
// StatusTimer polls it for progress. A run that ends by itself arrives in RunEnded; one the user
// cancels goes through stopRun, which hands it to detachRun to finish without the window.
// Coordinator, m_source and Reader are shared by all of this, and Coordinator is given away on
// detaching, so anything still needed from it must be read before that.
void TfrmImporter::detachRun()
{
    // The coordinator holds a plain pointer to m_source, which in turn was built on a reference to
    // Reader. Both go along so that they outlive the window for as long as the detached run reads
    // from them.
    std::vector<std::shared_ptr<void>> keepAlive{Reader};
    if (m_source)
        keepAlive.push_back(std::shared_ptr<ImportReaderSource>(std::move(m_source)));
    TUploadImport::Detach(std::move(Coordinator), std::move(keepAlive));
}

void TfrmImporter::StartImport()
{
    TListInfo info;
    info.TargetKind = TargetKind;
    // Kinds 2 and 3 import into a lookup, the others into a list, and the ID has to come from the
    // matching one.
    info.ID = TargetKind == 2 || TargetKind == 3 ? LookupID : ListID;
    const QList<quint8> mask = importMask();
    // Only included columns add a field, in source order: a mask of 1, 0, 1 gives the IDs of rows
    // 0 and 2. Reader and source get the same mask, which keeps values and field IDs in step.
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i))
            info.FieldOrder.append(ColumnPanels[size_t(i)]->SourceColumn().FieldID);
    }
    Reader->SetColumnMask(mask);
    m_source = std::make_unique<ImportReaderSource>(*Reader, mask, m_eightBit);
    info.Unicode = m_source->unicode();
    info.Source = m_source.get();
    std::exception_ptr failure;
    try {
        WaitCursor wait;
        // Reading starts on the worker, and the heading row is skipped here so that it is not
        // imported as a record.
        readOnWorker(this, [this] {
            try {
                Reader->BeginRead();
                if (HasHeadings)
                    m_source->skipHeadings();
            } catch (...) {
                // The reader is closed after a failure too. An error from EndRead is swallowed so
                // that the rethrow below still reports the first one.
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
    // No coordinator has been made for this run yet, so the page is set to its final state by hand
    // and the timer is never started. The 0 tells the note that no records were imported.
    if (failure) {
        const QString detail = describeReadFailure(failure, sourceColumnNames());
        const QString note = madeDestinationNote(0);
        MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                       detail + (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        ui->btnCancel->setEnabled(false);
        ui->btnDone->setEnabled(true);
        setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
        return;
    }
    // The callbacks are attached before Start, because the run may report as soon as it is going.
    Coordinator = std::make_unique<TUploadImport>(BasePath, info, Token);
    Coordinator->CallStallTimeoutMs = CallStallTimeoutMs;
    Coordinator->OnTerminate = [this] { RunEnded(); };
    Coordinator->OnStatus = [this](const TUploadImportStatus &status) { ShowImportStatus(status); };
    ui->btnCancel->setEnabled(true);
    ui->btnDone->setEnabled(false);
    Coordinator->Start();
    StatusTimer.start();
}

// ---------------------------------------------------------------------------------------------------
// Status page

void TfrmImporter::setLabel(QWidget *label, const char *key, const char *text, const QString &value)
{
    QString caption = QStringLiteral("- ") + tr5(key, text);
    // A null value leaves out the colon and value, while an empty but non-null string keeps the
    // colon. "Records Read" with 120 becomes "- Records Read: 120".
    if (!value.isNull())
        caption += QStringLiteral(": ") + value;
    // The cast is unchecked, so only a QLabel may be passed in.
    static_cast<QLabel *>(label)->setText(caption);
}

void TfrmImporter::ShowImportStatus(const TUploadImportStatus &status)
{
    setLabel(ui->lbCreated, "frmstring14", "Records Created", QString::number(status.Created));
    setLabel(ui->lbUpdated, "frmstring15", "Records Updated", QString::number(status.Updated));
    setLabel(ui->lbAdded, "frmstring16", "Total Added", QString::number(status.Added));
    setLabel(ui->lbIgnored, "frmstring17", "Total Ignored", QString::number(status.Ignored));
    // Null until a result has arrived; the figures taken from it then show as 0 and the counter
    // lines are left out.
    const auto &last = status.LastResult;
    QStringList lines;
    // The first line is left blank on purpose: StatusTimerTimer writes the progress and worker tag
    // there.
    lines << QString() << QStringLiteral("chunks:\t%1").arg(status.Chunks)
          << QStringLiteral("rows:\t%1").arg(status.LastChunkRecords)
          << QStringLiteral("fields:\t%1").arg(last ? last->Inserted : 0)
          << QStringLiteral("chg:\t%1").arg(last ? last->FieldsChanged : 0)
          << QStringLiteral("ins:\t%1").arg(last ? last->FieldsAdded : 0)
          << QStringLiteral("new:\t%1").arg(last ? last->Created : 0)
          << QStringLiteral("chunk:\t%1").arg(status.LastChunkBytes)
          << QStringLiteral("u/l:\t") + twoDecimals(status.UploadRate) + QStringLiteral(" kb/sec")
          << QStringLiteral("u/l:\t%1").arg(status.UploadTicks)
          << QStringLiteral("import:\t%1").arg(status.ImportTicks)
          << QStringLiteral("total:\t%1").arg(status.TicksSinceLast)
          << QStringLiteral("server:\t") + twoDecimals(status.InsertedPerSecond) + QStringLiteral(" flds/sec")
          << QStringLiteral("server:\t") + twoDecimals(status.RowsPerSecond) + QStringLiteral(" rows/sec");
    if (last) {
        // Each counter is shown with its share of the import time: 50 of 200 ticks is 25%. With no
        // ticks yet the share is 0, which avoids a division by zero.
        for (int i = 0; i < last->Counters.size(); ++i) {
            const double share =
                status.ImportTicks ? double(last->Counters.at(i)) * 100 / status.ImportTicks : 0;
            lines << QString::asprintf("%2d)%3.0f%%\t%d", i + 1, share, int(last->Counters.at(i)));
        }
    }
    ui->Counters->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmImporter::showElapsed(const TUploadImportStatus &status, const QDateTime &now)
{
    // Before the run has a start time the elapsed time is 0. Milliseconds are cut to whole
    // seconds, so 65400 shows as 65 seconds.
    const qint64 tNow = status.StartTime.isValid() ? status.StartTime.msecsTo(now) : 0;
    setLabel(ui->lbElapsed, "frmstring22", "Elapsed Time", FormatDuration(tNow / 1000));
}

void TfrmImporter::StatusTimerTimer()
{
    if (!Coordinator)
        return;
    const TUploadImportStatus status = Coordinator->Status();
    const QDateTime now = QDateTime::currentDateTime();
    // Two spans from the start: up to the last recorded progress and up to now. readTimer needs
    // both to work out a reading between two updates.
    const qint64 tLast = status.StartTime.isValid() && status.LastTime.isValid()
                             ? status.StartTime.msecsTo(status.LastTime)
                             : 0;
    const qint64 tNow = status.StartTime.isValid() ? status.StartTime.msecsTo(now) : 0;
    showElapsed(status, now);
    const QString tag = workerTag(Coordinator->UploadParked(), Coordinator->ImportParked());
    const TimerReading reading = readTimer(tLast, tNow, status.Records, status.CurrentChunkRecords,
                                           status.PrevPercent, status.Percent);
    // The text is read back and only its first line replaced, which keeps the details
    // ShowImportStatus wrote below it.
    QStringList lines = ui->Counters->toPlainText().split(QLatin1Char('\n'));
    if (lines.isEmpty())
        lines.append(QString());
    if (reading.started) {
        lines[0] = QStringLiteral("pitch:\t") + twoDecimals(reading.frac * 100) + QStringLiteral("%") + tag;
        ui->ProgressBar->setValue(int(roundHalfEven(reading.percent)));
        setLabel(ui->lbProgress, "frmstring23", "Progress",
                 twoDecimals(reading.percent) + QStringLiteral("%"));
        setLabel(ui->lbRead, "frmstring20", "Records Read", QString::number(reading.read));
        // Without an estimate the label keeps its previous text.
        if (reading.hasRemaining)
            setLabel(ui->lbRemaining, "frmstring24", "Time Remaining",
                     FormatDuration(reading.remainingMs / 1000));
    } else {
        // Until there is progress to measure, three frames take turns: a count of 7 shows frame 1.
        ++m_spinner;
        static const QString spinner[] = {QStringLiteral("\u2014"), QStringLiteral(" \\"),
                                          QStringLiteral(" /")};
        setLabel(ui->lbProgress, "frmstring23", "Progress", spinner[m_spinner % 3]);
        lines[0] = tag;
    }
    ui->Counters->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmImporter::RunEnded()
{
    StatusTimer.stop();
    ui->btnDone->setEnabled(true);
    ui->btnCancel->setEnabled(false);
    if (!Coordinator)
        return;
    // From here btnCancelClick and abandonRun treat the run as over and ask nothing.
    Coordinator->Done = true;
    // A run shorter than a tick of the timer still shows how long it took.
    showElapsed(Coordinator->Status(), QDateTime::currentDateTime());
    if (!Coordinator->Aborted()) {
        // The last timer tick may have left the bar short of the end, so a completed run sets it
        // to 100 itself.
        ui->ProgressBar->setValue(100);
        setLabel(ui->lbRemaining, "frmstring18", "Time Remaining", QStringLiteral("00:00:00"));
        setLabel(ui->lbProgress, "frmstring19", "Progress: DONE", QString());
        setLabel(ui->lbRead, "frmstring20", "Records Read", QString::number(Coordinator->Status().Records));
    } else {
        setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
    }
    // Tested apart from Aborted: an abort without a failure shows only the label and no message.
    if (Coordinator->Failed()) {
        // A list made for this run and left half filled is named, so that the user can find it.
        const QString note = madeDestinationNote(Coordinator->Status().Records);
        MessageDlg(Coordinator->ErrorMessage() + (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                   MsgDlgType::Error, MsgDlgBtn::OK);
    }
}

// Needs a live Coordinator; both callers check that first and have the user's consent.
void TfrmImporter::stopRun()
{
    // The calls in flight are not waited for: a server that stalls would hold the window until its
    // time-out. The run ends by itself and still finalizes a list import.
    const int unknown = Coordinator->ChunkBeingImported();
    // The chunk number above is taken before the abort, while it still tells what the server was
    // working on.
    Coordinator->Abort();
    StatusTimer.stop();
    showElapsed(Coordinator->Status(), QDateTime::currentDateTime());
    setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
    if (unknown > 0) {
        ui->lbAbortNote->setText(
            TranslateText(QStringLiteral("Chunk %1 was with the server when the import was aborted: whether "
                                         "its records were imported is not known. The counts above are "
                                         "those of the chunks the server confirmed."))
                .arg(unknown));
        ui->lbAbortNote->setVisible(true);
    }
    // Comes after the last use of Coordinator, since the call gives it away.
    detachRun();
    ui->btnCancel->setEnabled(false);
    ui->btnDone->setEnabled(true);
}

void TfrmImporter::btnCancelClick()
{
    // Nothing to cancel when no run was started or the last one has finished.
    if (!Coordinator || Coordinator->Done)
        return;
    if (MessageDlg(tr5("QVMessage13", "Are you sure you want to cancel the upload?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    stopRun();
}

// Returns true when no run stands in the way, either because none is going or because the user
// agreed to stop it. Any answer but Yes gives false and leaves the run going.
bool TfrmImporter::abandonRun()
{
    if (!Coordinator || Coordinator->Done)
        return true;
    if (MessageDlg(tr5("QVMessage2", "Are you sure you want to cancel the upload?"), MsgDlgType::Confirmation,
                   {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return false;
    stopRun();
    return true;
}
