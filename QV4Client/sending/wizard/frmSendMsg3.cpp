/*
 * Lets the user set how a prepared deployment goes out: schedule, recurrence, throttle,
 * suppression, health threshold and notifications. Choices that affect the audience live in the
 * shared Session(), and the recipient count works from a copy of them on a worker thread. The
 * answer goes back into the session, and the health graph and labels are redrawn from there, so
 * moving the slider needs no server call. Sending checks everything first, then writes the
 * settings to the server and finalizes the deployment last. After a successful send the page is
 * replaced by a fresh one rather than cleared.
 */
#include "sending/wizard/frmSendMsg3.h"

#include "sending/dialogs/NotifyAddressPrompt.h"
#include "sending/dialogs/RecurDeployment.h"
#include "sending/dialogs/frmSelectEventNotify.h"
#include "sending/dialogs/frmSuppressionSelectorNew.h"
#include "sending/wizard/TStepFlipper.h"
#include "sending/wizard/frmSendMsg.h"
#include "sending/wizard/frmSendMsg2.h"
#include "ui_frmSendMsg3.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WsSendMessage.h"
#include "shell/AppEnd.h"
#include "shell/ConsoleProtocol.h"
#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include "foundation/MessageDialogs.h"
#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmPopupQVMessage.h"
#include "foundation/frmShowQVMessage.h"
#include "sending/preview/frmPreviewMsg.h"

#include <QFile>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QThread>
#include <QUrl>

using namespace QVWebServices;

namespace {

// Takes a colour with red in the lowest byte, the reverse of Qt's usual order. So 0x0000FF is pure
// red, 0xFF0000 pure blue, and 0xF4F2F0 becomes red 240, green 242, blue 244.
QColor windowsColor(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Groups the digits by the application's default locale. The result is for display: throttleValue,
// for one, would not parse a grouped number back.
QString thousands(qint64 value)
{
    return QLocale().toString(value);
}

// Put into the throttle field when its text does not parse, so that the field holds a valid number
// again.
const QString DefaultThrottle = QStringLiteral("1000000");

// What a count needs, copied on the GUI thread so that the worker touches no session state.
struct CountRequest
{
    // The shared pointers keep both services alive until the worker is done, even if the session
    // drops or replaces its own meanwhile.
    std::shared_ptr<QVSendMessageSoap> sendMessage;
    std::shared_ptr<QVListManagerSoap> listManager;
    QString token;
    qint32 deploymentId = 0;
    ArrayOfInt recipientLists;
    ArrayOfInt suppressionLists;
    ArrayOfInt suppressEvents;
};

// Written by the thread that runs the count and read only once that count has ended, so it needs
// no lock.
struct CountAnswer
{
    // Indexed by slider position. Entry 0 is used as the total for the whole preview.
    ArrayOfHealthCount totals;
    // 64 bits wide because it adds up the record counts of several lists.
    qint64 listTotal = 0;
    // Carries a failure back to the GUI thread, since an exception must not escape from a thread's
    // run function. When it is set, the other fields may be only partly filled.
    std::exception_ptr error;
};

// Creates the service on first use. The reference points into the session, so fetch it anew for a
// call instead of keeping it.
QVSendMessageSoap &sendMessage()
{
    if (!Session().SendMessageService)
        CreateSendMessageService();
    return *Session().SendMessageService;
}

// Call this on the GUI thread. Both services are created before they are copied, as the worker
// would otherwise receive null pointers, and the initializer must follow the field order of
// CountRequest.
CountRequest countRequest()
{
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    if (!s.ListManagerService)
        CreateListManagerService();
    return {s.SendMessageService, s.ListManagerService, s.SessionToken(),  s.DeploymentID,
            s.RecipientListIDs,   s.SuppressionListIDs, s.SuppressEventIDs};
}

// Does not touch the session or the widgets, so it can run on a worker (Recount) or directly on
// the GUI thread (XPButton4Click). It never throws; callers must look at error before using the
// figures.
CountAnswer runCount(const CountRequest &request)
{
    CountAnswer answer;
    try {
        answer.totals = request.sendMessage->PreviewDeploymentTotal(
            request.token, request.deploymentId, request.recipientLists, request.suppressionLists,
            request.suppressEvents);
        // One server call per list. A list the server returns nothing for adds nothing, and
        // somebody on two lists is counted twice, because only record counts are summed.
        for (qint32 id : request.recipientLists) {
            if (const auto list = request.listManager->GetListInfo(request.token, id))
                answer.listTotal += list->RecordCount;
        }
    } catch (...) {
        answer.error = std::current_exception();
    }
    return answer;
}

// Empties the answer's totals by moving them into the session. The preview total must therefore be
// read from the session's copy, after the move.
void applyCount(CountAnswer &answer)
{
    QVSession &s = Session();
    s.PreviewTotals = std::move(answer.totals);
    s.PreviewTotal = healthCountAt(s.PreviewTotals, 0);
}

} // namespace

// Gives 0 both for a position outside the array and for a null entry, so callers need no range
// check even before the first count has arrived.
qint32 healthCountAt(const ArrayOfHealthCount &totals, int position)
{
    const std::shared_ptr<HealthCount> entry = totals.value(position);
    return entry ? entry->Count : 0;
}

// Draws one bar per slider position, three pixels apart, standing on a base line at y = 85. With a
// preview total of 200 and a count of 50, the bar is 25 percent, 21.25 rounded to 21 pixels high,
// and starts at y = 64. The mouse handling in eventFilter relies on the same three-pixel step.
QImage paintHealthImage(const ArrayOfHealthCount &totals, qint32 previewTotal, int position)
{
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 200, 100, windowsColor(0xF4F2F0));
    const qsizetype entries = std::min<qsizetype>(totals.size(), HealthPositions);
    for (int i = 0; i < entries; ++i) {
        // A missing entry leaves a gap; the index still advances, so later bars keep their
        // positions.
        if (!totals.at(i))
            continue;
        const qint64 count = totals.at(i)->Count;
        // An empty preview gives flat bars instead of a division by zero. The share is rounded to
        // a whole percent before it is scaled to pixels, so 1 of 3 counts as 33 percent and gives
        // 28 pixels.
        const qint64 percent = previewTotal > 0 ? qRound64(double(count) * 100.0 / previewTotal) : 0;
        const int height = int(qRound64(double(percent) / 100.0 * 85.0));
        QColor bar = windowsColor(0x6E5442);
        // The bar under the slider is blue from HealthWarnBelow upwards and red below it, the same
        // limit at which send() asks for confirmation.
        if (i == position)
            bar = windowsColor(position >= HealthWarnBelow ? 0xFF0000 : 0x0000FF);
        painter.fillRect(3 * i, 85 - height, 2, height, bar);
        painter.fillRect(3 * i + 2, 85 - height, 1, height, windowsColor(0xBC896B));
    }
    return image;
}

// Suppressed is the larger gap between either total and the count at the position. With a preview
// total of 900, a list total of 1000 and 700 at the position, it is 300. While the list total is
// still 0 the preview total decides, giving 200 rather than a negative number.
HealthFigures healthFigures(const ArrayOfHealthCount &totals, qint32 previewTotal, qint64 listTotal,
                            int position)
{
    // Held in 64 bits so that the subtractions below are done in that width.
    const qint64 atPosition = healthCountAt(totals, position);
    return {previewTotal, std::max(listTotal - atPosition, qint64(previewTotal) - atPosition), atPosition};
}

// Surrounding blanks are allowed. Empty text, digit grouping such as "1,000" and numbers beyond 32
// bits such as "3000000000" give no value.
std::optional<qint32> throttleValue(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// One address for all instances of the page, so it outlives the page that ResetStuff replaces. It
// is handed out by reference and callers write straight into it; PrepareNotifications empties it
// for the next deployment.
QString &TfrmSendMsg3::SendNotifyEmail()
{
    static QString address;
    return address;
}

TfrmSendMsg3::TfrmSendMsg3(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmSendMsg3>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmSendMsg3"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    paintBackground(this, FormColor);
    // A new page starts without suppression lists. ResetStuff depends on this so that the lists of
    // the last send do not carry over to the next.
    Session().SuppressionListIDs.clear();

    ui->dpicker->SetKind(TDateTimeKind::dtkDate);
    ui->tpicker->SetKind(TDateTimeKind::dtkTime);
    // Both pickers get the same moment, read once. They are filled before the signals are
    // connected below, so dpickerChange does not run on a half-built page.
    const QDateTime now = QDateTime::currentDateTime();
    ui->dpicker->SetDateTime(now);
    ui->tpicker->SetDateTime(now);
    ui->dpicker->SetMinDate(now.date());
    ui->tpicker->SetMinDate(now.date());
    // The graph is a plain label without mouse signals, so its mouse events are picked up in
    // eventFilter.
    ui->imgHealth->installEventFilter(this);
    ui->imgHealth->setMouseTracking(true);

    // Connects a signal to a handler without parameters, dropping the signal's own arguments, and
    // runs the handler through guarded.
    const auto on = [this](auto *sender, auto signal, void (TfrmSendMsg3::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ui->btnPrev1, &QPushButton::clicked, &TfrmSendMsg3::btnPrev1Click);
    on(ui->btnNext1, &QPushButton::clicked, &TfrmSendMsg3::btnNext1Click);
    on(ui->XPButton1, &QPushButton::clicked, &TfrmSendMsg3::XPButton1Click);
    on(ui->XPButton2, &QPushButton::clicked, &TfrmSendMsg3::XPButton2Click);
    on(ui->XPButton3, &QPushButton::clicked, &TfrmSendMsg3::XPButton3Click);
    on(ui->XPButton4, &QPushButton::clicked, &TfrmSendMsg3::XPButton4Click);
    on(ui->btnRecur, &QPushButton::clicked, &TfrmSendMsg3::btnRecurClick);
    // The check boxes use clicked, which setChecked does not emit. Code that sets a box itself
    // must therefore also update the controls that depend on it, as PrepareNotifications does.
    on(ui->cbSchedule, &QCheckBox::clicked, &TfrmSendMsg3::cbScheduleClick);
    on(ui->cbthrottle, &QCheckBox::clicked, &TfrmSendMsg3::cbthrottleClick);
    on(ui->edThrottle, &QLineEdit::editingFinished, &TfrmSendMsg3::edThrottleExit);
    on(ui->dpicker, &QDateTimeEdit::dateTimeChanged, &TfrmSendMsg3::dpickerChange);
    on(ui->tpicker, &QDateTimeEdit::dateTimeChanged, &TfrmSendMsg3::dpickerChange);
    on(ui->slHealth, &QSlider::valueChanged, &TfrmSendMsg3::slHealthChange);
    on(ui->btnSelectActions, &QPushButton::clicked, &TfrmSendMsg3::btnSelectActionsClick);
    on(ui->btnSetEmail, &QPushButton::clicked, &TfrmSendMsg3::btnSetEmailClick);
    on(ui->chkActionNotify, &QCheckBox::clicked, &TfrmSendMsg3::chkActionNotifyClick);
    on(ui->ckRefreshSmartlist, &QCheckBox::clicked, &TfrmSendMsg3::ckRefreshSmartlistClick);
    UpdateHealthDisplay();
}

TfrmSendMsg3::~TfrmSendMsg3()
{
    // A count still running writes only into its own answer; it is let finish before the page goes.
    for (const QPointer<QThread> &worker : std::as_const(m_counts)) {
        // A null pointer means that the thread object has already deleted itself. For the others
        // this blocks until their server calls return.
        if (worker)
            worker->wait();
    }
}

// clang-format off
QLabel *TfrmSendMsg3::lblCreative() const { return ui->lblCreative; }
QLabel *TfrmSendMsg3::lbllists() const { return ui->lbllists; }
QLabel *TfrmSendMsg3::lbltotal() const { return ui->lbltotal; }
QLabel *TfrmSendMsg3::lblhtml() const { return ui->lblhtml; }
QLabel *TfrmSendMsg3::lbltext() const { return ui->lbltext; }
QLabel *TfrmSendMsg3::lblAttachs() const { return ui->lblAttachs; }
QLabel *TfrmSendMsg3::lbSuppLists() const { return ui->lbSuppLists; }
QLabel *TfrmSendMsg3::lblthresh() const { return ui->lblthresh; }
QLabel *TfrmSendMsg3::lblrecip() const { return ui->lblrecip; }
QLabel *TfrmSendMsg3::lblhealthSupp() const { return ui->lblhealthSupp; }
QLabel *TfrmSendMsg3::imgHealth() const { return ui->imgHealth; }
QSlider *TfrmSendMsg3::slHealth() const { return ui->slHealth; }
QCheckBox *TfrmSendMsg3::ckRefreshSmartlist() const { return ui->ckRefreshSmartlist; }
QCheckBox *TfrmSendMsg3::cbSchedule() const { return ui->cbSchedule; }
TProfDateTimePicker *TfrmSendMsg3::dpicker() const { return ui->dpicker; }
TProfDateTimePicker *TfrmSendMsg3::tpicker() const { return ui->tpicker; }
QPlainTextEdit *TfrmSendMsg3::txtRecur() const { return ui->txtRecur; }
TXPButton *TfrmSendMsg3::btnRecur() const { return ui->btnRecur; }
QCheckBox *TfrmSendMsg3::cbthrottle() const { return ui->cbthrottle; }
QLineEdit *TfrmSendMsg3::edThrottle() const { return ui->edThrottle; }
QCheckBox *TfrmSendMsg3::chkNotifyComplete() const { return ui->chkNotifyComplete; }
QCheckBox *TfrmSendMsg3::chkActionNotify() const { return ui->chkActionNotify; }
TXPButton *TfrmSendMsg3::btnSelectActions() const { return ui->btnSelectActions; }
TXPButton *TfrmSendMsg3::btnSetEmail() const { return ui->btnSetEmail; }
TXPButton *TfrmSendMsg3::XPButton1() const { return ui->XPButton1; }
TXPButton *TfrmSendMsg3::XPButton2() const { return ui->XPButton2; }
TXPButton *TfrmSendMsg3::XPButton3() const { return ui->XPButton3; }
TXPButton *TfrmSendMsg3::XPButton4() const { return ui->XPButton4; }
TXPButton *TfrmSendMsg3::btnPrev1() const { return ui->btnPrev1; }
TXPButton *TfrmSendMsg3::btnNext1() const { return ui->btnNext1; }
// clang-format on

void TfrmSendMsg3::setSummary(const DeploymentSummary &summary)
{
    // Empty text means "not given" and leaves the label as it is, so a summary can update only
    // some of the labels.
    const auto setIfGiven = [](QLabel *label, const QString &text) {
        if (!text.isEmpty())
            label->setText(text);
    };
    setIfGiven(ui->lblCreative, summary.creative);
    setIfGiven(ui->lbllists, summary.lists);
    if (!summary.listsHint.isEmpty())
        ui->lbllists->setToolTip(summary.listsHint);
    // Written even when it is 0, and shown until UpdateHealthDisplay replaces it with the count at
    // the slider position.
    ui->lbltotal->setText(QString::number(summary.total));
    // Unlike the texts above, a value that is present but empty does clear the label.
    if (summary.html)
        ui->lblhtml->setText(*summary.html);
    if (summary.text)
        ui->lbltext->setText(*summary.text);
    setIfGiven(ui->lblAttachs, summary.attachments);
    setIfGiven(ui->lbSuppLists, summary.suppression);
}

void TfrmSendMsg3::Prepare(qint32 deploymentId, bool toLists)
{
    m_deploymentId = deploymentId;
    m_toLists = toLists;
    PrepareNotifications(deploymentId, toLists);
}

// Drops the choices made for an earlier deployment, fetches the events on offer and preselects
// those marked as default. For lists, action notification starts switched off; otherwise it starts
// on.
void TfrmSendMsg3::PrepareNotifications(qint32 deploymentId, bool listMode)
{
    QVSession &s = Session();
    SelectedEventIDs.clear();
    SendNotifyEmail().clear();
    bool notifyComplete = false;
    NotifyEvents =
        sendMessage().GetDeploymentNotify(s.SessionToken(), deploymentId, notifyComplete, SendNotifyEmail());
    for (const auto &event : NotifyEvents) {
        if (event && event->Default)
            SelectedEventIDs.append(event->EventID);
    }
    ui->chkNotifyComplete->setChecked(false);
    ui->chkActionNotify->setChecked(!listMode);
    // Set by hand because setChecked above does not run chkActionNotifyClick.
    ui->btnSelectActions->setEnabled(!listMode);
}

void TfrmSendMsg3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. They must not start another count or prepare the labels again.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void TfrmSendMsg3::FormShow()
{
    SetSkin();
    // Must come before Recount, which copies these IDs into its request.
    Session().SuppressEventIDs.clear();
    Recount();
    TranslateControl(this);
    for (QLabel *label : {ui->lblCreative, ui->lblAttachs, ui->lbllists, ui->lblhtml, ui->lbltext})
        label->setText(QStringLiteral(" ") + label->text());
    QVSession &s = Session();
    // The refresh is asked for whatever the box shows; a later click sends the box's state.
    sendMessage().SetDeploymentSmartlistRefresh(s.SessionToken(), s.DeploymentID, true);
    syncPickers();
    showScheduleText();
}

// Without a skin in the session the panels keep their colours; the logo and the banner are loaded
// either way.
void TfrmSendMsg3::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        const QColor ui1 = colorFromSkinText(skin->UIColor1);
        for (QLabel *label : {ui->lblCreative, ui->Label1, ui->lblhtml, ui->Label4, ui->lbllists, ui->Label2,
                              ui->lbltotal, ui->Label7})
            paintBackground(label, ui1);
        const QColor ui2 = colorFromSkinText(skin->UIColor2);
        for (QLabel *label : {ui->lblAttachs, ui->Label6, ui->lbltext, ui->Label5})
            paintBackground(label, ui2);
        // The list type is spelled out because these widgets are of different classes, from which
        // no common element type can be deduced.
        for (QWidget *group : std::initializer_list<QWidget *>{ui->grpSchedule, ui->grpThrottle, ui->grpMisc,
                                                               ui->grpSupp, ui->grpHealth, ui->txtRecur})
            paintBackground(group, ui2);
    }
    setBold(ui->Label3);
    // The PNG logo wins when both files exist. With neither, the picture stays as it is.
    if (QFile::exists(skinFilePath(QStringLiteral("applogo.png"))))
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.png"));
    else if (QFile::exists(skinFilePath(QStringLiteral("applogo.gif"))))
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.gif"));
    loadSkinPicture(ui->bannerBG, QStringLiteral("topbanner.gif"));
}

// Starts a count and returns at once. Each request takes a new generation number, and only the
// answer matching the latest is shown: if requests 4 and 5 overlap, the answer to 4 is dropped,
// even when it arrives last.
void TfrmSendMsg3::Recount()
{
    const quint64 generation = ++m_countGeneration;
    // Counts running workers. It goes down for each finished one, including those whose answer is
    // dropped or failed, and countArrived is emitted in those cases too.
    ++m_pendingCount;
    auto answer = std::make_shared<CountAnswer>();
    // The request is captured by value here, so countRequest() runs on the GUI thread before the
    // worker starts. The answer is shared between worker and finish handler, so it lives as long
    // as either needs it.
    QThread *worker = QThread::create([request = countRequest(), answer] { *answer = runCount(request); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Removes the pointers of threads already deleted, so the list does not grow with every count.
    m_counts.removeAll(nullptr);
    m_counts.append(worker);
    // Having the page as context runs this on the GUI thread, and not at all once the page is
    // gone.
    connect(worker, &QThread::finished, this, [this, generation, answer] {
        --m_pendingCount;
        // An answer to an older request is dropped: the newest choice decides what is shown.
        if (generation != m_countGeneration) {
            emit countArrived();
            return;
        }
        if (answer->error) {
            // Listeners hear of the end before the error is handled. The figures of the last good
            // count stay on display.
            emit countArrived();
            handleAppException(answer->error);
            return;
        }
        m_listTotal = answer->listTotal;
        applyCount(*answer);
        UpdateHealthDisplay();
        emit countArrived();
    });
    worker->start();
}

// Redraws graph and figures from the last stored answer and the slider position. Whoever changes
// the session's totals or m_listTotal must call it afterwards.
void TfrmSendMsg3::UpdateHealthDisplay()
{
    const QVSession &s = Session();
    const int position = ui->slHealth->value();
    ui->imgHealth->setPixmap(QPixmap::fromImage(paintHealthImage(s.PreviewTotals, s.PreviewTotal, position)));
    const HealthFigures figures = healthFigures(s.PreviewTotals, s.PreviewTotal, m_listTotal, position);
    ui->lblrecip->setText(thousands(figures.recipients));
    ui->lblhealthSupp->setText(thousands(figures.suppressed));
    ui->lbltotal->setText(thousands(figures.messages));
}

void TfrmSendMsg3::slHealthChange()
{
    UpdateHealthDisplay();
    const int position = ui->slHealth->value();
    // The label shows the health value, not the slider position: a position equal to HealthOffset
    // reads "0 or higher". send() does the same subtraction.
    ui->lblthresh->setText(QString::number(position - HealthOffset) + QLatin1Char(' ') +
                           TranslatePhrase("frmSendMsg3", "frmstring7", QStringLiteral("or higher")));
    // Follows the limit of the selected bar, with red below HealthWarnBelow and black from there
    // on.
    const QColor colour = position >= HealthWarnBelow ? Qt::black : windowsColor(0x0000FF);
    for (QLabel *label : {ui->lblhealthSupp, ui->lbltotal, ui->lblthresh}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

// Turns clicking and dragging on the graph into slider movement; the slider's valueChanged signal
// then redraws everything. Events are only observed and still reach the label.
bool TfrmSendMsg3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->imgHealth) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            HealthDragging = true;
            // A press already selects the bar under the mouse, without waiting for a move.
            [[fallthrough]];
        case QEvent::MouseMove:
            // Mouse tracking also reports moves with no button down, which this test ignores.
            // Dividing by 3 reverses the bar spacing, so x = 100 selects position 33, and the
            // slider itself limits values outside its range.
            if (HealthDragging)
                ui->slHealth->setValue(static_cast<QMouseEvent *>(event)->position().toPoint().x() / 3);
            break;
        case QEvent::MouseButtonRelease:
            HealthDragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmSendMsg3::syncPickers()
{
    // The time picker's change signal also leads to dpickerChange, which calls this method.
    // Blocking it keeps the date change from re-entering.
    ui->tpicker->blockSignals(true);
    ui->tpicker->SetDate(ui->dpicker->Date());
    ui->tpicker->blockSignals(false);
}

// Takes the date from one picker and the time from the other, so the date held by the time picker
// has no influence.
QDateTime TfrmSendMsg3::scheduleDateTime() const
{
    return QDateTime(ui->dpicker->Date(), ui->tpicker->Time());
}

// With scheduling off a fixed value is passed instead of the pickers' moment, so the text does not
// follow them.
void TfrmSendMsg3::showScheduleText()
{
    if (ui->cbSchedule->isChecked())
        ui->txtRecur->setPlainText(FormatScheduleText(RecurrenceSchedule, scheduleDateTime()));
    else
        ui->txtRecur->setPlainText(FormatScheduleText(RecurrenceSchedule, 2.0));
}

void TfrmSendMsg3::cbScheduleClick()
{
    const bool on = ui->cbSchedule->isChecked();
    ui->dpicker->setEnabled(on);
    ui->tpicker->setEnabled(on);
    ui->btnRecur->setEnabled(on);
    syncPickers();
    // Switching scheduling off forgets the recurrence, so switching it on again starts with a
    // single send. It has to happen before the text is rebuilt below.
    if (!on)
        RecurrenceSchedule = nullptr;
    showScheduleText();
}

void TfrmSendMsg3::dpickerChange()
{
    syncPickers();
    // Only the start follows the pickers. The end stays where it was and may now lie before the
    // start, which send() checks.
    if (RecurrenceSchedule)
        RecurrenceSchedule->StartDate = scheduleDateTime();
    ui->txtRecur->setPlainText(FormatScheduleText(RecurrenceSchedule, scheduleDateTime()));
}

void TfrmSendMsg3::btnRecurClick()
{
    TRecurDeployment dialog(this);
    syncPickers();
    dialog.Init(RecurrenceSchedule, scheduleDateTime());
    // The dialog's schedule is taken over only on OK. Until the first OK the dialog is started
    // with a null recurrence.
    if (execModal(&dialog) == ModalResult::Ok) {
        RecurrenceSchedule = dialog.Schedule;
        ui->txtRecur->setPlainText(FormatScheduleText(RecurrenceSchedule, scheduleDateTime()));
    }
}

void TfrmSendMsg3::cbthrottleClick()
{
    ui->edThrottle->setEnabled(ui->cbthrottle->isChecked());
}

void TfrmSendMsg3::edThrottleExit()
{
    if (throttleValue(ui->edThrottle->text()))
        return;
    // Replaced before the message appears: the message box takes the focus, which can end editing
    // a second time, and that run then finds a valid number and returns.
    ui->edThrottle->setText(DefaultThrottle);
    ShowMessage(
        TranslatePhrase("frmSendMsg3", "QVMessage3", QStringLiteral("Please Enter an Integer Value")));
}

void TfrmSendMsg3::chkActionNotifyClick()
{
    ui->btnSelectActions->setEnabled(ui->chkActionNotify->isChecked());
}

// The selection stays in the page and reaches the server only in send().
void TfrmSendMsg3::btnSelectActionsClick()
{
    TfrmSelectEventNotify picker(this);
    picker.SetEvents(NotifyEvents, SelectedEventIDs);
    if (execModal(&picker) == ModalResult::Ok)
        SelectedEventIDs = picker.GetSelectedEvents();
}

void TfrmSendMsg3::btnSetEmailClick()
{
    QString &address = SendNotifyEmail();
    // The first time, the user's own address is suggested. It is stored before the prompt opens,
    // so it remains in place even if the prompt is cancelled.
    if (address.isEmpty() && Session().CurrentUser.UserInfo)
        address = Session().CurrentUser.UserInfo->Email;
    if (const std::optional<QString> entered = askNotifyAddress(this, address))
        address = *entered;
}

void TfrmSendMsg3::ckRefreshSmartlistClick()
{
    QVSession &s = Session();
    sendMessage().SetDeploymentSmartlistRefresh(s.SessionToken(), s.DeploymentID,
                                                ui->ckRefreshSmartlist->isChecked());
}

void TfrmSendMsg3::XPButton2Click()
{
    // The help address is built on the skin's support URL, so without a skin there is nothing to
    // open.
    const auto &skin = Session().SkinInfo;
    if (!skin)
        return;
    const QString address =
        skin->SupportURL +
        QStringLiteral("/index.htm#send_a_message/step_by_step/step_5_-_message_deployment_options.htm");
    // The address comes from the server: only a web page is opened.
    if (isWebAddress(QUrl(address)))
        openExternalAddress(address);
}

void TfrmSendMsg3::XPButton3Click()
{
    TfrmSuppressionSelectorNew picker(this);
    if (execModal(&picker) != ModalResult::Ok)
        return;
    ui->lbSuppLists->clear();
    SuppressionSelection = picker.GetSelectedListIDs();
    QVSession &s = Session();
    // The new selection replaces the old one. It has to be in the session before Recount below,
    // which reads the lists from there.
    s.SuppressionListIDs = SuppressionSelection;
    ui->lbSuppLists->setText(TranslateText(QStringLiteral("Currently suppressing")) + QLatin1Char(' ') +
                             QString::number(s.SuppressionListIDs.size()) + QLatin1Char(' ') +
                             TranslateText(QStringLiteral("lists.")));
    s.PreviewCountRequested = true;
    Recount();
}

void TfrmSendMsg3::XPButton1Click()
{
    TfrmPreviewMsg preview(this);
    execModal(&preview);
}

// Refreshes on the server now, then counts on the GUI thread, so the page is blocked until both
// are done. Any answer but Yes changes nothing.
void TfrmSendMsg3::XPButton4Click()
{
    TfrmPopupQVMessage message(this);
    message.YesNo = true;
    message.MessageKey = QStringLiteral("SmartlistRefresh");
    message.MessageText =
        QStringList{
            TranslateText(QStringLiteral("Smartlist(s) can be automatically refreshed at time of send by "
                                         "using the \"Refresh Smartlist(s) prior to send\" checkbox.")),
            TranslateText(QStringLiteral("The automatic refresh will be done for you after clicking \"Send "
                                         "Message(s)\" or, if scheduled, at the time of scheduled send.")),
            TranslateText(QStringLiteral("Refreshing smartlist(s) now will update preview counts now but may "
                                         "take a several minutes to complete.")),
            TranslateText(QStringLiteral("Would you like to Refresh your Smartlist(s) now?"))}
            .join(QLatin1Char(' '));
    if (message.ShowModal() != ModalResult::Yes)
        return;
    QVSession &s = Session();
    if (!s.ListManagerService)
        CreateListManagerService();
    ArrayOfInt ids;
    for (const TSelList &list : s.SelectedLists)
        ids.append(list.ID);
    // Suppression lists are refreshed along with the recipient lists, since both affect the count.
    ids.append(s.SuppressionListIDs);
    s.ListManagerService->RefreshSmartLists(s.SessionToken(), ids);
    // A count still on its way answers for the lists before the refresh.
    ++m_countGeneration;
    CountAnswer answer = runCount(countRequest());
    // Rethrown before anything is stored, so after a failed count the previous figures remain.
    if (answer.error)
        std::rethrow_exception(answer.error);
    m_listTotal = answer.listTotal;
    applyCount(answer);
    UpdateHealthDisplay();
}

void TfrmSendMsg3::btnPrev1Click()
{
    Session().PreviewCountRequested = false;
    auto *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1);
    TStepFlipper *flipper = page1 ? page1->Flipper() : nullptr;
    QWidget *page2 = ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2"));
    // Page 1 provides the switcher, so without it or page 2 the wizard stays on this page.
    if (!flipper || !page2)
        return;
    if (frmMain)
        frmMain->StartProgress(frmMain);
    flipper->ShowPage(page2);
    if (frmMain)
        frmMain->StopProgress();
}

// A refused or cancelled send changes no page. After a successful one, page 2 is emptied, this
// page is replaced, and page 1 is shown last.
void TfrmSendMsg3::btnNext1Click()
{
    if (!send())
        return;
    RecurrenceSchedule = nullptr;
    showMessageForm(
        TranslatePhrase("frmSendMsg3", "QVMessage2", QStringLiteral("Message Deployment Sent to Server")));
    Session().PreviewCountRequested = false;
    if (auto *page2 = qobject_cast<TfrmSendMsg2 *>(ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2"))))
        page2->ResetPage();
    // From here on this object is retired and no longer the registered page, so the lines below do
    // not use its members.
    ResetStuff();
    if (auto *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1)) {
        if (TStepFlipper *flipper = page1->Flipper())
            flipper->ShowPage(page1);
    }
}

// Returns false if a check fails or the user declines. All of that comes before the first server
// call, so a refusal leaves the deployment on the server untouched.
bool TfrmSendMsg3::send()
{
    const auto error = [](const QString &text) { MessageDlg(text, MsgDlgType::Error, MsgDlgBtn::OK); };
    const bool scheduled = ui->cbSchedule->isChecked();
    syncPickers();
    const QDateTime when = scheduleDateTime();
    // Compared with the clock at the moment of sending, because a time that was in the future when
    // picked may have passed since.
    if (scheduled && QDateTime::currentDateTime() > when) {
        error(TranslateText(QStringLiteral("Please select a time in the future.")));
        return false;
    }
    if (ui->slHealth->value() < HealthWarnBelow) {
        TfrmPopupQVMessage warning(this);
        warning.YesNo = true;
        warning.MessageKey = TranslateText(QStringLiteral("Health Warning"));
        warning.MessageText = TranslateText(QStringLiteral(
            "WARNING: Including recipients with health below -5 is not recommended and will "
            "negatively impact sender reputation. Are you sure you want to set health below -5?"));
        warning.ckDoNotShowAgain()->hide();
        warning.SuppressedYes = false;
        if (warning.ShowModal() != ModalResult::Yes) {
            // Declining raises the slider to the limit, which refreshes the figures through
            // slHealthChange. Sending stops here so that the user sees the new total first.
            ui->slHealth->setValue(HealthWarnBelow);
            return false;
        }
    }
    const bool recurring = scheduled && RecurrenceSchedule;
    // The end must be strictly later than the first send; an end equal to the start is refused.
    if (recurring && !(when < RecurrenceSchedule->EndDate)) {
        error(TranslateText(
            QStringLiteral("The recuring ending date/time must be after the scheduled starting date/time")));
        return false;
    }
    // A throttle that is not a number is refused here rather than sent as some other speed.
    std::optional<qint32> throttle;
    // With the box off, the text in the field is neither checked nor sent.
    if (ui->cbthrottle->isChecked()) {
        throttle = throttleValue(ui->edThrottle->text());
        if (!throttle) {
            ui->edThrottle->setText(DefaultThrottle);
            ShowMessage(TranslatePhrase("frmSendMsg3", "QVMessage3",
                                        QStringLiteral("Please Enter an Integer Value")));
            return false;
        }
    }
    // Uses the total as displayed, digit grouping included, for example "Send deployment of
    // (1,250) messages?".
    const QString question =
        (scheduled ? TranslatePhrase("frmSendMsg3", "frmstring1", QStringLiteral("Schedule deployment of"))
                   : TranslatePhrase("frmSendMsg3", "frmstring3", QStringLiteral("Send deployment of"))) +
        QStringLiteral(" (") + ui->lbltotal->text() + QStringLiteral(") ") +
        TranslatePhrase("frmSendMsg3", "frmstring4", QStringLiteral("messages")) + QLatin1Char('?');
    if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return false;

    QVSession &s = Session();
    const QString token = s.SessionToken();
    sendMessage().SetDeploymentSuppression(token, s.DeploymentID, s.SuppressionListIDs, {},
                                           ui->slHealth->value() - HealthOffset);
    if (scheduled)
        WsSetDeploymentSchedule(when);
    if (throttle)
        WsSetDeploymentThrottle(*throttle, 60);
    sendMessage().SetDeploymentNotify(
        token, s.DeploymentID, ui->chkNotifyComplete->isChecked(),
        ui->chkActionNotify->isChecked() ? ArrayOfInt(SelectedEventIDs) : ArrayOfInt(), SendNotifyEmail());
    // Finalizing comes last, after all settings are on the server. If an earlier call throws, this
    // point is not reached. Without a recurrence, the flag is true only for an immediate send.
    if (recurring)
        WsFinalizeRecurringDeployment(RecurrenceSchedule->EndDate, RecurrenceSchedule->Frequency);
    else
        WsFinalizeDeployment(!scheduled);
    return true;
}

// Swaps the registered page for a new instance, whose constructor restores the starting state. If
// the page or the switcher is not found, nothing is changed.
void TfrmSendMsg3::ResetStuff()
{
    QPointer<QWidget> previous = ModuleRegistry::namedForm(QStringLiteral("frmSendMsg3"));
    auto *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1);
    TStepFlipper *flipper = page1 ? page1->Flipper() : nullptr;
    if (!previous || !flipper)
        return;
    auto *fresh = new TfrmSendMsg3(nullptr);
    // The registry is updated first, so a lookup by name during the swap already finds the new
    // page.
    ModuleRegistry::setNamedForm(QStringLiteral("frmSendMsg3"), fresh);
    flipper->RemovePage(previous);
    flipper->AddPage(fresh);
    // The previous page is still inside its own Send handler, and a server call's local event loop
    // would run a deleteLater at once. So it is kept, hidden, under page 1 until the next send, when
    // the one kept before it goes; page 1's close frees the last one.
    static QPointer<QWidget> retired;
    // The pointer clears itself when page 1 has already destroyed the kept page, so it is not
    // deleted twice.
    if (retired)
        retired->deleteLater();
    previous->hide();
    previous->setParent(page1);
    previous->hide();
    retired = previous;
}
