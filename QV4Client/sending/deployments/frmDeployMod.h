#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Ui {
class TfrmDeployMod;
}

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class TProfDateTimePicker;
class TXPButton;

// What a deployment's status lets the user change, decided once when the dialog is shown. The
// dependent controls (the schedule pickers, the throttle edit) also follow their check boxes.
struct DeployModEnabling
{
    bool schedule = false;        // cbSchedule
    bool deliveryContext = false; // cbDeliveryContext
    bool health = false;          // slHealth
    bool throttle = false;        // cbthrottle
    bool refreshSmartlist = false;
    bool series = false; // grpSeries
    bool pause = false;
    bool resume = false;
    bool abort = false;
    bool suppression = false; // whether Done sends the suppression lists and the threshold

    friend bool operator==(const DeployModEnabling &, const DeployModEnabling &) = default;
};
DeployModEnabling deployModEnabling(QVWebServices::QVDeploymentStatus status);

// The throttle edit's text for the server's Throttle text: the first word without its thousands
// separators; nullopt when the text has no blank (the edit keeps its default).
std::optional<QString> throttleEditText(const QString &throttle);

// "Modify Deployment": one deployment, or when the user says so its whole recurring series. The caller
// sets Deployment (as GetDeployment answered), shows the dialog modally and refreshes its list when
// SentChanges() is true: after Done, a confirmed pause, resume or abort (the Ok result), and also after
// a change call that failed part-way, so that the list shows what the server now holds.
class TfrmDeployMod : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDeployMod(QWidget *owner);
    ~TfrmDeployMod() override;

    std::shared_ptr<QVWebServices::QVDeployment> Deployment;
    bool SeriesMode = false;
    QVWebServices::ArrayOfQVEventNotify EventChoices;
    QList<qint32> NotifyEventIDs;
    QList<qint32> SuppListIDs;
    QString NotifyEmail;
    QVWebServices::ArrayOfQVDeliveryContext DeliveryContexts;

    // Whether any call that changes the deployment went out, whatever its outcome.
    bool SentChanges() const { return m_sentChanges; }

    void ApplyChanges();
    void ApplySeriesChanges();

    QLineEdit *txtName() const;
    QLabel *lblStatus() const;
    QSlider *slHealth() const;
    QLabel *Label3() const;
    QGroupBox *GroupBox1() const;
    QCheckBox *cbSchedule() const;
    TProfDateTimePicker *dpicker() const;
    TProfDateTimePicker *tpicker() const;
    QGroupBox *grpSeries() const;
    TProfDateTimePicker *dStart() const;
    TProfDateTimePicker *tStart() const;
    TProfDateTimePicker *dEnd() const;
    TProfDateTimePicker *tEnd() const;
    QRadioButton *chkDaily() const;
    QRadioButton *chkWeekly() const;
    QRadioButton *chkMonthly() const;
    QCheckBox *cbthrottle() const;
    QLineEdit *edThrottle() const;
    QLabel *lbSuppLists() const;
    TXPButton *XPButton3() const;
    QCheckBox *ckRefreshSmartlist() const;
    QCheckBox *chkNotifyComplete() const;
    QCheckBox *chkActionNotify() const;
    TXPButton *btnSelectActions() const;
    TXPButton *btnSetEmail() const;
    TXPButton *btnPause() const;
    TXPButton *btnResume() const;
    TXPButton *btnAbort() const;
    QComboBox *cbDeliveryContext() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void slHealthChange();
    void cbScheduleClick();
    void cbthrottleClick();
    void chkActionNotifyClick();
    void chkNotifyCompleteClick();
    void XPButton3Click();
    void btnSelectActionsClick();
    void btnSetEmailClick();
    void btnPauseClick();
    void btnResumeClick();
    void btnAbortClick();
    void XPButton1Click();
    void XPButton2Click();

protected:
    void reject() override;

private:
    enum class StatusAction
    {
        Pause,
        Resume,
        Abort
    };
    void statusAction(StatusAction action);
    void writeSuppressionCount();
    // The throttle to send: (0, 0) without a limit; nullopt, after saying so, when the limit is no
    // integer.
    std::optional<std::pair<qint32, qint32>> throttleToSend();
    qint32 selectedContextId() const;
    QString editState() const;

    std::unique_ptr<Ui::TfrmDeployMod> ui;
    DeployModEnabling m_enabled;
    bool m_sentChanges = false;
    QString m_shownState; // the controls as they were once shown, to tell unsaved edits
};
