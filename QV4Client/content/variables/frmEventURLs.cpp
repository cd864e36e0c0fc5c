/*
 * Fetches an action's tracked addresses and shows them as plain text in a modal window.
 * showEventURLs does the whole run: service, request, text, window; the form itself only
 * translates its captions and closes with Ok.
 */
#include "content/variables/frmEventURLs.h"

#include "content/variables/ContentTokens.h"

#include "shell/WindowPlacement.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmEventURLs.h"

TfrmEventURLs::TfrmEventURLs(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmEventURLs>())
{
    ui->setupUi(this);
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmEventURLs::btnNext1Click);
}

TfrmEventURLs::~TfrmEventURLs() = default;

QPlainTextEdit *TfrmEventURLs::memoURLS() const
{
    return ui->memoURLS;
}

void TfrmEventURLs::setVisible(bool visible)
{
    // Set up and centre only when going from hidden to shown, so a repeated show leaves the window
    // where the user moved it.
    if (visible && !isVisible()) {
        FormShow();
        centreOnMainWindow(this);
    }
    QDialog::setVisible(visible);
}

void TfrmEventURLs::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmEditList", "frmtitle", QStringLiteral("Tracked URLs")));
    ui->Panel1->setFrameShape(QFrame::Box);
}

void TfrmEventURLs::btnNext1Click()
{
    done(ModalResult::Ok);
}

void showEventURLs(QWidget *owner, qint32 eventId)
{
    // The reporting service is created on first use and must exist before the request.
    if (!Session().ReportingService)
        CreateReportingService();
    WsGetEventURLs(eventId);
    TfrmEventURLs window(owner);
    window.memoURLS()->setPlainText(eventUrlsText(Session().EventURLs));
    execModal(&window);
}
