/*
 * Creates a reply-to address or edits the forwarding of an existing one. FormCreate fixes the
 * inbound domain during construction; FormShow then fills the controls from Editing and Address,
 * which is why those must be set before the dialog is shown. A forwarding kind ties together an
 * event code, a check box and an edit, and all loops walk the kinds by index. btndoneClick checks
 * the input, gathers the checked kinds into a list and sends it to the server in one call.
 */
#include "sending/dialogs/frmInboundCreate.h"

#include "sending/dialogs/InboundAddresses.h"

#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "ui_frmInboundCreate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace QVWebServices;

QPointer<TfrmInboundCreate> frmInboundCreate;

namespace {

// $E2DCD8 of the form, a BGR colour.
const QColor SubDomainOffColour(0xD8, 0xDC, 0xE2);

// Works on a copy of the edit's palette, so its other colours stay as they are.
void setBaseColour(QLineEdit *edit, const QColor &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour);
    edit->setPalette(palette);
}

} // namespace

TfrmInboundCreate::TfrmInboundCreate(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmInboundCreate>())
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->layoutForward->setColumnStretch(1, 1);
    setSubDomainColour(SubDomainOffColour);
    // toggled is emitted for changes made in code as well, so the checks set by FormShow run the
    // same handlers as a user's click.
    connect(ui->cbSubDomain, &QCheckBox::toggled, this, [this] { guarded([this] { cbSubDomainClick(); }); });
    for (int i = 0; i < int(inboundForwardKinds().size()); ++i) {
        QCheckBox *box = forwardBox(i);
        connect(box, &QCheckBox::toggled, this,
                [this, box] { guarded([this, box] { fwdEventCBclick(box); }); });
    }
    connect(ui->btndone, &QPushButton::clicked, this, [this] { guarded([this] { btndoneClick(); }); });
    connect(ui->XPButton2, &QPushButton::clicked, this, [this] { guarded([this] { XPButton2Click(); }); });
    connect(ui->XPButton1, &QPushButton::clicked, this, [this] { guarded([this] { XPButton1Click(); }); });
    FormCreate();
}

TfrmInboundCreate::~TfrmInboundCreate() = default;

QLineEdit *TfrmInboundCreate::edFrom() const
{
    return ui->edFrom;
}
QLineEdit *TfrmInboundCreate::edSubDomain() const
{
    return ui->edSubDomain;
}
QCheckBox *TfrmInboundCreate::cbSubDomain() const
{
    return ui->cbSubDomain;
}
QLabel *TfrmInboundCreate::lbldomain() const
{
    return ui->lbldomain;
}
TXPButton *TfrmInboundCreate::btndone() const
{
    return ui->btndone;
}

// Found by object name in the form. The names in inboundForwardKinds() must match the form, since
// callers use the result without a null test.
QCheckBox *TfrmInboundCreate::forwardBox(int kind) const
{
    return findChild<QCheckBox *>(QString::fromLatin1(inboundForwardKinds().at(kind).checkBox));
}

QLineEdit *TfrmInboundCreate::forwardEdit(int kind) const
{
    return findChild<QLineEdit *>(QString::fromLatin1(inboundForwardKinds().at(kind).edit));
}

void TfrmInboundCreate::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

// The fallback is written into the session's settings, so it outlasts this dialog. It has to come
// before the domain is read into m_inboundDomain, which then serves the label, the splitting and
// the composing alike.
void TfrmInboundCreate::FormCreate()
{
    // A client without an inbound domain gets its mailboxes in the platform's mail domain.
    if (const auto &settings = Session().ClientSettings; settings && settings->InboundDomain.isEmpty())
        settings->InboundDomain = defaultMailDomain();
    m_inboundDomain = currentInboundDomain();
}

void TfrmInboundCreate::FormShow()
{
    const auto &kinds = inboundForwardKinds();
    // Each box carries its event code as its tag, which fwdEventCBclick reads back.
    for (int i = 0; i < int(kinds.size()); ++i)
        setControlTag(forwardBox(i), kinds.at(i).code);
    // Both modes are translated: a new address is typed under the same captions.
    TranslateControl(this);
    setWindowTitle(
        TranslatePhrase("frmInboundCreate", "frmtitle", QStringLiteral("Create Reply-To Address")));
    // The label continues what is typed before it: for the domain mail.example it reads
    // ".mail.example".
    QString domainLabel = u'.' + m_inboundDomain;
    if (Editing && Address) {
        // The subdomain box is checked before the edits are coloured. Checking it runs
        // cbSubDomainClick, which paints the edit white, so the read-only colour has to come
        // afterwards.
        const InboundAddressParts parts = splitInboundAddress(Address->Email, m_inboundDomain);
        if (!parts.subdomain.isEmpty())
            ui->cbSubDomain->setChecked(true);
        // An address outside the inbound domain shows its own domain: it is kept as it stands.
        if (!parts.inInboundDomain)
            domainLabel = parts.domain;
        ui->edFrom->setText(parts.mailbox);
        ui->edSubDomain->setText(parts.subdomain);
        const QColor face = palette().color(QPalette::Button);
        for (QLineEdit *edit : {ui->edFrom, ui->edSubDomain}) {
            edit->setReadOnly(true);
            setBaseColour(edit, face);
        }
        ui->cbSubDomain->setEnabled(false);
        // Null events are skipped, and an event whose code belongs to no kind sets no box. If two
        // events share a code, the address of the later one is shown.
        for (const auto &event : Address->ForwardEvents) {
            for (int i = 0; event && i < int(kinds.size()); ++i) {
                if (kinds.at(i).code != event->EventId)
                    continue;
                forwardBox(i)->setChecked(true);
                forwardEdit(i)->setEnabled(true);
                forwardEdit(i)->setText(event->Email);
            }
        }
        ui->btndone->setText(TranslateText(QStringLiteral("Update")));
    }
    ui->lbldomain->setText(domainLabel);
}

void TfrmInboundCreate::setSubDomainColour(const QColor &colour)
{
    setBaseColour(ui->edSubDomain, colour);
}

// Switching the subdomain off also clears its text, so nothing typed earlier returns when it is
// switched on again.
void TfrmInboundCreate::cbSubDomainClick()
{
    const bool on = ui->cbSubDomain->isChecked();
    ui->edSubDomain->setEnabled(on);
    if (on) {
        setSubDomainColour(Qt::white);
    } else {
        ui->edSubDomain->clear();
        setSubDomainColour(SubDomainOffColour);
    }
}

void TfrmInboundCreate::fwdEventCBclick(QCheckBox *sender)
{
    const int code = controlTag(sender);
    const auto &kinds = inboundForwardKinds();
    // An edit follows the box if it belongs to that box or, for tags from 5 to 37, if its kind has
    // the same code. A box tagged 2 therefore switches only its own edit. The text is kept when
    // the edit is disabled.
    for (int i = 0; i < int(kinds.size()); ++i) {
        if (forwardBox(i) == sender || (code >= 5 && code <= 37 && kinds.at(i).code == code))
            forwardEdit(i)->setEnabled(sender->isChecked());
    }
}

// All input is checked before the server is called: the first empty field gets the focus and ends
// the attempt with nothing sent.
void TfrmInboundCreate::btndoneClick()
{
    if (ui->edFrom->text().isEmpty()) {
        ShowMessage(QStringLiteral("You must enter a from address to create."));
        ui->edFrom->setFocus();
        return;
    }
    // The mailbox and subdomain cannot be changed while editing, so the address goes back exactly as
    // the server has it: put together again, one outside the inbound domain would be moved into it.
    const QString address = Editing && Address
                                ? Address->Email
                                : composeInboundAddress(ui->edFrom->text(), ui->cbSubDomain->isChecked(),
                                                        ui->edSubDomain->text(), m_inboundDomain);
    // Only checked kinds are gathered, so text left in a disabled edit is not sent. With no box
    // checked the list goes out empty.
    ArrayOfQVInboundEventForward events;
    const auto &kinds = inboundForwardKinds();
    for (int i = 0; i < int(kinds.size()); ++i) {
        if (!forwardBox(i)->isChecked())
            continue;
        QLineEdit *edit = forwardEdit(i);
        if (edit->text().isEmpty()) {
            ShowMessage(QStringLiteral("You must enter a forward address to create."));
            edit->setFocus();
            return;
        }
        auto event = std::make_shared<QVInboundEventForward>();
        event->EventId = kinds.at(i).code;
        event->Email = edit->text();
        events.append(event);
    }
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    // A new address is sent with false and so is not created as the default; the manager sets that
    // when a line is ticked. If the call throws, done is not reached and the dialog stays open
    // with the input intact.
    if (Editing && Address)
        s.SendMessageService->UpdateInboundAddress(s.SessionToken(), Address->ID, address, AddressIsDefault,
                                                   events);
    else
        s.SendMessageService->CreateInboundAddress(s.SessionToken(), address, false, events);
    done(ModalResult::Ok);
}

// Ends without a server call; the manager reloads its list after this result too.
void TfrmInboundCreate::XPButton2Click()
{
    done(ModalResult::Cancel);
}

void TfrmInboundCreate::XPButton1Click()
{
    ShowMessage(inboundHelpText(m_inboundDomain));
}
