#include "foundation/frmPopupQVMessage.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/UserData.h"
#include "foundation/WindowSkin.h"
#include "ui_frmPopupQVMessage.h"

#include <QApplication>
#include <QScreen>

namespace {

const QString Category = QStringLiteral("WDIAG");
constexpr QByteArrayView DontShow = "Dont Show";

// The value is read by consoles on Windows too, so it travels in their 8-bit code page, Windows-1252.
QByteArray toWindows1252(const QString &text)
{
    static constexpr char16_t High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(char(u));
            continue;
        }
        char out = '?';
        for (int i = 0; i < 32; ++i) {
            if (High[i] == u) {
                out = char(0x80 + i);
                break;
            }
        }
        bytes.append(out);
    }
    return bytes;
}

void centreOnOwner(QWidget *window)
{
    QRect area;
    if (QWidget *owner = window->parentWidget())
        area = owner->window()->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
}

} // namespace

TfrmPopupQVMessage::TfrmPopupQVMessage(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmPopupQVMessage>())
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);
    connect(ui->btnYes, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnYesClick);
    connect(ui->btnNo, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnNoClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnOkClick);
}

TfrmPopupQVMessage::~TfrmPopupQVMessage() = default;

QLabel *TfrmPopupQVMessage::lbMessage() const
{
    return ui->lbMessage;
}

QWidget *TfrmPopupQVMessage::YesNoPanel() const
{
    return ui->YesNoPanel;
}

QPushButton *TfrmPopupQVMessage::btnYes() const
{
    return ui->btnYes;
}

QPushButton *TfrmPopupQVMessage::btnNo() const
{
    return ui->btnNo;
}

QWidget *TfrmPopupQVMessage::OkPanel() const
{
    return ui->OkPanel;
}

QPushButton *TfrmPopupQVMessage::btnOk() const
{
    return ui->btnOk;
}

QCheckBox *TfrmPopupQVMessage::ckDoNotShowAgain() const
{
    return ui->ckDoNotShowAgain;
}

QByteArray TfrmPopupQVMessage::silencedValue(const QString &messageKey)
{
    return toWindows1252(messageKey) + "\r\n" + DontShow.toByteArray();
}

bool TfrmPopupQVMessage::isSilencedValue(const QByteArray &value)
{
    return value.contains(DontShow);
}

int TfrmPopupQVMessage::ShowModal()
{
    TranslateControl(this);
    QByteArray stored;
    if (const std::shared_ptr<UserDataStore> store = userDataStore())
        stored = store->getUserData(Category, MessageKey);
    if (isSilencedValue(stored)) {
        if (YesNo)
            return SuppressedYes ? ModalResult::Yes : ModalResult::No;
        return ModalResult::Ok;
    }
    return execModal(this);
}

void TfrmPopupQVMessage::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmPopupQVMessage::FormShow()
{
    SetSkin();
    ui->YesNoPanel->setVisible(YesNo);
    ui->OkPanel->setVisible(!YesNo);
    ui->lbMessage->setText(MessageText);
    centreOnOwner(this);
}

void TfrmPopupQVMessage::SetSkin()
{
    applyWindowSkin(this);
}

void TfrmPopupQVMessage::SaveToDB()
{
    if (!ui->ckDoNotShowAgain->isChecked())
        return;
    if (const std::shared_ptr<UserDataStore> store = userDataStore())
        store->setUserData(Category, MessageKey, silencedValue(MessageKey));
}

void TfrmPopupQVMessage::answer(int result)
{
    // A failed store keeps the window open and goes to the application's report.
    try {
        SaveToDB();
    } catch (...) {
        handleAppException(std::current_exception());
        return;
    }
    done(result);
}

void TfrmPopupQVMessage::btnYesClick()
{
    answer(ModalResult::Yes);
}

void TfrmPopupQVMessage::btnNoClick()
{
    answer(ModalResult::No);
}

void TfrmPopupQVMessage::btnOkClick()
{
    answer(ModalResult::Ok);
}

void TfrmPopupQVMessage::reject()
{
    // The title bar's close box: nothing is stored.
    done(ModalResult::Cancel);
}
