#pragma once

#include "server/QVWebServices.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmDeliveryContext;
}

class QComboBox;

// "Delivery Context": the name of a client set's delivery context and at most one of the set's VMTAs
// per MTA server. The caller fills the three fields, shows it and makes the service call itself.
class TfrmDeliveryContext : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDeliveryContext(QWidget *owner = nullptr);
    ~TfrmDeliveryContext() override;

    std::shared_ptr<QVWebServices::QVDeliveryContext> EditedContext; // null for a new one
    QVWebServices::ArrayOfQVMTAServer MTAServers;
    QVWebServices::ArrayOfQVVMTA SetVMTAs;
    // Done's result: the chosen VMTA of every server that has one, in the rows' order.
    QList<qint32> ChosenVMTAIDs;

    std::unique_ptr<Ui::TfrmDeliveryContext> ui;

    void setVisible(bool visible) override;
    // Escape asks before typed work is thrown away.
    void reject() override;

public Q_SLOTS:
    void FormShow();
    void btnDoneClick();
    void btnCancelClick();

private:
    // One row per server that owns a VMTA of the set, with that server's VMTAs in their order.
    struct ServerRow
    {
        std::shared_ptr<QVWebServices::QVMTAServer> server;
        QVWebServices::ArrayOfQVVMTA vmtas;
    };
    QComboBox *rowPicker(int row) const;

    QList<ServerRow> m_rows;
    bool m_dirty = false;
    bool m_shownOnce = false;
};
