/*
 * Checks the input of one VMTA before its dialog may close. Done passes the server index and the
 * two texts to vmtaDialogProblem, shows the translated message if one comes back and leaves the
 * dialog open. An empty result ends it with the Ok code, Cancel ends it without any check.
 */
#include "admin/vmta/frmVMTA.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "ui_frmVMTA.h"

namespace {

// Trims what lies below code 33 at both ends.
QString trimLow(const QString &text)
{
    // The kept part runs from start up to, but not including, end: " a b " gives 1 and 4, so "a
    // b". In a text of blanks start reaches end and the result is empty.
    qsizetype start = 0, end = text.size();
    while (start < end && text[start].unicode() < 33)
        ++start;
    while (end > start && text[end - 1].unicode() < 33)
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString vmtaDialogProblem(int serverIndex, const QString &name, const QString &ip)
{
    // The first gap found decides the message. A combo box without a selection has index -1.
    if (serverIndex < 0)
        return QStringLiteral("You must select an MTA Server.");
    if (trimLow(name).isEmpty())
        return QStringLiteral("You must specify a VMTA name.");
    if (trimLow(ip).isEmpty())
        return QStringLiteral("You must provide an IP string.");
    return {};
}

TfrmVMTA::TfrmVMTA(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmVMTA>())
{
    ui->setupUi(this);
    ui->cbMTAServer->setEditable(false);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmVMTA::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmVMTA::btnCancelClick);
}

TfrmVMTA::~TfrmVMTA() = default;

void TfrmVMTA::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TranslateControl(this);
}

void TfrmVMTA::btnDoneClick()
{
    const QString problem =
        vmtaDialogProblem(ui->cbMTAServer->currentIndex(), ui->txtName->text(), ui->txtIP->text());
    if (!problem.isEmpty()) {
        MessageDlg(TranslateText(problem), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmVMTA::btnCancelClick()
{
    done(ModalResult::Cancel);
}
