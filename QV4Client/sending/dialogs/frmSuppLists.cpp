/*
 * A checkbox dialog over the session's suppression lists. FormShow fetches the lists when the
 * dialog is shown and adds one row per entry of Session().SuppressionLists, checking those named
 * in SuppressionListIDs. GetSelectedLists maps checked rows back by index into that same session
 * array, so the array must not be refilled between the show and the read. The dialog keeps no copy
 * of its own.
 */
#include "sending/dialogs/frmSuppLists.h"

#include "sending/dialogs/CheckList.h"

#include "server/QVUtils.h"
#include "server/WsSendMessage.h"
#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmSuppLists.h"

#include <QListWidget>
#include <QMetaObject>

using namespace QVWebServices;

TfrmSuppLists::TfrmSuppLists(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmSuppLists>())
{
    ui->setupUi(this);
    // The names are the server's: the show's walk leaves them as they are.
    setControlTag(ui->chkSuppLists, NoTranslateTag);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmSuppLists::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmSuppLists::btnCancelClick);
}

TfrmSuppLists::~TfrmSuppLists() = default;

QListWidget *TfrmSuppLists::chkSuppLists() const
{
    return ui->chkSuppLists;
}
TXPButton *TfrmSuppLists::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmSuppLists::btnCancel() const
{
    return ui->btnCancel;
}

void TfrmSuppLists::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmSuppLists::FormShow()
{
    TranslateControl(this);
    ui->chkSuppLists->clear();
    WsSAMGetSuppressionLists();
    const QVSession &s = Session();
    if (s.SuppressionLists.isEmpty()) {
        // The result is already Cancel while the message is up, before the queued done() runs.
        setResult(ModalResult::Cancel);
        showMessageForm(
            TranslatePhrase("frmSendMsg3", "QVMessage1", QStringLiteral("No Suppression List Available")));
        // Closed once it has appeared, as a posted close request would.
        QMetaObject::invokeMethod(
            this, [this] { done(ModalResult::Cancel); }, Qt::QueuedConnection);
        return;
    }
    const ArrayOfInt &chosen = s.SuppressionListIDs;
    qsizetype checked = 0;
    for (const auto &list : s.SuppressionLists) {
        // Checking stops once as many rows are checked as IDs were chosen: with chosen {4, 9} and
        // lists 4, 7, 9, 4, the last row stays unchecked because checked is already 2.
        const bool check = list && checked < chosen.size() && chosen.contains(list->ID);
        if (check)
            ++checked;
        // A null entry still gets a row, with an empty name, because rows must keep the indexes of
        // the session array.
        addCheckItem(ui->chkSuppLists, list ? list->Name : QString(), check);
    }
}

QList<qint32> TfrmSuppLists::GetSelectedLists() const
{
    const ArrayOfQVSAMList &lists = Session().SuppressionLists;
    QList<qint32> ids;
    for (const int row : checkedRows(ui->chkSuppLists)) {
        // Null entries have a row but no ID to report.
        if (row < lists.size() && lists.at(row))
            ids.append(lists.at(row)->ID);
    }
    return ids;
}

void TfrmSuppLists::btnDoneClick()
{
    done(ModalResult::Ok);
}

void TfrmSuppLists::btnCancelClick()
{
    done(ModalResult::Cancel);
}

void TfrmSuppLists::reject()
{
    btnCancelClick();
}
