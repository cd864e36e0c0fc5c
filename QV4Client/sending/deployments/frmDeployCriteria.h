#pragma once

#include "sending/deployments/DeploymentCriteria.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmDeployCriteria;
}

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class TProfDateTimePicker;
class TXPButton;

// "Deployment Criteria": the status filter, one-offs, the scheduled date and the date range. Made once
// by its owner (the deployment manager or the picker) and shown again at each use; its controls hold
// the criteria between showings.
class TfrmDeployCriteria : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDeployCriteria(QWidget *owner);
    ~TfrmDeployCriteria() override;

    // The controls' state as criteria, and the controls set from criteria (the pickers' times too).
    DeploymentCriteria criteria() const;
    void setCriteria(const DeploymentCriteria &criteria);
    // The pickers' times become 00:00 and 23:59, as they are before each use of a user-defined range.
    void fixRangeTimes();

    QComboBox *cbFilter() const;
    QCheckBox *cbOneOffs() const;
    QCheckBox *cbSchedule() const;
    QRadioButton *rbWeekToDate() const;
    QRadioButton *rbMonthToDate() const;
    QRadioButton *rbYearToDate() const;
    QRadioButton *rbUserDefined() const;
    TProfDateTimePicker *dFrom() const;
    TProfDateTimePicker *dTo() const;
    QLabel *lblFrom() const;
    QLabel *lblTo() const;
    TXPButton *XPButton1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void XPButton1Click();

private:
    void rangeButtonToggled();

    std::unique_ptr<Ui::TfrmDeployCriteria> ui;
};
