/*
 * Lets the user edit one deployment, or the recurring series it belongs to, and pause, resume or
 * abort it. FormShow fills the controls from Deployment, which therefore has to be set before
 * showing, and its question decides SeriesMode, which selects the server calls from then on.
 * XPButton1Click sends the edits through ApplyChanges, with separate calls for the settings, or
 * ApplySeriesChanges, with one changed copy. Both read the throttle before sending, and
 * m_sentChanges tells whether something went out. FormShow ends by storing editState, so that
 * reject can notice unsent edits.
 */
#include "sending/deployments/frmDeployMod.h"

#include "sending/dialogs/NotifyAddressPrompt.h"
#include "sending/dialogs/frmSelectEventNotify.h"
#include "sending/dialogs/frmSuppLists.h"
#include "sending/wizard/frmSendMsg3.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "shell/WindowPlacement.h"

#include "foundation/ControlHelpers.h"
#include "foundation/FixDst.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "ui_frmDeployMod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

using namespace QVWebServices;

namespace {

// Makes the service at its first use and shares it through the session. CreateSendMessageService
// has to fill the session's pointer, which is dereferenced straight after.
QVSendMessageSoap &sendMessage()
{
    if (!Session().SendMessageService)
        CreateSendMessageService();
    return *Session().SendMessageService;
}

// Works like sendMessage, for the service that lists the delivery contexts.
QVClientManagerSoap &clientManager()
{
    if (!Session().ClientManagerService)
        CreateClientManagerService();
    return *Session().ClientManagerService;
}

// Looks the key up under this dialog's name. The English text is read as Latin-1, so a literal
// with characters beyond that would come out garbled.
QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmDeployMod", key, QString::fromLatin1(text));
}

// Both pickers get the whole value although each shows one half of it, so the pair starts out in
// agreement.
void showDateTime(TProfDateTimePicker *date, TProfDateTimePicker *time, const QDateTime &value)
{
    date->SetDateTime(value);
    time->SetDateTime(value);
}

// Takes the day from the first picker and the time from the second; the other half that each of
// them holds is ignored.
QDateTime pickedDateTime(const TProfDateTimePicker *date, const TProfDateTimePicker *time)
{
    return QDateTime(date->Date(), time->Time());
}

} // namespace

// Works on the bare status number. Status 1 allows everything but resume. Status 5 keeps throttle,
// smart list, series, pause and abort, but not the schedule, suppression, health or delivery
// context. Status 6 can be resumed instead of paused. Of the finished ones, 7 and 8 allow nothing,
// while 10 can still be aborted.
DeployModEnabling deployModEnabling(QVDeploymentStatus status)
{
    const int s = static_cast<int>(status);
    const bool finished = s == 7 || s == 8 || s == 10;
    DeployModEnabling e;
    e.schedule = s >= 0 && s <= 2;
    e.suppression = e.schedule;
    e.deliveryContext = (s >= 0 && s <= 4) || s == 6;
    e.health = e.deliveryContext;
    e.throttle = !finished;
    e.refreshSmartlist = !finished;
    e.series = !finished;
    e.pause = !finished && s != 6;
    e.resume = s == 6;
    e.abort = s != 7 && s != 8;
    return e;
}

// Gives what stands before the first blank, without its thousands commas: "1,500 per hour" becomes
// "1500". It does not check that this is a number. A text without a blank, the empty one included,
// gives nullopt, and FormShow then turns to Choke.
std::optional<QString> throttleEditText(const QString &throttle)
{
    const qsizetype blank = throttle.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    QString first = throttle.left(blank);
    first.remove(QLatin1Char(','));
    return first;
}

TfrmDeployMod::TfrmDeployMod(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmDeployMod>())
{
    ui->setupUi(this);
    // FormShow brings it back only when the user chooses to edit the whole series.
    ui->grpSeries->hide();
    ui->dpicker->SetKind(TDateTimeKind::dtkDate);
    ui->tpicker->SetKind(TDateTimeKind::dtkTime);
    ui->dStart->SetKind(TDateTimeKind::dtkDate);
    ui->tStart->SetKind(TDateTimeKind::dtkTime);
    ui->dEnd->SetKind(TDateTimeKind::dtkDate);
    ui->tEnd->SetKind(TDateTimeKind::dtkTime);
    // A deployment without a schedule that gets one starts from now, not from the zero date.
    showDateTime(ui->dpicker, ui->tpicker, QDateTime::currentDateTime());
    // Texts the show writes itself, already translated, or that are the server's.
    for (QWidget *own : std::initializer_list<QWidget *>{ui->lblStatus, ui->Label3, ui->lbSuppLists,
                                                         ui->txtName, ui->cbDeliveryContext, ui->edThrottle})
        setControlTag(own, NoTranslateTag);
    for (QWidget *box : std::initializer_list<QWidget *>{ui->cbDeliveryContext, ui->slHealth})
        ignoreUnfocusedWheel(box);

    // Ties a signal to a member function, run inside guarded. The check boxes use clicked, which
    // setChecked does not send, so FormShow has to enable or disable the dependent controls
    // itself.
    const auto on = [this](auto *sender, auto signal, void (TfrmDeployMod::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ui->slHealth, &QSlider::valueChanged, &TfrmDeployMod::slHealthChange);
    on(ui->cbSchedule, &QCheckBox::clicked, &TfrmDeployMod::cbScheduleClick);
    on(ui->cbthrottle, &QCheckBox::clicked, &TfrmDeployMod::cbthrottleClick);
    on(ui->chkActionNotify, &QCheckBox::clicked, &TfrmDeployMod::chkActionNotifyClick);
    on(ui->chkNotifyComplete, &QCheckBox::clicked, &TfrmDeployMod::chkNotifyCompleteClick);
    on(ui->XPButton3, &QPushButton::clicked, &TfrmDeployMod::XPButton3Click);
    on(ui->btnSelectActions, &QPushButton::clicked, &TfrmDeployMod::btnSelectActionsClick);
    on(ui->btnSetEmail, &QPushButton::clicked, &TfrmDeployMod::btnSetEmailClick);
    on(ui->btnPause, &QPushButton::clicked, &TfrmDeployMod::btnPauseClick);
    on(ui->btnResume, &QPushButton::clicked, &TfrmDeployMod::btnResumeClick);
    on(ui->btnAbort, &QPushButton::clicked, &TfrmDeployMod::btnAbortClick);
    on(ui->XPButton1, &QPushButton::clicked, &TfrmDeployMod::XPButton1Click);
    on(ui->XPButton2, &QPushButton::clicked, &TfrmDeployMod::XPButton2Click);
}

TfrmDeployMod::~TfrmDeployMod() = default;

// clang-format off
QLineEdit *TfrmDeployMod::txtName() const { return ui->txtName; }
QLabel *TfrmDeployMod::lblStatus() const { return ui->lblStatus; }
QSlider *TfrmDeployMod::slHealth() const { return ui->slHealth; }
QLabel *TfrmDeployMod::Label3() const { return ui->Label3; }
QGroupBox *TfrmDeployMod::GroupBox1() const { return ui->GroupBox1; }
QCheckBox *TfrmDeployMod::cbSchedule() const { return ui->cbSchedule; }
TProfDateTimePicker *TfrmDeployMod::dpicker() const { return ui->dpicker; }
TProfDateTimePicker *TfrmDeployMod::tpicker() const { return ui->tpicker; }
QGroupBox *TfrmDeployMod::grpSeries() const { return ui->grpSeries; }
TProfDateTimePicker *TfrmDeployMod::dStart() const { return ui->dStart; }
TProfDateTimePicker *TfrmDeployMod::tStart() const { return ui->tStart; }
TProfDateTimePicker *TfrmDeployMod::dEnd() const { return ui->dEnd; }
TProfDateTimePicker *TfrmDeployMod::tEnd() const { return ui->tEnd; }
QRadioButton *TfrmDeployMod::chkDaily() const { return ui->chkDaily; }
QRadioButton *TfrmDeployMod::chkWeekly() const { return ui->chkWeekly; }
QRadioButton *TfrmDeployMod::chkMonthly() const { return ui->chkMonthly; }
QCheckBox *TfrmDeployMod::cbthrottle() const { return ui->cbthrottle; }
QLineEdit *TfrmDeployMod::edThrottle() const { return ui->edThrottle; }
QLabel *TfrmDeployMod::lbSuppLists() const { return ui->lbSuppLists; }
TXPButton *TfrmDeployMod::XPButton3() const { return ui->XPButton3; }
QCheckBox *TfrmDeployMod::ckRefreshSmartlist() const { return ui->ckRefreshSmartlist; }
QCheckBox *TfrmDeployMod::chkNotifyComplete() const { return ui->chkNotifyComplete; }
QCheckBox *TfrmDeployMod::chkActionNotify() const { return ui->chkActionNotify; }
TXPButton *TfrmDeployMod::btnSelectActions() const { return ui->btnSelectActions; }
TXPButton *TfrmDeployMod::btnSetEmail() const { return ui->btnSetEmail; }
TXPButton *TfrmDeployMod::btnPause() const { return ui->btnPause; }
TXPButton *TfrmDeployMod::btnResume() const { return ui->btnResume; }
TXPButton *TfrmDeployMod::btnAbort() const { return ui->btnAbort; }
QComboBox *TfrmDeployMod::cbDeliveryContext() const { return ui->cbDeliveryContext; }
TXPButton *TfrmDeployMod::XPButton1() const { return ui->XPButton1; }
TXPButton *TfrmDeployMod::XPButton2() const { return ui->XPButton2; }
// clang-format on

void TfrmDeployMod::setVisible(bool visible)
{
    // Both show and exec pass through setVisible, so FormShow is tied to this one place.
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmDeployMod::FormShow()
{
    applyWindowSkin(this);
    TranslateControl(this);
    setWindowTitle(phrase("frmtitle", "Modify Deployment"));
    // Without a deployment nothing is filled in and m_shownState is not written.
    if (!Deployment)
        return;
    const QVDeployment &d = *Deployment;
    QVSession &s = Session();
    const QString token = s.SessionToken();

    // Asked only for a deployment with a recurrence schedule. An answer other than Yes leaves
    // SeriesMode as it is.
    if (d.RecurrenceSchedule &&
        MessageDlg(
            TranslateText(QStringLiteral(
                "This deployment is part of a recurring deployment.  Would you like to edit the entire "
                "series?  Selecting no will edit the individual deployment.")),
            MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::Yes) {
        SeriesMode = true;
        setWindowTitle(TranslateText(QStringLiteral("Modify Recurring Deployment")));
        ui->GroupBox1->hide();
        ui->grpSeries->show();
        // ApplySeriesChanges reads the start, the end and the frequency button back from these
        // controls.
        showDateTime(ui->dStart, ui->tStart, d.RecurrenceSchedule->StartDate);
        showDateTime(ui->dEnd, ui->tEnd, d.RecurrenceSchedule->EndDate);
        switch (d.RecurrenceSchedule->Frequency) {
        case QVRecurringScheduleType::QVRST_WEEKLY:
            ui->chkWeekly->setChecked(true);
            break;
        case QVRecurringScheduleType::QVRST_MONTHLY:
            ui->chkMonthly->setChecked(true);
            break;
        // Daily also stands in for a frequency that is neither weekly nor monthly, so one of the
        // three buttons gets checked in each case.
        default:
            ui->chkDaily->setChecked(true);
            break;
        }
    }

    ui->txtName->setText(d.Name);

    DeliveryContexts = clientManager().GetDeliveryContexts(token);
    ui->cbDeliveryContext->clear();
    int selected = -1;
    int lastDefault = -1;
    // A null context still gets a blank item, which keeps item numbers equal to list positions for
    // selectedContextId. The first context with the deployment's ID wins, otherwise the last one
    // marked as default. With IDs 4, 7 and 9, of which 7 is the default, a deployment on 9 selects
    // item 2 and one on 12 selects item 1.
    for (int i = 0; i < DeliveryContexts.size(); ++i) {
        const auto &context = DeliveryContexts.at(i);
        ui->cbDeliveryContext->addItem(
            context ? context->Name + QStringLiteral(" (") + context->IP + QLatin1Char(')') : QString());
        if (!context)
            continue;
        if (selected < 0 && context->ID == d.DeliveryContextID)
            selected = i;
        if (context->DefaultDC)
            lastDefault = i;
    }
    // With neither found this sets -1, which undoes the selection of item 0 that a combo box makes
    // by itself when its first item is added.
    ui->cbDeliveryContext->setCurrentIndex(selected >= 0 ? selected : lastDefault);

    // Kept in a member because ApplyChanges asks it again before sending the suppression.
    m_enabled = deployModEnabling(d.Status);
    ui->cbDeliveryContext->setEnabled(m_enabled.deliveryContext);
    ui->slHealth->setEnabled(m_enabled.health);

    bool notifyComplete = false;
    // The events returned here are the ones btnSelectActionsClick offers.
    EventChoices = sendMessage().GetDeploymentNotify(token, d.ID, notifyComplete, NotifyEmail);

    // The dialog works on its own lists from here on: the pickers replace these and not the
    // deployment's, so cancelling leaves Deployment unchanged.
    SuppListIDs = d.SuppressionLists;
    writeSuppressionCount();

    NotifyEventIDs = d.NotifyEvents;
    ui->chkActionNotify->setChecked(!NotifyEventIDs.isEmpty());
    ui->chkNotifyComplete->setChecked(d.Notify);

    // An invalid date counts as no schedule, and so does one whose numeric value is 3 or less.
    // Validity is tested first, so an invalid date is not converted.
    ui->cbSchedule->setChecked(d.Schedule.isValid() && DateTimeToValue(d.Schedule) > 3.0);
    ui->lblStatus->setText(DeploymentStatusText(d.Status));
    // Without a schedule the pickers keep the current time that the constructor gave them.
    if (ui->cbSchedule->isChecked())
        showDateTime(ui->dpicker, ui->tpicker, d.Schedule);

    if (const auto text = throttleEditText(d.Throttle))
        ui->edThrottle->setText(*text);
    else if (d.Choke > 0)
        // A text the edit cannot read must not turn the server's limit into the default on Done.
        ui->edThrottle->setText(QString::number(d.Choke));
    ui->cbthrottle->setChecked(d.Choke > 0);

    ui->slHealth->setValue(d.HealthThreshold);
    // setValue sends no signal when the slider already stands at that value, so the label is
    // written here in either case.
    slHealthChange();
    ui->ckRefreshSmartlist->setChecked(d.RefreshSmartLists);

    ui->cbSchedule->setEnabled(m_enabled.schedule);
    // The pickers need both a status that allows a schedule and a ticked box. cbScheduleClick
    // looks at the box alone, which is enough because a disabled box cannot be clicked. The
    // throttle edit follows the same rule.
    ui->dpicker->setEnabled(m_enabled.schedule && ui->cbSchedule->isChecked());
    ui->tpicker->setEnabled(ui->dpicker->isEnabled());
    ui->cbthrottle->setEnabled(m_enabled.throttle);
    ui->edThrottle->setEnabled(m_enabled.throttle && ui->cbthrottle->isChecked());
    ui->ckRefreshSmartlist->setEnabled(m_enabled.refreshSmartlist);
    ui->grpSeries->setEnabled(m_enabled.series);
    ui->btnPause->setEnabled(m_enabled.pause);
    ui->btnResume->setEnabled(m_enabled.resume);
    ui->btnAbort->setEnabled(m_enabled.abort);
    ui->btnSelectActions->setEnabled(ui->chkActionNotify->isChecked());
    ui->btnSetEmail->setEnabled(ui->chkNotifyComplete->isChecked());
    // Has to stay last: a control filled after this line would look like an edit by the user.
    m_shownState = editState();
}

// Called after each change of SuppListIDs. The words are translated separately around the number,
// as in "Currently suppressing 3 lists."
void TfrmDeployMod::writeSuppressionCount()
{
    ui->lbSuppLists->setText(TranslateText(QStringLiteral("Currently suppressing")) + QLatin1Char(' ') +
                             QString::number(SuppListIDs.size()) + QLatin1Char(' ') +
                             TranslateText(QStringLiteral("lists")) + QLatin1Char('.'));
}

void TfrmDeployMod::slHealthChange()
{
    ui->Label3->setText(TranslateText(QStringLiteral("Threshold")) + QStringLiteral(": ") +
                        QString::number(ui->slHealth->value()));
}

void TfrmDeployMod::cbScheduleClick()
{
    ui->dpicker->setEnabled(ui->cbSchedule->isChecked());
    ui->tpicker->setEnabled(ui->cbSchedule->isChecked());
}

void TfrmDeployMod::cbthrottleClick()
{
    ui->edThrottle->setEnabled(ui->cbthrottle->isChecked());
}

void TfrmDeployMod::chkActionNotifyClick()
{
    ui->btnSelectActions->setEnabled(ui->chkActionNotify->isChecked());
}

void TfrmDeployMod::chkNotifyCompleteClick()
{
    ui->btnSetEmail->setEnabled(ui->chkNotifyComplete->isChecked());
}

void TfrmDeployMod::XPButton3Click()
{
    // The picker's constructor is given no lists, so the session gets them before the picker is
    // made. SuppListIDs itself changes only on Ok.
    Session().SuppressionListIDs = SuppListIDs;
    TfrmSuppLists picker(this);
    if (execModal(&picker) != ModalResult::Ok)
        return;
    SuppListIDs = picker.GetSelectedLists();
    writeSuppressionCount();
}

void TfrmDeployMod::btnSelectActionsClick()
{
    TfrmSelectEventNotify picker(this);
    picker.SetEvents(EventChoices, NotifyEventIDs);
    if (execModal(&picker) == ModalResult::Ok)
        NotifyEventIDs = picker.GetSelectedEvents();
}

void TfrmDeployMod::btnSetEmailClick()
{
    // A prompt that returns nullopt leaves the old address in place.
    if (const std::optional<QString> entered = askNotifyAddress(this, NotifyEmail))
        NotifyEmail = *entered;
}

// Gives -1 for no selection and for the blank item of a null context; both Apply methods then
// leave the delivery context alone.
qint32 TfrmDeployMod::selectedContextId() const
{
    const int index = ui->cbDeliveryContext->currentIndex();
    if (index < 0 || index >= DeliveryContexts.size() || !DeliveryContexts.at(index))
        return -1;
    return DeliveryContexts.at(index)->ID;
}

// nullopt means the entry was refused and the message already shown, so the caller has to stop. An
// unticked box gives {0, 0}, which lifts the limit. A ticked box with "1500" gives {1500, 60}, the
// second number being what a series sends as ChokeInterval.
std::optional<std::pair<qint32, qint32>> TfrmDeployMod::throttleToSend()
{
    if (!ui->cbthrottle->isChecked())
        return std::pair<qint32, qint32>{0, 0};
    // A limit that is no number is refused: sent as 0 it would lift the limit altogether.
    const std::optional<qint32> choke = throttleValue(ui->edThrottle->text());
    if (!choke) {
        ShowMessage(
            TranslatePhrase("frmSendMsg3", "QVMessage3", QStringLiteral("Please Enter an Integer Value")));
        ui->edThrottle->setFocus();
        return std::nullopt;
    }
    return std::pair<qint32, qint32>{*choke, 60};
}

// Sends the settings in separate calls with no way back: when one of them throws, the calls before
// it have been made and those after it are not.
void TfrmDeployMod::ApplyChanges()
{
    const QVDeployment &d = *Deployment;
    std::optional<std::pair<qint32, qint32>> throttle;
    // A disabled box leaves throttle empty and its call further down is skipped. With the box
    // enabled, an empty answer is a refusal and ends the method before the first call.
    if (ui->cbthrottle->isEnabled()) {
        throttle = throttleToSend();
        if (!throttle)
            return;
    }
    const QDateTime schedule = pickedDateTime(ui->dpicker, ui->tpicker);
    // Gives the date picker the joined value, so that it carries the chosen time as well.
    ui->dpicker->SetDateTime(schedule);

    QVSession &s = Session();
    const QString token = s.SessionToken();
    QVSendMessageSoap &service = sendMessage();
    // Set ahead of the first call, so that it is true even when a call throws and part of the
    // edits may have reached the server.
    m_sentChanges = true;
    service.UpdateDeployment(token, d.ID, d.CreativeID, ui->txtName->text());
    const qint32 context = selectedContextId();
    // A disabled box still has a selection, so a usable ID alone does not mean that the context
    // may be changed.
    if (context >= 0 && ui->cbDeliveryContext->isEnabled())
        service.SetDeploymentDeliveryContext(token, d.ID, context);
    if (ui->ckRefreshSmartlist->isEnabled())
        service.SetDeploymentSmartlistRefresh(token, d.ID, ui->ckRefreshSmartlist->isChecked());
    if (m_enabled.suppression)
        service.SetDeploymentSuppression(token, d.ID, SuppListIDs, d.SuppressEvents, ui->slHealth->value());
    // The completion flag needs both the tick and an address. Unticking the action box sends an
    // empty list while NotifyEventIDs keeps the choice, so ticking it again brings the events
    // back.
    service.SetDeploymentNotify(token, d.ID, ui->chkNotifyComplete->isChecked() && !NotifyEmail.isEmpty(),
                                ui->chkActionNotify->isChecked() ? ArrayOfInt(NotifyEventIDs) : ArrayOfInt(),
                                NotifyEmail);
    if (throttle)
        service.SetDeploymentThrottle(token, d.ID, throttle->first, throttle->second);
    if (ui->cbSchedule->isEnabled()) {
        // FixDST takes and returns the numeric form, hence the conversions around it. An unticked
        // box sends a null date instead.
        if (ui->cbSchedule->isChecked())
            service.SetDeploymentSchedule(token, d.ID, DateTimeFromValue(FixDST(DateTimeToValue(schedule))));
        else
            service.SetDeploymentSchedule(token, d.ID, QDateTime());
    }
}

// Puts the settings into one object and sends it in a single call, so no later call can fail after
// an earlier one has gone out.
void TfrmDeployMod::ApplySeriesChanges()
{
    const std::optional<std::pair<qint32, qint32>> throttle = throttleToSend();
    if (!throttle)
        return;
    const QDateTime start = pickedDateTime(ui->dStart, ui->tStart);
    const QDateTime end = pickedDateTime(ui->dEnd, ui->tEnd);
    ui->dStart->SetDateTime(start);
    ui->dEnd->SetDateTime(end);

    // A changed copy goes out: the dialog's Deployment stays what the server answered.
    auto changed = std::make_shared<QVDeployment>(*Deployment);
    changed->Name = ui->txtName->text();
    const qint32 context = selectedContextId();
    if (context >= 0 && ui->cbDeliveryContext->isEnabled())
        changed->DeliveryContextID = context;
    changed->RefreshSmartLists = ui->ckRefreshSmartlist->isChecked();
    changed->SuppressionLists = SuppListIDs;
    changed->HealthThreshold = ui->slHealth->value();
    changed->NotifyEvents = NotifyEventIDs;
    changed->Notify = ui->chkNotifyComplete->isChecked() && !NotifyEmail.isEmpty();
    changed->NotifyEmail = NotifyEmail;
    changed->Choke = throttle->first;
    changed->ChokeInterval = throttle->second;
    // The copied deployment still points at the same schedule object, so the schedule is copied as
    // well; writing through the shared pointer would change the dialog's own Deployment. Where
    // there is no schedule, a blank one is filled.
    auto recurrence = changed->RecurrenceSchedule
                          ? std::make_shared<QVDeploymentSchedule>(*changed->RecurrenceSchedule)
                          : std::make_shared<QVDeploymentSchedule>();
    recurrence->StartDate = start;
    recurrence->EndDate = end;
    // Monthly is what remains when neither of the other two is checked.
    if (ui->chkDaily->isChecked())
        recurrence->Frequency = QVRecurringScheduleType::QVRST_DAILY;
    else if (ui->chkWeekly->isChecked())
        recurrence->Frequency = QVRecurringScheduleType::QVRST_WEEKLY;
    else
        recurrence->Frequency = QVRecurringScheduleType::QVRST_MONTHLY;
    changed->RecurrenceSchedule = recurrence;
    m_sentChanges = true;
    sendMessage().UpdateRecurringDeployment(Session().SessionToken(), changed);
}

// Asks first, then makes the call for the series or the single deployment as SeriesMode says, and
// closes with Ok. An answer other than Yes sends nothing and leaves the dialog open. Edits in the
// controls are not part of these calls.
void TfrmDeployMod::statusAction(StatusAction action)
{
    struct Texts
    {
        QString question;
        QString done;
    };
    Texts texts;
    switch (action) {
    case StatusAction::Pause:
        texts = SeriesMode
                    ? Texts{TranslateText(QStringLiteral(
                                "Are you sure you would like to PAUSE this recurring deployment?")),
                            TranslateText(QStringLiteral("Recurring Deployment Paused"))}
                    : Texts{phrase("QVMessage2", "Are you sure you would like to PAUSE this deployment?"),
                            phrase("QVMessage3", "Deployment Paused")};
        break;
    case StatusAction::Resume:
        texts = SeriesMode
                    ? Texts{TranslateText(QStringLiteral(
                                "Are you sure you would like to RESUME this recurring deployment?")),
                            TranslateText(QStringLiteral("Recurring Deployment Resumed"))}
                    : Texts{phrase("QVMessage4", "Are you sure you would like to RESUME this deployment?"),
                            phrase("QVMessage5", "Deployment Resumed")};
        break;
    case StatusAction::Abort:
        texts = SeriesMode
                    ? Texts{TranslateText(QStringLiteral(
                                "Are you sure you would like to ABORT this recurring deployment?")),
                            TranslateText(QStringLiteral("Recurring Deployment Aborted"))}
                    : Texts{phrase("QVMessage6", "Are you sure you would like to ABORT this deployment?"),
                            phrase("QVMessage7", "Deployment Aborted")};
        // An abort cannot be undone: the question says which deployment it ends.
        texts.question += QStringLiteral("\n\n") + Deployment->Name + QStringLiteral(" (") +
                          TranslateText(QStringLiteral("ID")) + QLatin1Char(' ') +
                          QString::number(Deployment->ID) + QLatin1Char(')');
        break;
    }
    if (MessageDlg(texts.question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) !=
        ModalResult::Yes)
        return;
    const QString token = Session().SessionToken();
    const qint32 id = Deployment->ID;
    QVSendMessageSoap &service = sendMessage();
    m_sentChanges = true;
    // Both arms of ?: have to be void here, so the result of the single calls is cast away. The
    // series calls get the deployment's own ID too.
    switch (action) {
    case StatusAction::Pause:
        SeriesMode ? service.PauseRecurringDeployment(token, id) : void(service.PauseDeployment(token, id));
        break;
    case StatusAction::Resume:
        SeriesMode ? service.ResumeRecurringDeployment(token, id) : void(service.ResumeDeployment(token, id));
        break;
    case StatusAction::Abort:
        SeriesMode ? service.AbortRecurringDeployment(token, id) : void(service.AbortDeployment(token, id));
        break;
    }
    // Reached only when the call returned without throwing, so the message does not announce an
    // action that failed that way.
    ShowMessage(texts.done);
    done(ModalResult::Ok);
}

void TfrmDeployMod::btnPauseClick()
{
    statusAction(StatusAction::Pause);
}

void TfrmDeployMod::btnResumeClick()
{
    statusAction(StatusAction::Resume);
}

void TfrmDeployMod::btnAbortClick()
{
    statusAction(StatusAction::Abort);
}

void TfrmDeployMod::XPButton1Click()
{
    if (!Deployment)
        return;
    // The flag is cleared so that it answers for this click alone, and the older value is merged
    // back afterwards. Say an earlier click sent part of the edits and failed, and the throttle is
    // now refused: sent is false, the dialog stays open, and m_sentChanges is true again.
    const bool before = m_sentChanges;
    m_sentChanges = false;
    SeriesMode ? ApplySeriesChanges() : ApplyChanges();
    const bool sent = m_sentChanges;
    m_sentChanges = m_sentChanges || before;
    // Nothing went out when a value was refused: the dialog stays open for it.
    if (sent)
        done(ModalResult::Ok);
}

void TfrmDeployMod::XPButton2Click()
{
    // Closes without the question about unsent edits, which is put in reject.
    done(ModalResult::Cancel);
}

// Makes one text of the edited values, meant for comparing and not for reading back. The control
// character between the parts keeps "1" beside "23" apart from "12" beside "3". Monthly needs no
// flag of its own: daily gives "10", weekly "01" and monthly "00". A new editable control has to
// be added here, or its changes are dropped without a question.
QString TfrmDeployMod::editState() const
{
    const auto ids = [](const QList<qint32> &list) {
        QStringList texts;
        for (const qint32 id : list)
            texts.append(QString::number(id));
        return texts.join(QLatin1Char(','));
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{ui->txtName->text(),
                       QString::number(ui->cbDeliveryContext->currentIndex()),
                       QString::number(ui->slHealth->value()),
                       flag(ui->cbSchedule->isChecked()),
                       pickedDateTime(ui->dpicker, ui->tpicker).toString(Qt::ISODate),
                       pickedDateTime(ui->dStart, ui->tStart).toString(Qt::ISODate),
                       pickedDateTime(ui->dEnd, ui->tEnd).toString(Qt::ISODate),
                       flag(ui->chkDaily->isChecked()) + flag(ui->chkWeekly->isChecked()),
                       flag(ui->cbthrottle->isChecked()),
                       ui->edThrottle->text(),
                       flag(ui->ckRefreshSmartlist->isChecked()),
                       flag(ui->chkNotifyComplete->isChecked()),
                       flag(ui->chkActionNotify->isChecked()),
                       NotifyEmail,
                       ids(SuppListIDs),
                       ids(NotifyEventIDs)}
        .join(QChar(0x1f));
}

// m_shownState is empty until FormShow has filled the dialog from a deployment, and then there is
// nothing to lose. Once written it is not empty, because editState contains its separators even
// when the fields are blank.
void TfrmDeployMod::reject()
{
    // Escape or the close box: edits not yet sent are given up only when the user says so.
    if (!m_shownState.isEmpty() && editState() != m_shownState &&
        !confirmYesNo(TranslateText(QStringLiteral("Discard the changes made to this deployment?"))))
        return;
    XPButton2Click();
}
