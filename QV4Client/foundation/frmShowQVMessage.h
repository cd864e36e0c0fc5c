#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TXPButton;

namespace Ui {
class TfrmShowQVMessage;
}

// The console's own message window: one text and one button, sized to the text when shown.
class TfrmShowQVMessage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmShowQVMessage(QWidget *parent = nullptr);
    ~TfrmShowQVMessage() override;

    QLabel *lblMsg() const;
    TXPButton *btnOk() const;
    QPushButton *Button1() const;

    // Skin, translation and the size taken from the text, as the window comes up.
    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnOkClick();
    void Button1Click();

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmShowQVMessage> ui;
};

// The console's message window for notices: shows the text unchanged (callers translate it) and
// waits until it is closed. The shell may take it over (its main window owns the window then); by
// default a TfrmShowQVMessage owned by the active window is shown.
using MessageFormHandler = std::function<void(const QString &text)>;
void setMessageFormHandler(MessageFormHandler handler);
void showMessageForm(const QString &text);
void defaultShowMessageForm(const QString &text, QWidget *owner);
