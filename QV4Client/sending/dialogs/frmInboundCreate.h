#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class TfrmInboundCreate;
}

class QCheckBox;
class QLabel;
class QLineEdit;
class TXPButton;

// "Create Reply-To Address": creates one reply-to mailbox of the client's inbound domain with its
// forwarding rules, or updates one. The manager sets Editing, Address and AddressIsDefault before
// exec; the editor changes the server only when Create or Update succeeds, and then ends with Ok.
class TfrmInboundCreate : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInboundCreate(QWidget *owner);
    ~TfrmInboundCreate() override;

    bool Editing = false;
    // The address being edited (the manager's element, read only).
    std::shared_ptr<const QVWebServices::QVInboundAddress> Address;
    // The edited address is the client's default and stays it.
    bool AddressIsDefault = false;

    // The client's inbound domain the editor works in.
    QString inboundDomain() const { return m_inboundDomain; }

    QLineEdit *edFrom() const;
    QLineEdit *edSubDomain() const;
    QCheckBox *cbSubDomain() const;
    QLabel *lbldomain() const;
    TXPButton *btndone() const;
    // The forwarding kind's check box and edit by its index in inboundForwardKinds().
    QCheckBox *forwardBox(int kind) const;
    QLineEdit *forwardEdit(int kind) const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void cbSubDomainClick();
    void fwdEventCBclick(QCheckBox *sender);
    void btndoneClick();
    void XPButton2Click();
    void XPButton1Click();

protected:
    // Escape would throw away what was typed without asking; Cancel is the way out.
    void reject() override {}

private:
    void setSubDomainColour(const QColor &colour);

    std::unique_ptr<Ui::TfrmInboundCreate> ui;
    QString m_inboundDomain;
};

// The editor while it is shown.
extern QPointer<TfrmInboundCreate> frmInboundCreate;
