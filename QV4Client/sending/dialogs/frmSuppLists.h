#pragma once

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class TfrmSuppLists;
}

class QListWidget;
class TXPButton;

// "Supression Lists": the client's suppression lists, fetched anew at show into the session's
// SuppressionLists. Made for one use: the caller puts the IDs to pre-check into the session's
// SuppressionListIDs, shows the dialog, and after Done (1) reads GetSelectedLists. Without any list on
// the server the dialog says so and ends with Cancel (2) as soon as it has appeared.
class TfrmSuppLists : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSuppLists(QWidget *owner);
    ~TfrmSuppLists() override;

    // The IDs of the checked lists, in item order.
    QList<qint32> GetSelectedLists() const;

    QListWidget *chkSuppLists() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmSuppLists> ui;
};
