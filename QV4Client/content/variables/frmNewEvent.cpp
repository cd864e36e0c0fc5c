/*
 * Collects an action's name and its Share and Notify flags, and on Done either saves them to the
 * server or just closes so that the opener can read them. The opener fills the fields first, since
 * showing the window picks the title from IsModify and Done chooses between update and create by
 * the same flag. Done checks the name, then a possible clash with the wizard's choices, then
 * saves; a failure at any of these steps keeps the window open.
 */
#include "content/variables/frmNewEvent.h"

#include "content/variables/frmActionInfo.h"

#include "foundation/WindowHelpers.h"
#include "shell/WindowPlacement.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmNewEvent.h"

using namespace QVWebServices;

namespace {

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmNewEvent", key, QString::fromLatin1(text));
}

} // namespace

TfrmNewEvent::TfrmNewEvent(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewEvent>())
{
    ui->setupUi(this);
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmNewEvent::btnNext1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmNewEvent::XPButton2Click);
    connect(ui->btnAdvanced, &QPushButton::clicked, this, &TfrmNewEvent::btnAdvancedClick);
}

TfrmNewEvent::~TfrmNewEvent() = default;

void TfrmNewEvent::setActionName(const QString &name)
{
    ui->edname->setText(name);
}

QString TfrmNewEvent::actionName() const
{
    return ui->edname->text();
}

void TfrmNewEvent::lockActionName()
{
    ui->edname->setReadOnly(true);
    QPalette palette = ui->edname->palette();
    palette.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    ui->edname->setPalette(palette);
}

// Hiding the box does not uncheck it: its state still goes to the server and to shareAction.
void TfrmNewEvent::setShareVisible(bool visible)
{
    ui->cbShareAction->setVisible(visible);
}

bool TfrmNewEvent::shareAction() const
{
    return ui->cbShareAction->isChecked();
}

bool TfrmNewEvent::notifyAction() const
{
    return ui->chkNotify->isChecked();
}

void TfrmNewEvent::setAdvancedVisible(bool visible)
{
    ui->btnAdvanced->setVisible(visible);
}

void TfrmNewEvent::setLinkTexts(const QString &href, const QString &anchor)
{
    ui->memoURL->setPlainText(href);
    ui->MemoAnchor->setPlainText(anchor);
}

void TfrmNewEvent::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        FormShow();
        centreOnMainWindow(this);
    }
    QDialog::setVisible(visible);
}

void TfrmNewEvent::FormShow()
{
    applyDialogSkin(this, ui->lbltitle, ui->imgTitle);
    TranslateControl(this);
    setWindowTitle(phrase("frmTitle", "Action Form"));
    ui->lbltitle->setText(IsModify ? phrase("frmstring6", "Modify Action")
                                   : phrase("frmstring5", "Create Action"));
    for (QFrame *panel : {ui->Panel1, ui->Panel2, ui->Panel3})
        panel->setFrameShape(QFrame::Box);
}

void TfrmNewEvent::btnNext1Click()
{
    const QString name = ui->edname->text();
    // The length is counted as typed, spaces included: "A" is refused and "AB" passes.
    if (name.size() < 2) {
        showMessageForm(phrase("QVMessage1", "Please enter an event name (at least 2 characters)"));
        ui->edname->setFocus();
        return;
    }
    // The clash test runs only for a name the user can still edit; one fixed by lockActionName
    // skips it, as does an opener that sets no WizardChoices.
    if (WizardChoices && !ui->edname->isReadOnly() && ui->edname->isEnabled()) {
        if (auto clash = actionClashMessage(*WizardChoices, name)) {
            showMessageForm(*clash);
            ui->edname->setFocus();
            return;
        }
    }
    if (!LocalOnly) {
        // saved turns true only after the server call has returned, so a call that throws never
        // reaches done() and the typed name stays on screen.
        bool saved = false;
        guarded([&] {
            if (IsModify)
                WsUpdateEvent(EventID, name, ui->cbShareAction->isChecked(), ui->chkNotify->isChecked());
            else
                WsCreateEvent(name, ui->cbShareAction->isChecked(), ui->chkNotify->isChecked());
            saved = true;
        });
        if (!saved)
            return;
    }
    ui->btnNext1->setEnabled(false);
    done(ModalResult::Ok);
}

void TfrmNewEvent::XPButton2Click()
{
    // The caption stays as openers of old read it; the modal result is what tells a cancel.
    setWindowTitle(phrase("frmstring1", "canceled"));
    done(ModalResult::Cancel);
}

// Escape arrives here, so it leaves the same caption and result as the Cancel button. done() does
// not call reject(), so there is no loop.
void TfrmNewEvent::reject()
{
    XPButton2Click();
}

void TfrmNewEvent::btnAdvancedClick()
{
    TfrmActionInfo info(this);
    info.Event = Event;
    execModal(&info);
    // Taken back whatever the modal result was, so an event object that the inner window replaced
    // is kept here.
    Event = info.Event;
}
