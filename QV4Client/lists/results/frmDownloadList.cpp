/*
 * Lets the user tick columns and pick a file, then hands both to a TDownloadOptimizer and follows
 * it until it ends. FormShow fills the list and ColumnIDs in the same order, and btnDownloadClick
 * reads them back by row index. While m_downloading is set, the main button and the closing of the
 * window both cancel instead. The optimizer's end comes back as a queued call to DownloadComplete,
 * which reports the outcome, frees the optimizer and closes the dialog.
 */
#include "lists/results/frmDownloadList.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmDownloadList.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTimer>

using namespace QVWebServices;

namespace {
QString dp(const char *key, const char *text)
{
    return TranslatePhrase("frmDownloadList", key, QString::fromUtf8(text));
}
} // namespace

// Returns a reference to one static function, so assigning to the result replaces the prompt for
// later downloads.
std::function<QString(QWidget *)> &TfrmDownloadList::saveFileChooser()
{
    static std::function<QString(QWidget *)> chooser = [](QWidget *parent) {
        QFileDialog dialog(parent, TranslateText(QStringLiteral("Save to CSV File")));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("Comma Delimited (*.csv)"),
                               QStringLiteral("All Files (*)")});
        dialog.selectNameFilter(QStringLiteral("Comma Delimited (*.csv)"));
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        // With this option off, Qt asks before an existing file is replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    return chooser;
}

TfrmDownloadList::TfrmDownloadList(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmDownloadList>()), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    paintBackground(this, FormColor);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmDownloadList::TimerTimer);
    connect(ui->Columns, &QListWidget::itemChanged, this, &TfrmDownloadList::ColumnsClickCheck);
    connect(ui->btnCheckAll, &QPushButton::clicked, this, &TfrmDownloadList::btnCheckAllClick);
    connect(ui->btnUncheckAll, &QPushButton::clicked, this, &TfrmDownloadList::btnUncheckAllClick);
    // One button serves for Download and Cancel, told apart by m_downloading and not by its
    // caption, which is translated.
    connect(ui->btnDownload, &QPushButton::clicked, this, [this] {
        if (m_downloading)
            btnCancelClick();
        else
            btnDownloadClick();
    });
}

TfrmDownloadList::~TfrmDownloadList()
{
    // A dialog destroyed during a download drops the callback first, then asks the optimizer to
    // stop and waits for it before the members go.
    if (Optimizer) {
        Optimizer->OnTerminate = {};
        Optimizer->Terminate();
        Optimizer->WaitFor();
    }
}

QListWidget *TfrmDownloadList::Columns() const
{
    return ui->Columns;
}
QCheckBox *TfrmDownloadList::chkIncludeID() const
{
    return ui->chkIncludeID;
}
QLabel *TfrmDownloadList::lbStatus() const
{
    return ui->lbStatus;
}
QLabel *TfrmDownloadList::lbElapsed() const
{
    return ui->lbElapsed;
}
QLabel *TfrmDownloadList::lbRemaining() const
{
    return ui->lbRemaining;
}
QProgressBar *TfrmDownloadList::ProgressBar() const
{
    return ui->ProgressBar;
}
TXPButton *TfrmDownloadList::btnDownload() const
{
    return ui->btnDownload;
}

void TfrmDownloadList::setVisible(bool visible)
{
    // The list is filled on the change from hidden to visible, before the window appears; showing
    // a visible dialog again keeps the user's ticks.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmDownloadList::FormShow()
{
    TranslateControl(this);
    setWindowTitle(dp("frmtitle", "Download List"));
    // Setting a check state emits itemChanged, which would run ColumnsClickCheck on a half-filled
    // list.
    const QSignalBlocker block(ui->Columns);
    ui->Columns->clear();
    ColumnIDs.clear();
    KeyIndex = 0;
    if (QueryKind == 0) {
        for (const auto &field : Fields) {
            if (!field)
                continue;
            auto *item = new QListWidgetItem(field->Name, ui->Columns);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            // KeyIndex counts rows of the list, not of Fields, because null fields are skipped:
            // with a null, ID 7 and ID 9, key 9 gives row 1. If no field matches, it stays 0 and
            // the first row acts as the key.
            if (field->ID == KeyFieldID)
                KeyIndex = int(ColumnIDs.size());
            ColumnIDs.append(field->ID);
        }
    } else {
        // Other query kinds offer a single column, ticked from the start and passed on with ID 0.
        ui->chkIncludeID->setEnabled(false);
        auto *item = new QListWidgetItem(TranslateText(QStringLiteral("Email Address")), ui->Columns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        ColumnIDs.append(0);
    }
}

// Runs after a change to an item and puts the key's tick back, so the user cannot leave the key
// out once a box has been touched. The signals are blocked because that tick would otherwise call
// this slot again.
void TfrmDownloadList::ColumnsClickCheck()
{
    const QSignalBlocker block(ui->Columns);
    if (QListWidgetItem *key = ui->Columns->item(KeyIndex))
        key->setCheckState(Qt::Checked);
}

void TfrmDownloadList::btnCheckAllClick()
{
    const QSignalBlocker block(ui->Columns);
    for (int i = 0; i < ui->Columns->count(); ++i)
        ui->Columns->item(i)->setCheckState(Qt::Checked);
}

void TfrmDownloadList::btnUncheckAllClick()
{
    // The key row has to keep its tick here, since blocking the signals also stops
    // ColumnsClickCheck from restoring it.
    const QSignalBlocker block(ui->Columns);
    for (int i = 0; i < ui->Columns->count(); ++i)
        ui->Columns->item(i)->setCheckState(i == KeyIndex ? Qt::Checked : Qt::Unchecked);
}

void TfrmDownloadList::btnDownloadClick()
{
    QStringList captions;
    ArrayOfInt ids;
    // captions and ids grow together, so the header line and the requested columns stay in the
    // same order.
    for (int i = 0; i < ui->Columns->count(); ++i) {
        if (ui->Columns->item(i)->checkState() != Qt::Checked)
            continue;
        captions.append(ui->Columns->item(i)->text());
        ids.append(ColumnIDs.value(i));
    }
    if (captions.isEmpty()) {
        showMessageForm(dp("frmNoColumnSelected", "At least one column must be selected."));
        return;
    }
    const QString fileName = saveFileChooser()(this);
    if (fileName.isEmpty())
        return;
    const bool includeId = QueryKind == 0 && ui->chkIncludeID->isChecked();
    try {
        Optimizer = std::make_unique<TDownloadOptimizer>(Token, BasePath, ids, fileName,
                                                         csvHeaderLine(captions, includeId), RecordCount,
                                                         includeId, QueryKind);
    } catch (...) {
        // No download starts; the selection stays as it was so the user can choose another file.
        Optimizer.reset();
        handleAppException(std::current_exception());
        return;
    }
    // The name is stored once the optimizer exists, because DownloadComplete deletes this file
    // after an error or a cancel.
    m_fileName = fileName;
    m_downloading = true;
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->chkIncludeID, ui->Columns, ui->btnCheckAll, ui->btnUncheckAll})
        w->hide();
    ui->btnDownload->setText(dp("frmstring1", "Cancel"));
    ui->lbStatus->setText(dp("frmstring2", "Downloading") + QStringLiteral("..."));
    // A maximum of 0 would turn the bar into Qt's endless busy display, so an empty result uses 1.
    ui->ProgressBar->setMaximum(std::max(1, RecordCount));
    ui->ProgressBar->setValue(0);
    ui->ProgressBar->show();
    // The call is queued to the application object so that DownloadComplete, which destroys the
    // optimizer, does not run inside the optimizer's own callback. The QPointer is tested when the
    // queued call runs, by which time the dialog may be gone.
    QPointer<TfrmDownloadList> self(this);
    Optimizer->OnTerminate = [self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->DownloadComplete();
            },
            Qt::QueuedConnection);
    };
    // OnTerminate must be set before this, or a quick end could go unreported.
    Optimizer->Start();
    m_timer->start();
}

void TfrmDownloadList::btnCancelClick()
{
    if (!Optimizer)
        return;
    ui->btnDownload->setText(dp("frmstring3", "Aborting"));
    m_timer->stop();
    // This is only a request: the optimizer and m_downloading stay until DownloadComplete, which
    // reads Cancelled to choose its message.
    Optimizer->Cancelled = true;
    Optimizer->Terminate();
}

void TfrmDownloadList::TimerTimer()
{
    if (!Optimizer)
        return;
    const int downloaded = Optimizer->Downloaded;
    ui->lbStatus->setText(dp("frmstring2", "Downloading") + QStringLiteral("... ") +
                          QString::number(downloaded) + QLatin1Char('/') + QString::number(RecordCount));
    // QProgressBar ignores a value above its maximum, so the count is capped to let the bar reach
    // its end.
    ui->ProgressBar->setValue(std::min(downloaded, ui->ProgressBar->maximum()));
    const qint64 start = Optimizer->StartTime;
    const qint64 last = Optimizer->LastPageTime;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - start;
    ui->lbElapsed->setText(QStringLiteral("- ") + dp("frmstring8", "Elapsed Time") + QStringLiteral(": ") +
                           FormatSeconds(elapsed / 1000));
    // While no page time is known, last is 0 and a span of 0 is passed on. A negative result
    // leaves the label as it was.
    const qint64 remaining = remainingSeconds(elapsed, last > 0 ? last - start : 0, downloaded, RecordCount);
    if (remaining >= 0)
        ui->lbRemaining->setText(QStringLiteral("- ") + dp("frmstring9", "Time Remaining") +
                                 QStringLiteral(": ") + FormatSeconds(remaining));
}

void TfrmDownloadList::DownloadComplete()
{
    m_timer->stop();
    if (!Optimizer)
        return;
    // The outcome is read after the wait and copied before reset, which leaves Optimizer null.
    Optimizer->WaitFor();
    const bool failed = bool(Optimizer->Error);
    const bool cancelled = Optimizer->Cancelled;
    const QString message = Optimizer->ErrorMessage();
    Optimizer.reset();
    m_downloading = false;
    // The file of a failed or cancelled download is removed before the report. When both flags are
    // set, the error is the one reported.
    if (failed || cancelled)
        QFile::remove(m_fileName);
    if (failed)
        MessageDlg(dp("frmstring4", "An error occured while downloading") + QStringLiteral("\r\n\r\n") +
                       message,
                   MsgDlgType::Error, MsgDlgBtn::OK);
    else if (cancelled)
        MessageDlg(dp("frmstring5", "Download Cancelled"), MsgDlgType::Information, MsgDlgBtn::OK);
    else
        MessageDlg(dp("frmstring6", "Download Complete"), MsgDlgType::Information, MsgDlgBtn::OK);
    // Success, error and cancel close the dialog with the same result code, so a caller cannot
    // tell them apart by it.
    done(1);
}

void TfrmDownloadList::reject()
{
    // Closing the window while the download runs cancels it; the end report closes the dialog.
    if (m_downloading) {
        btnCancelClick();
        return;
    }
    QDialog::reject();
}
