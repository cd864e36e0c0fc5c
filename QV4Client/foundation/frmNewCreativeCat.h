#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TXPButton;

namespace Ui {
class TfrmNewCreativeCat;
}

// The console's one-line name prompt. The caller may set the title, lbltitle's text, edname's text
// and the two messages, shows it modally and reads edname when the result is Ok (1); Cancel gives 2.
// Names shorter than two characters are refused with a message and the prompt stays open.
class TfrmNewCreativeCat : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewCreativeCat(QWidget *parent = nullptr);
    ~TfrmNewCreativeCat() override;

    QString EmptyNameMessage; // shown for an empty name; a default when left empty
    QString ShortNameMessage; // shown for a one-character name; a default when left empty

    int ShowModal();

    QLabel *lbltitle() const;
    QLineEdit *edname() const;
    TXPButton *XPButton1() const;
    TXPButton *btnCreate() const;
    QPushButton *Button1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnCreateClick();
    void XPButton1Click();

protected:
    void reject() override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmNewCreativeCat> ui;
};
