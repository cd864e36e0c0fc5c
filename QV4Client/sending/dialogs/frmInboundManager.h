#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmInboundManager;
}

class QListWidget;
class QListWidgetItem;
class QToolButton;
class TXPButton;

// "Reply-To Addresses": the client's reply-to mailboxes, one checkable line each with the default
// checked. Checking a line makes that address the default on the server at once; the editor creates
// and edits addresses, and delete asks first. The caller reads the server again after exec.
class TfrmInboundManager : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInboundManager(QWidget *owner);
    ~TfrmInboundManager() override;

    // As the server last listed them, one per line; the default's ID as it reports it (-1 none).
    QVWebServices::ArrayOfQVInboundAddress Addresses;
    qint32 DefaultAddressID = -1;

    QListWidget *lvinbound() const;
    QToolButton *btnAddVar() const;
    QToolButton *SpeedButton2() const;
    QToolButton *SpeedButton1() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void btnAddVarClick();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void lvinboundClickCheck();
    void XPButton1Click();
    void XPButton2Click();

protected:
    // Escape ends the dialog as Done does, so a client is not left without a default unasked.
    void reject() override;

private:
    void LoadAddresses();
    // The lines of Addresses, the default checked.
    void showAddresses();
    // The element of Addresses behind the selected line; null when none is selected.
    std::shared_ptr<QVWebServices::QVInboundAddress> selectedAddress() const;
    void editAddress(bool editing);

    std::unique_ptr<Ui::TfrmInboundManager> ui;
    bool m_filling = false;
};
