/*
 * A checkbox dialog for picking events. SetEvents fills the list widget and m_events side by side,
 * so row n of the widget stands for m_events.at(n), and GetSelectedEvents turns checked rows back
 * into EventIDs through that pairing. Showing the dialog leads through setVisible to FormShow,
 * which only translates, so SetEvents can run before the show. Done, Cancel and reject all end in
 * done() with a ModalResult.
 */
#include "sending/dialogs/frmSelectEventNotify.h"

#include "sending/dialogs/CheckList.h"

#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "ui_frmSelectEventNotify.h"

#include <QListWidget>

using namespace QVWebServices;

TfrmSelectEventNotify::TfrmSelectEventNotify(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSelectEventNotify>())
{
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar hints, so the title hint has to be named for
    // the caption to remain.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The items are translated when they are added; the show's walk must not translate them again.
    setControlTag(ui->chkListEvents, NoTranslateTag);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmSelectEventNotify::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmSelectEventNotify::btnCancelClick);
}

TfrmSelectEventNotify::~TfrmSelectEventNotify() = default;

QListWidget *TfrmSelectEventNotify::chkListEvents() const
{
    return ui->chkListEvents;
}
TXPButton *TfrmSelectEventNotify::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmSelectEventNotify::btnCancel() const
{
    return ui->btnCancel;
}

void TfrmSelectEventNotify::SetEvents(const ArrayOfQVEventNotify &events, const QList<qint32> &checkedIDs)
{
    ui->chkListEvents->clear();
    m_events.clear();
    for (const auto &event : events) {
        // A null entry would leave the items out of step with the events they stand for.
        if (!event)
            continue;
        m_events.append(event);
        // With checkedIDs {7} and events 5, null, 7, the widget gets two rows and row 1 is
        // checked.
        addCheckItem(ui->chkListEvents, TranslatePhrase("frmSendMsg3", event->EventName, event->EventName),
                     checkedIDs.contains(event->EventID));
    }
}

QList<qint32> TfrmSelectEventNotify::GetSelectedEvents() const
{
    QList<qint32> ids;
    for (const int row : checkedRows(ui->chkListEvents)) {
        // A row with no event behind it is dropped instead of read past the end of m_events.
        if (row < m_events.size())
            ids.append(m_events.at(row)->EventID);
    }
    return ids;
}

void TfrmSelectEventNotify::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmSelectEventNotify::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmSelectEventNotify", "frmTitle", QStringLiteral("Select Events")));
}

void TfrmSelectEventNotify::btnDoneClick()
{
    done(ModalResult::Ok);
}

void TfrmSelectEventNotify::btnCancelClick()
{
    done(ModalResult::Cancel);
}

void TfrmSelectEventNotify::reject()
{
    // Escape ends up here too, and gets the same result as the Cancel button.
    btnCancelClick();
}
