#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QDialog>

#include <memory>

namespace Ui {
class TRecurDeployment;
}

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TProfDateTimePicker;

// "Repeat Deployment": turns a scheduled send into a daily, weekly or monthly one until an end after
// the start. The caller calls Init with the current recurrence (or null) and the scheduled start, shows
// the dialog, and after Ok (1) reads Schedule: a new object, or null for no recurrence. Cancel (2)
// leaves Schedule null.
class TRecurDeployment : public QDialog
{
    Q_OBJECT

public:
    explicit TRecurDeployment(QWidget *owner);
    ~TRecurDeployment() override;

    void Init(const std::shared_ptr<QVWebServices::QVDeploymentSchedule> &schedule, const QDateTime &start);

    QDateTime StartDate;
    std::shared_ptr<QVWebServices::QVDeploymentSchedule> Schedule;

    QLabel *lblStart() const;
    QCheckBox *cbRecur() const;
    QRadioButton *chkDaily() const;
    QRadioButton *chkWeekly() const;
    QRadioButton *chkMonthly() const;
    TProfDateTimePicker *dtEnd() const;
    TProfDateTimePicker *timeEnd() const;
    QPushButton *btnOK() const;
    QPushButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void cbRecurClick();
    void btnOKClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void enableEnd(bool enabled);

    std::unique_ptr<Ui::TRecurDeployment> ui;
};
