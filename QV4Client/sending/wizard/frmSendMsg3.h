#pragma once

#include "server/QVWebServices.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class TProfDateTimePicker;
class TXPButton;

namespace Ui {
class TfrmSendMsg3;
}

// What page 2's Next shows on page 3 before it is prepared; a field left empty keeps the label's text.
struct DeploymentSummary
{
    QString creative;
    QString lists;
    QString listsHint;
    qint64 total = 0;
    std::optional<QString> html;
    std::optional<QString> text;
    QString attachments;
    QString suppression;
};

// The health scale: slider position p stands for the health value p - 20.
inline constexpr int HealthPositions = 51;
inline constexpr int HealthOffset = 20;
inline constexpr int HealthWarnBelow = 15;

// The count of the health entry at a position; a position the server returned no entry for counts 0.
qint32 healthCountAt(const QVWebServices::ArrayOfHealthCount &totals, int position);
// The 51-bar histogram of the share of recipients at each threshold, the bar at position highlighted.
QImage paintHealthImage(const QVWebServices::ArrayOfHealthCount &totals, qint32 previewTotal, int position);
// The three figures under the histogram for the slider's position.
struct HealthFigures
{
    qint64 recipients = 0;
    qint64 suppressed = 0;
    qint64 messages = 0;
};
HealthFigures healthFigures(const QVWebServices::ArrayOfHealthCount &totals, qint32 previewTotal,
                            qint64 listTotal, int position);
// The throttle field as a whole number; none when it is not one.
std::optional<qint32> throttleValue(const QString &text);

// Page 3 of the send wizard: the summary of the deployment page 2 set up, its suppression, health
// threshold, notifications, schedule or recurrence and throttle, and the send that configures and
// finalizes it on the server. A send replaces the page with a fresh one and goes back to page 1.
class TfrmSendMsg3 : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSendMsg3(QWidget *parent = nullptr);
    ~TfrmSendMsg3() override;

    void setSummary(const DeploymentSummary &summary);
    // Made ready for the deployment page 2 created or updated.
    void Prepare(qint32 deploymentId, bool toLists);
    void PrepareNotifications(qint32 deploymentId, bool listMode);
    // Replaces the page shown with a fresh one after a send.
    static void ResetStuff();

    qint32 deploymentId() const { return m_deploymentId; }
    bool toLists() const { return m_toLists; }

    // The address notifications go to.
    static QString &SendNotifyEmail();

    QVWebServices::ArrayOfQVEventNotify NotifyEvents;
    QList<qint32> SelectedEventIDs;
    QList<qint32> SuppressionSelection;
    bool HealthDragging = false;
    std::shared_ptr<QVWebServices::QVDeploymentSchedule> RecurrenceSchedule;

    // Whether a count is on its way; the figures shown are those of the last answer taken.
    bool countPending() const { return m_pendingCount != 0; }
    qint64 listTotal() const { return m_listTotal; }

    QLabel *lblCreative() const;
    QLabel *lbllists() const;
    QLabel *lbltotal() const;
    QLabel *lblhtml() const;
    QLabel *lbltext() const;
    QLabel *lblAttachs() const;
    QLabel *lbSuppLists() const;
    QLabel *lblthresh() const;
    QLabel *lblrecip() const;
    QLabel *lblhealthSupp() const;
    QLabel *imgHealth() const;
    QSlider *slHealth() const;
    QCheckBox *ckRefreshSmartlist() const;
    QCheckBox *cbSchedule() const;
    TProfDateTimePicker *dpicker() const;
    TProfDateTimePicker *tpicker() const;
    QPlainTextEdit *txtRecur() const;
    TXPButton *btnRecur() const;
    QCheckBox *cbthrottle() const;
    QLineEdit *edThrottle() const;
    QCheckBox *chkNotifyComplete() const;
    QCheckBox *chkActionNotify() const;
    TXPButton *btnSelectActions() const;
    TXPButton *btnSetEmail() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;
    TXPButton *XPButton3() const;
    TXPButton *XPButton4() const;
    TXPButton *btnPrev1() const;
    TXPButton *btnNext1() const;

public Q_SLOTS:
    void btnPrev1Click();
    void btnNext1Click();
    void XPButton2Click();
    void XPButton3Click();
    void XPButton4Click();
    void btnRecurClick();
    // Display Preview Window: the deployment's messages, recipient by recipient.
    void XPButton1Click();
    void cbScheduleClick();
    void cbthrottleClick();
    void edThrottleExit();
    void dpickerChange();
    void slHealthChange();
    void btnSelectActionsClick();
    void btnSetEmailClick();
    void chkActionNotifyClick();
    void ckRefreshSmartlistClick();
    // Asks the server for the health counts on a worker; the window stays usable meanwhile, and only
    // the answer of the latest request is shown.
    void Recount();
    void UpdateHealthDisplay();

Q_SIGNALS:
    // A count's answer arrived: taken, failed, or dropped as older than another request.
    void countArrived();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void SetSkin();
    void syncPickers();
    QDateTime scheduleDateTime() const;
    void showScheduleText();
    bool send();

    std::unique_ptr<Ui::TfrmSendMsg3> ui;
    qint32 m_deploymentId = 0;
    bool m_toLists = false;
    qint64 m_listTotal = 0;
    quint64 m_countGeneration = 0;
    int m_pendingCount = 0;
    QList<QPointer<QThread>> m_counts;
};
