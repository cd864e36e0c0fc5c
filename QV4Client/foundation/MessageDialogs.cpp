/*
 * Builds and runs message boxes: a title, an optional icon, a wrapped text and a centred row of
 * buttons. The MessageDlg variants and ShowMessage lead to MessageDlgPosHelp, which has
 * CreateMessageDialog lay out a MessageForm, applies any requested position and runs it modally.
 * Layout is computed by hand from the dialog's font and then fixed, so captions and text are
 * measured before a control is placed. A button click ends the form with the result from the
 * button table, and that number travels back to the caller.
 */
#include "foundation/MessageDialogs.h"

#include "foundation/ApplicationTitle.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include <algorithm>
#include <array>
#include <bit>

namespace {

// Indexed directly by the MsgDlgBtn number, so the rows must stay in the enum's order:
// MsgDlgBtn::Cancel is 3 and picks the fourth row. The "&" marks the mnemonic letter.
constexpr std::array<MsgDlgButtonInfo, MsgDlgButtonCount> ButtonTable = {{
    {"Yes", "&Yes", ModalResult::Yes},
    {"No", "&No", ModalResult::No},
    {"OK", "OK", ModalResult::Ok},
    {"Cancel", "Cancel", ModalResult::Cancel},
    {"Abort", "&Abort", ModalResult::Abort},
    {"Retry", "&Retry", ModalResult::Retry},
    {"Ignore", "&Ignore", ModalResult::Ignore},
    {"All", "&All", ModalResult::All},
    {"NoToAll", "N&o to All", ModalResult::NoToAll},
    {"YesToAll", "Yes to &All", ModalResult::YesToAll},
    {"Help", "&Help", ModalResult::None},
}};

// The returned pixmap means something only when *hasIcon is true; for Custom it is a mere filler.
QStyle::StandardPixmap iconOf(MsgDlgType type, bool *hasIcon)
{
    *hasIcon = true;
    switch (type) {
    case MsgDlgType::Warning:
        return QStyle::SP_MessageBoxWarning;
    case MsgDlgType::Error:
        return QStyle::SP_MessageBoxCritical;
    case MsgDlgType::Information:
        return QStyle::SP_MessageBoxInformation;
    case MsgDlgType::Confirmation:
        return QStyle::SP_MessageBoxQuestion;
    case MsgDlgType::Custom:
        break;
    }
    *hasIcon = false;
    return QStyle::SP_CustomBase;
}

QRect availableScreenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a fixed rectangle keeps the later size and centring arithmetic
    // meaningful.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QString withoutMnemonics(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // After a removal the next character slides into position i and the loop steps past it, so
        // "N&o to All" becomes "No to All".
        if (text.at(i) == u'&')
            text.remove(i, 1); // "&&" keeps one "&"
    }
    return text;
}

} // namespace

int MsgDlgButtons::count() const
{
    // Each button owns one bit, so the number of set bits is the number of buttons.
    return std::popcount(m_bits);
}

const MsgDlgButtonInfo &msgDlgButtonInfo(MsgDlgBtn button)
{
    // There is no range check; the argument must be one of the enumerators.
    return ButtonTable[std::size_t(button)];
}

QString msgDlgCaptionWord(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QStringLiteral("Warning");
    case MsgDlgType::Error:
        return QStringLiteral("Error");
    case MsgDlgType::Information:
        return QStringLiteral("Information");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Confirm");
    case MsgDlgType::Custom:
        break;
    }
    return {};
}

MessageForm::MessageForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    setWindowModality(Qt::ApplicationModal);
    auto *copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] { QGuiApplication::clipboard()->setText(copyText()); });
}

QString MessageForm::copyText() const
{
    const QString divider = QStringLiteral("---------------------------\n");
    QString buttons;
    // Children come in creation order, which is the button table's order; a Yes/No box gives "Yes
    // No   ".
    for (const QPushButton *button : findChildren<QPushButton *>())
        buttons += withoutMnemonics(button->text()) + QStringLiteral("   ");
    const auto *message = findChild<QLabel *>(QStringLiteral("Message"));
    return divider + windowTitle() + u'\n' + divider + (message ? message->text() : QString()) + u'\n' +
           divider + buttons + u'\n' + divider;
}

void MessageForm::keyPressEvent(QKeyEvent *event)
{
    // Escape is handled here because QDialog would turn it into reject() and so always give
    // Cancel. Clicking the cancel button instead gives that button's own result, for example No in
    // a Yes/No box. With no cancel button the key is swallowed and the dialog stays open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cancelButton)
            m_cancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageForm::reject()
{
    // Reached through the title bar's close box (Escape is handled above).
    done(ModalResult::Cancel);
}

std::unique_ptr<MessageForm> CreateMessageDialog(const QString &text, MsgDlgType type, MsgDlgButtons buttons)
{
    // Retry is only the last resort and need not be in the set: Abort/Retry/Ignore gets Retry,
    // while a set holding just Cancel ends up with no default button recorded.
    MsgDlgBtn defaultButton = MsgDlgBtn::Retry;
    if (buttons.contains(MsgDlgBtn::OK))
        defaultButton = MsgDlgBtn::OK;
    else if (buttons.contains(MsgDlgBtn::Yes))
        defaultButton = MsgDlgBtn::Yes;
    return CreateMessageDialog(text, type, buttons, defaultButton);
}

std::unique_ptr<MessageForm> CreateMessageDialog(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                                                 MsgDlgBtn defaultButton)
{
    auto dialog = std::make_unique<MessageForm>();
    // The font must be set before the metrics are taken, since all spacing and sizes below derive
    // from them.
    dialog->setFont(QApplication::font("QMessageBox"));
    const QFontMetrics fm(dialog->font());

    // Dialog units of the font.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average letter width, rounded: the 52 letters divided by 26 give twice the average, and
    // adding 1 before halving rounds it. An advance of 390 gives 15, then 16 / 2 = 8.
    const int unitX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int unitY = fm.height();
    const int horzMargin = 8 * unitX / 4;
    const int vertMargin = 8 * unitY / 8;
    const int horzSpacing = 10 * unitX / 4;
    const int vertSpacing = 10 * unitY / 8;
    const int buttonHeight = 14 * unitY / 8;
    const int buttonSpacing = 4 * unitX / 4;

    // All buttons share one width: at least 50 horizontal units, or the widest translated caption
    // plus 8 pixels.
    int buttonWidth = 50 * unitX / 4;
    std::array<QString, MsgDlgButtonCount> captions;
    for (int i = 0; i < MsgDlgButtonCount; ++i) {
        const auto button = MsgDlgBtn(i);
        if (!buttons.contains(button))
            continue;
        captions[i] = TranslateText(QString::fromLatin1(msgDlgButtonInfo(button).caption));
        const int width =
            fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, captions[i]).width();
        buttonWidth = std::max(buttonWidth, width + 8);
    }

    const QRect screen = availableScreenGeometry();
    // Wraps at half the screen width; the zero height is no limit, as the result grows to the
    // height the wrapped text needs.
    QRect textRect = fm.boundingRect(QRect(0, 0, screen.width() / 2, 0),
                                     Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft, text);
    textRect.moveTopLeft(QPoint(0, 0));
    bool hasIcon = false;
    const QStyle::StandardPixmap icon = iconOf(type, &hasIcon);
    const int iconTextWidth = hasIcon ? 32 + horzSpacing : 0;
    const int textBlockWidth = textRect.width() + iconTextWidth;
    const int textBlockHeight = hasIcon ? std::max(textRect.height(), 32) : textRect.height();

    const int buttonCount = buttons.count();
    const int groupWidth =
        buttonCount > 0 ? buttonCount * buttonWidth + (buttonCount - 1) * buttonSpacing : 0;
    const int clientWidth = std::max(textBlockWidth, groupWidth) + 2 * horzMargin;
    // Must agree with the button row's y below. With unitY 16 and a text block of 32 the height is
    // 32 + 28 + 20 + 32 = 112; the buttons start at 68 and end at 96, leaving the bottom margin of
    // 16.
    const int clientHeight = textBlockHeight + buttonHeight + vertSpacing + 2 * vertMargin;
    dialog->setFixedSize(clientWidth, clientHeight);
    dialog->move(screen.x() + (screen.width() - clientWidth) / 2,
                 screen.y() + (screen.height() - clientHeight) / 2);

    // Positions are computed left to right and mirrored here for right-to-left layouts: in a width
    // of 300, a control at x 14 that is 80 wide moves to 206.
    const bool rightToLeft = QGuiApplication::isRightToLeft();
    auto place = [&](QWidget *w, int x, int y, int width, int height) {
        w->setGeometry(rightToLeft ? clientWidth - x - width : x, y, width, height);
    };

    dialog->setWindowTitle(type == MsgDlgType::Custom ? applicationTitle()
                                                      : TranslateText(msgDlgCaptionWord(type)));
    if (hasIcon) {
        auto *image = new QLabel(dialog.get());
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(dialog->style()->standardIcon(icon, nullptr, dialog.get()).pixmap(32, 32));
        place(image, horzMargin, vertMargin, 32, 32);
    }
    auto *message = new QLabel(dialog.get());
    message->setObjectName(QStringLiteral("Message"));
    // Keeps text that resembles markup literal, so it matches the plain text measured above.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setText(text);
    place(message, horzMargin + iconTextWidth, vertMargin, textRect.width(), textRect.height());

    // Cancel wins over No, and No over OK. If none of them is in the set, m_cancelButton stays
    // null.
    MsgDlgBtn cancelButton = MsgDlgBtn::OK;
    if (buttons.contains(MsgDlgBtn::Cancel))
        cancelButton = MsgDlgBtn::Cancel;
    else if (buttons.contains(MsgDlgBtn::No))
        cancelButton = MsgDlgBtn::No;

    int x = (clientWidth - groupWidth) / 2;
    const int y = textBlockHeight + vertMargin + vertSpacing;
    MessageForm *form = dialog.get();
    for (int i = 0; i < MsgDlgButtonCount; ++i) {
        const auto id = MsgDlgBtn(i);
        if (!buttons.contains(id))
            continue;
        const MsgDlgButtonInfo &info = msgDlgButtonInfo(id);
        // The form as parent deletes the button, so the raw pointers kept in the form live as long
        // as it does.
        auto *button = new QPushButton(captions[i], form);
        button->setObjectName(QString::fromLatin1(info.name));
        button->setProperty("ModalResult", info.result);
        place(button, x, y, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
        if (id == MsgDlgBtn::Help) {
            // No help system is installed, so the help button opens nothing and keeps the dialog.
            button->setAutoDefault(false);
        } else {
            const int result = info.result;
            QObject::connect(button, &QPushButton::clicked, form, [form, result] { form->done(result); });
        }
        if (id == defaultButton) {
            button->setDefault(true);
            form->m_defaultButton = button;
        }
        if (id == cancelButton)
            form->m_cancelButton = button;
    }
    if (form->m_defaultButton)
        form->m_defaultButton->setFocus();
    return dialog;
}

int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext)
{
    return MessageDlgPosHelp(text, type, buttons, helpContext, -1, -1, QString());
}

int MessageDlgPos(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext, int x, int y)
{
    return MessageDlgPosHelp(text, type, buttons, helpContext, x, y, QString());
}

int MessageDlgPosHelp(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext, int x,
                      int y, const QString &helpFileName)
{
    std::unique_ptr<MessageForm> dialog = CreateMessageDialog(text, type, buttons);
    dialog->setHelpContext(helpContext);
    dialog->setHelpFile(helpFileName);
    // Starts from the centred position, so x and y can be overridden separately; a negative value
    // means "keep centred" and cannot serve as a real coordinate.
    QPoint position = dialog->pos();
    if (x >= 0)
        position.setX(x);
    if (y >= 0)
        position.setY(y);
    dialog->move(position);
    return execModal(dialog.get());
}

bool confirmYesNo(const QString &question)
{
    // Escape clicks No and the close box gives Cancel, so both count as false. Yes is the default
    // button.
    return MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) ==
           ModalResult::Yes;
}

void ShowMessage(const QString &text)
{
    ShowMessagePos(TranslateText(text), -1, -1);
}

void ShowMessagePos(const QString &text, int x, int y)
{
    MessageDlgPos(TranslateText(text), MsgDlgType::Custom, MsgDlgBtn::OK, 0, x, y);
}
