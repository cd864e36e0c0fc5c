#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class TfrmSelectEventNotify;
}

class QListWidget;
class TXPButton;

// "Select Events": the actions whose occurrence is notified for a deployment. Made for one use: the
// caller calls SetEvents, shows the dialog, and after Done (1) reads GetSelectedEvents; Cancel (2)
// leaves the caller's choice as it was.
class TfrmSelectEventNotify : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSelectEventNotify(QWidget *owner);
    ~TfrmSelectEventNotify() override;

    // One item per event, in order, under its translated name; the items of checkedIDs are checked.
    void SetEvents(const QVWebServices::ArrayOfQVEventNotify &events, const QList<qint32> &checkedIDs);
    // The EventIDs of the checked items, in item order.
    QList<qint32> GetSelectedEvents() const;

    QListWidget *chkListEvents() const;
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
    std::unique_ptr<Ui::TfrmSelectEventNotify> ui;
    QVWebServices::ArrayOfQVEventNotify m_events;
};
