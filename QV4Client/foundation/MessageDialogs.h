#pragma once

#include <QDialog>
#include <QString>

#include <initializer_list>
#include <memory>

class QPushButton;

// Dialog kinds, numbered from 0 in this order.
enum class MsgDlgType
{
    Warning,
    Error,
    Information,
    Confirmation,
    Custom
};

// Dialog buttons, numbered from 0 in this order, which is also their order from left to right.
enum class MsgDlgBtn
{
    Yes,
    No,
    OK,
    Cancel,
    Abort,
    Retry,
    Ignore,
    All,
    NoToAll,
    YesToAll,
    Help
};

// A set of buttons, a bit per button number.
class MsgDlgButtons
{
public:
    constexpr MsgDlgButtons() = default;
    constexpr MsgDlgButtons(MsgDlgBtn button) : m_bits(bit(button)) {}
    constexpr MsgDlgButtons(std::initializer_list<MsgDlgBtn> buttons)
    {
        for (MsgDlgBtn button : buttons)
            m_bits |= bit(button);
    }

    constexpr bool contains(MsgDlgBtn button) const { return (m_bits & bit(button)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr unsigned bits() const { return m_bits; }
    int count() const;

private:
    static constexpr unsigned bit(MsgDlgBtn button) { return 1u << unsigned(button); }
    unsigned m_bits = 0;
};

// The button table: control name, English caption and modal result of each button.
struct MsgDlgButtonInfo
{
    const char *name;
    const char *caption;
    int result;
};
const MsgDlgButtonInfo &msgDlgButtonInfo(MsgDlgBtn button);
inline constexpr int MsgDlgButtonCount = 11;

// The English caption word of a kind; the custom kind has none (it shows the application title).
QString msgDlgCaptionWord(MsgDlgType type);

// The message window: a fixed-size dialog with an icon "Image", a word-wrapping label "Message" and
// one push button per button of the set, named after the button table. Escape presses the cancel
// button; closing it through the title bar gives Cancel (2), whatever buttons it has; Ctrl+C copies
// its texts.
class MessageForm : public QDialog
{
    Q_OBJECT
public:
    explicit MessageForm(QWidget *parent = nullptr);

    int helpContext() const { return m_helpContext; }
    void setHelpContext(int context) { m_helpContext = context; }
    QString helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &file) { m_helpFile = file; }

    QPushButton *defaultButton() const { return m_defaultButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // The caption, the text and the button captions, as Ctrl+C puts them on the clipboard.
    QString copyText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    friend std::unique_ptr<MessageForm> CreateMessageDialog(const QString &, MsgDlgType, MsgDlgButtons,
                                                            MsgDlgBtn);
    QPushButton *m_defaultButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    int m_helpContext = 0;
    QString m_helpFile;
};

// Builds the message window with the default button taken from the set: OK, else Yes, else Retry.
std::unique_ptr<MessageForm> CreateMessageDialog(const QString &text, MsgDlgType type, MsgDlgButtons buttons);
std::unique_ptr<MessageForm> CreateMessageDialog(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                                                 MsgDlgBtn defaultButton);

// Shows the text unchanged (callers translate it) with translated caption and button captions and
// returns the modal result. A negative X or Y leaves that coordinate centred on the screen.
int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0);
int MessageDlgPos(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext, int x, int y);
int MessageDlgPosHelp(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext, int x,
                      int y, const QString &helpFileName);

// Translate the text and show it under the application title with one "OK" button.
// A confirmation dialog with Yes and No; true on Yes.
bool confirmYesNo(const QString &question);
void ShowMessage(const QString &text);
void ShowMessagePos(const QString &text, int x, int y);
