/*
 * Shows the client's reply-to addresses as a check list in which the one ticked line is the
 * default. LoadAddresses fetches the addresses and the default's ID from the server, and
 * showAddresses rebuilds the lines from those two. Ticking a line tells the server at once, while
 * adding, editing and deleting are followed by a fresh load. m_filling marks the times when code
 * changes the lines, so that itemChanged is not taken for a click.
 */
#include "sending/dialogs/frmInboundManager.h"

#include "sending/dialogs/InboundAddresses.h"
#include "sending/dialogs/PickerImages.h"
#include "sending/dialogs/frmInboundCreate.h"

#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmInboundManager.h"

#include <QListWidget>
#include <QStyle>
#include <QToolButton>

using namespace QVWebServices;

namespace {

// The line's index in Addresses. It holds only until the next load, when the lines are rebuilt
// along with the list.
constexpr int AddressIndexRole = Qt::UserRole + 1;
// The check state the window last gave the line: a change of anything else is not a click.
constexpr int ShownCheckRole = Qt::UserRole + 2;

// Callers must have m_filling set: storing the role emits itemChanged as well, at a moment when
// role and check state may still differ and would look like a click.
void setLineCheck(QListWidgetItem *line, bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    line->setData(ShownCheckRole, int(state));
    line->setCheckState(state);
}

} // namespace

TfrmInboundManager::TfrmInboundManager(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmInboundManager>())
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->btnAddVar->setIcon(pickerButtonImage(PickerButtonImage::Add));
    ui->SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->SpeedButton1->setIcon(pickerButtonImage(PickerButtonImage::Delete));
    connect(ui->btnAddVar, &QToolButton::clicked, this, [this] { guarded([this] { btnAddVarClick(); }); });
    connect(ui->SpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(ui->SpeedButton1, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton1Click(); }); });
    // A check box toggled by the user (mouse or space bar); the lines filled here do not count.
    connect(ui->lvinbound, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling || item->checkState() == Qt::CheckState(item->data(ShownCheckRole).toInt()))
            return;
        // lvinboundClickCheck works on the current line, so the ticked line is made current first.
        ui->lvinbound->setCurrentItem(item);
        guarded([this] { lvinboundClickCheck(); });
    });
    connect(ui->XPButton1, &QPushButton::clicked, this, [this] { guarded([this] { XPButton1Click(); }); });
    connect(ui->XPButton2, &QPushButton::clicked, this, [this] { guarded([this] { XPButton2Click(); }); });
    guarded([this] { FormCreate(); });
}

TfrmInboundManager::~TfrmInboundManager() = default;

QListWidget *TfrmInboundManager::lvinbound() const
{
    return ui->lvinbound;
}
QToolButton *TfrmInboundManager::btnAddVar() const
{
    return ui->btnAddVar;
}
QToolButton *TfrmInboundManager::SpeedButton2() const
{
    return ui->SpeedButton2;
}
QToolButton *TfrmInboundManager::SpeedButton1() const
{
    return ui->SpeedButton1;
}
TXPButton *TfrmInboundManager::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmInboundManager::XPButton2() const
{
    return ui->XPButton2;
}

void TfrmInboundManager::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

// Loads once at creation and not at each show.
void TfrmInboundManager::FormCreate()
{
    LoadAddresses();
}

void TfrmInboundManager::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmInboundManager", "frmtitle", QStringLiteral("Reply-To Addresses")));
}

void TfrmInboundManager::LoadAddresses()
{
    QVSession &s = Session();
    // The service is not created just to fill the list: without one, the list is empty and -1
    // stands for no default.
    if (!s.SendMessageService) {
        Addresses.clear();
        DefaultAddressID = -1;
        showAddresses();
        return;
    }
    // The lines change only once the server has answered: after a fault they still show the last load.
    qint32 defaultID = -1;
    ArrayOfQVInboundAddress addresses =
        s.SendMessageService->GetInboundAddresses(s.SessionToken(), defaultID);
    // Null entries are removed here because the loops over Addresses use each element without a
    // test.
    addresses.removeAll(nullptr);
    Addresses = std::move(addresses);
    DefaultAddressID = defaultID;
    showAddresses();
}

// The selection is kept by row number and not by address, and has to be read before clear() loses
// it. After row 2 of 5 is deleted, the address that moved up to row 2 is selected; if the last row
// was deleted, no row is set.
void TfrmInboundManager::showAddresses()
{
    m_filling = true;
    const int selected = ui->lvinbound->currentRow();
    ui->lvinbound->clear();
    for (int i = 0; i < Addresses.size(); ++i) {
        const auto &address = Addresses.at(i);
        // Item texts are plain text: the server's address is shown as it stands.
        auto *line = new QListWidgetItem(address->Email, ui->lvinbound);
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        line->setData(AddressIndexRole, i);
        setLineCheck(line, address->ID == DefaultAddressID);
    }
    if (selected >= 0 && selected < ui->lvinbound->count())
        ui->lvinbound->setCurrentRow(selected);
    m_filling = false;
}

std::shared_ptr<QVInboundAddress> TfrmInboundManager::selectedAddress() const
{
    const QListWidgetItem *line = ui->lvinbound->currentItem();
    // The current line can be one that is not selected; it then does not count as chosen.
    if (!line || !line->isSelected())
        return nullptr;
    return Addresses.value(line->data(AddressIndexRole).toInt());
}

void TfrmInboundManager::lvinboundClickCheck()
{
    QListWidgetItem *line = ui->lvinbound->currentItem();
    // value() gives a null pointer for an index outside the list, so -1 for no line ends the
    // method below.
    const std::shared_ptr<QVInboundAddress> address =
        Addresses.value(line ? line->data(AddressIndexRole).toInt() : -1);
    if (!address)
        return;
    m_filling = true;
    // Exactly one line ends up ticked, as with radio buttons. Clicking the default's own tick
    // clears it for a moment; this loop sets it again, and the address is sent as default once
    // more.
    for (int i = 0; i < ui->lvinbound->count(); ++i)
        setLineCheck(ui->lvinbound->item(i), ui->lvinbound->item(i) == line);
    m_filling = false;
    QVSession &s = Session();
    // The ticks have already moved, but DefaultAddressID changes only after the call returns. That
    // is what lets the catch block redraw the earlier default. The redraw deletes the old lines,
    // so line must not be used after it.
    try {
        if (!s.SendMessageService)
            CreateSendMessageService();
        s.SendMessageService->UpdateInboundAddress(s.SessionToken(), address->ID, address->Email, true,
                                                   address->ForwardEvents);
    } catch (...) {
        // The lines go back to what the server last said.
        showAddresses();
        throw;
    }
    // The server's default now, so that editing either address afterwards keeps it so.
    DefaultAddressID = address->ID;
}

// Adding and editing share this path. When adding, address stays null, which also makes
// AddressIsDefault false; when editing with no line selected, nothing opens.
void TfrmInboundManager::editAddress(bool editing)
{
    std::shared_ptr<QVInboundAddress> address;
    if (editing) {
        address = selectedAddress();
        if (!address)
            return;
    }
    auto *editor = new TfrmInboundCreate(this);
    frmInboundCreate = editor;
    editor->Editing = editing;
    editor->Address = address;
    editor->AddressIsDefault = address && address->ID == DefaultAddressID;
    // deleteLater leaves the editor alive until the event loop runs again, so the global pointer
    // is cleared by hand to turn null at once.
    const auto release = [editor] {
        editor->deleteLater();
        frmInboundCreate.clear();
    };
    try {
        // The dialog result is not looked at: the list is loaded again after Cancel too. If either
        // call throws, the editor is still released.
        execModal(editor);
        LoadAddresses();
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TfrmInboundManager::btnAddVarClick()
{
    editAddress(false);
}

void TfrmInboundManager::SpeedButton2Click()
{
    editAddress(true);
}

void TfrmInboundManager::SpeedButton1Click()
{
    const std::shared_ptr<QVInboundAddress> address = selectedAddress();
    if (!address)
        return;
    // currentItem() cannot be null here, because selectedAddress returns an address only for a
    // line that is current and selected.
    const QString question = TranslateText(QStringLiteral("Are you sure you would like to delete: ")) +
                             ui->lvinbound->currentItem()->text();
    if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    s.SendMessageService->DeleteInboundAddress(s.SessionToken(), address->ID);
    // Loading again, instead of removing the line, also picks up the default as the server now has
    // it.
    LoadAddresses();
}

// Closing stores nothing, since the tick was sent when it was made. The method only makes sure
// that a default is ticked, and otherwise keeps the dialog open with a message.
void TfrmInboundManager::XPButton1Click()
{
    for (int i = 0; i < ui->lvinbound->count(); ++i) {
        if (ui->lvinbound->item(i)->checkState() == Qt::Checked) {
            done(ModalResult::Ok);
            return;
        }
    }
    showMessageForm(
        TranslateText(QStringLiteral("Please check the reply-to address you would like to use as default")));
}

void TfrmInboundManager::XPButton2Click()
{
    ShowMessage(inboundHelpText(currentInboundDomain()));
}

// Escape goes through the same check as the button, so it too ends with Ok or leaves the dialog
// open.
void TfrmInboundManager::reject()
{
    guarded([this] { XPButton1Click(); });
}
