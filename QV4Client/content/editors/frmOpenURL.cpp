/*
 * Asks for a web address and leaves it in edURL, where the caller reads it after the dialog has
 * been accepted. The controls are built in code and both Enter and the Open button lead to
 * btnOpenClick, which keeps the dialog open while the field is empty.
 */
#include "content/editors/frmOpenURL.h"

#include "content/editors/EditorContent.h"

#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmOpenURL::TfrmOpenURL(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmOpenURL"));
    // CustomizeWindowHint switches off the default title bar buttons, so the window has a title
    // but no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QHBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Open http://"), this);
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    edURL = new QLineEdit(this);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setMinimumWidth(320);
    layout->addWidget(edURL);
    btnOpen = new TXPButton(QStringLiteral("Open"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    layout->addWidget(btnOpen);
    XPButton1 = new TXPButton(QStringLiteral("Cancel"), this);
    XPButton1->setObjectName(QStringLiteral("XPButton1"));
    layout->addWidget(XPButton1);
    // Enter in the address acts as Open, as the skinned buttons are never default buttons.
    connect(edURL, &QLineEdit::returnPressed, this, &TfrmOpenURL::btnOpenClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmOpenURL::btnOpenClick);
    connect(XPButton1, &QPushButton::clicked, this, &TfrmOpenURL::XPButton1Click);
}

void TfrmOpenURL::setVisible(bool visible)
{
    // Runs just on the change from hidden to visible, so a repeated show call does not translate
    // the controls again.
    if (visible && !isVisible()) {
        TranslateControl(this);
        setWindowTitle(
            TranslatePhrase("frmOpenURL", "frmtitle", QStringLiteral("Open HTML Document from URL")));
    }
    QDialog::setVisible(visible);
}

void TfrmOpenURL::btnOpenClick()
{
    if (edURL->text().isEmpty()) {
        showMessageForm(
            TranslatePhrase("frmOpenURL", "frmstring1", QStringLiteral("Please enter a URL to open.")));
        edURL->setFocus();
        return;
    }
    // The text is rewritten before accept(), so the caller finds the stripped address in the
    // field.
    edURL->setText(EditorContent::stripLeadingHttp(edURL->text()));
    accept();
}

void TfrmOpenURL::XPButton1Click()
{
    reject();
}
