/*
 * Drives the Modify Deployment dialog through its real widgets and checks which web-service calls
 * reach a fake server, in what order and with what values. A test builds a deployment, lets
 * Fixture register the server's answers, and opens the dialog through run(), which clicks and
 * types from a queued action while the dialog is modal. Afterwards changes() gives the order of
 * the calls and sent() decodes one of them for its values. Answers to message boxes must be queued
 * before the click that raises them, because that click does not return until the box is answered.
 * Two table tests skip the dialog and check deployModEnabling() and throttleEditText() directly.
 */
#include "sending/deployments/DeploymentActions.h"
#include "sending/deployments/frmDeployMod.h"

#include "lists/ListsSessionFixture.h"

#include "server/TextHelpers.h"

#include "foundation/FixDst.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using S = QVSendMessageSoap;
using C = QVClientManagerSoap;

namespace {

// Shared by the builder below and the test that reads the date and time pickers back, so both
// sides compare the same local time.
const QDateTime scheduled(QDate(2031, 5, 20), QTime(14, 30, 0));

// Gives a fresh object on each call, so a test can change fields without touching another test.
// The values are picked to be recognisable later: context 3 is not a default one, two lists are
// suppressed, and notify event 9 is the one the fake server offers.
std::shared_ptr<QVDeployment> deployment(QVDeploymentStatus status)
{
    auto d = std::make_shared<QVDeployment>();
    d->ID = 41;
    d->CreativeID = 7;
    d->Name = QStringLiteral("Spring sale");
    d->Status = status;
    d->DeliveryContextID = 3;
    d->Schedule = scheduled;
    // The text and Choke give the same limit in two forms. The dialog fills its edit from the text
    // where it can be read, so a test that changes one normally has to change the other as well.
    d->Throttle = QStringLiteral("12,500 per hour");
    d->Choke = 12500;
    d->ChokeInterval = 60;
    d->HealthThreshold = 4;
    d->SuppressionLists = {5, 6};
    d->SuppressEvents = {2};
    d->NotifyEvents = {9};
    d->Notify = true;
    d->RefreshSmartLists = false;
    return d;
}

// The presence of RecurrenceSchedule is the sole difference from a plain deployment, and it is
// what makes the dialog ask whether to edit the entire series. A test that uses this builder must
// therefore queue a Yes or No answer.
std::shared_ptr<QVDeployment> recurring(QVDeploymentStatus status)
{
    auto d = deployment(status);
    auto r = std::make_shared<QVDeploymentSchedule>();
    // Monthly, so that the series test can switch to weekly and see the change arrive.
    r->Frequency = QVRecurringScheduleType::QVRST_MONTHLY;
    r->StartDate = QDateTime(QDate(2031, 5, 1), QTime(8, 0));
    r->EndDate = QDateTime(QDate(2031, 12, 1), QTime(8, 0));
    d->RecurrenceSchedule = r;
    return d;
}

// The id is also worked into the IP, so the text of a combo box entry shows which context it came
// from.
std::shared_ptr<QVDeliveryContext> context(qint32 id, const QString &name, bool isDefault)
{
    auto c = std::make_shared<QVDeliveryContext>();
    c->ID = id;
    c->Name = name;
    c->IP = QStringLiteral("10.0.0.%1").arg(id);
    c->DefaultDC = isDefault;
    return c;
}

// Prepares a session in which the dialog's calls succeed. A test that needs a failure registers
// the operation again after construction, and the later answer replaces the one given here.
struct Fixture : ListsSessionFixture
{
    Fixture()
    {
        // Contexts 1 and 4 are both defaults and 3 is not, with 3 placed between them. Index 1
        // thus proves that the deployment's own context was found, index 0 would mean the first
        // default and index 2 means the last.
        server.on(QStringLiteral("GetDeliveryContexts"))
            .respondWith(C::GetDeliveryContextsResponse{{context(1, QStringLiteral("Bulk"), true),
                                                         context(3, QStringLiteral("Priority"), false),
                                                         context(4, QStringLiteral("Backup"), true)}});
        S::GetDeploymentNotifyResponse notify;
        notify.NotifyEmail = QStringLiteral("ops@example.com");
        // Event 9 matches NotifyEvents in deployment(), so the one choice offered is also one the
        // deployment has selected.
        auto open = std::make_shared<QVEventNotify>();
        open->EventID = 9;
        open->EventName = QStringLiteral("Open");
        notify.result = {open};
        server.on(QStringLiteral("GetDeploymentNotify")).respondWith(notify);
        // An empty reply is enough for these operations. The single-deployment pause, resume and
        // abort below differ in that their responses carry the new status.
        for (const char *op :
             {"UpdateDeployment", "SetDeploymentDeliveryContext", "SetDeploymentSmartlistRefresh",
              "SetDeploymentSuppression", "SetDeploymentNotify", "SetDeploymentThrottle",
              "SetDeploymentSchedule", "UpdateRecurringDeployment", "PauseRecurringDeployment",
              "ResumeRecurringDeployment", "AbortRecurringDeployment"})
            server.on(QString::fromLatin1(op)).respond({});
        server.on(QStringLiteral("PauseDeployment"))
            .respondWith(S::PauseDeploymentResponse{QVDeploymentStatus::QVDS_PAUSED});
        server.on(QStringLiteral("ResumeDeployment"))
            .respondWith(S::ResumeDeploymentResponse{QVDeploymentStatus::QVDS_SENDING});
        server.on(QStringLiteral("AbortDeployment"))
            .respondWith(S::AbortDeploymentResponse{QVDeploymentStatus::QVDS_ABORTED});
    }

    // The operations that change something, in the order they went out.
    QStringList changes() const
    {
        // Only the two reads made while the dialog loads are left out. GetDeployment is not on
        // that list, so a test that goes through modifyDeployment() would see it here as a change.
        QStringList ops;
        for (const RecordedRequest &r : server.requests()) {
            if (r.operation != QLatin1String("GetDeliveryContexts") &&
                r.operation != QLatin1String("GetDeploymentNotify"))
                ops.append(r.operation);
        }
        return ops;
    }
    // Decodes the last request for the operation, so after several dialogs it gives the newest
    // one. When nothing was sent it returns a default-constructed message instead of calling
    // last() on an empty list.
    template <class Message> Message sent(const QString &op) const
    {
        const auto requests = server.requests(op);
        return requests.isEmpty() ? Message{} : requests.last().template requestAs<Message>();
    }
};

// Shows the dialog for the deployment; the answers (a series question's, say) come before the action.
int run(TfrmDeployMod &dialog, const std::function<void(TfrmDeployMod &)> &action, QList<int> answers = {})
{
    // The dialog is captured by reference, which holds because execModal() runs the action before
    // this function returns. The action itself is copied into the queue.
    ModalSeam::queueAction([&dialog, action](QDialog *) { action(dialog); });
    for (const int answer : answers)
        ModalSeam::queueResult(answer);
    // Returns the modal result, which tells the tests whether the dialog closed with Ok or Cancel.
    return execModal(&dialog);
}

// The full sequence for a single deployment whose status allows each edit. The order matters to
// the failure test, which takes the first five entries as the calls made up to and including the
// one that fails.
const QStringList allChanges{QStringLiteral("UpdateDeployment"),
                             QStringLiteral("SetDeploymentDeliveryContext"),
                             QStringLiteral("SetDeploymentSmartlistRefresh"),
                             QStringLiteral("SetDeploymentSuppression"),
                             QStringLiteral("SetDeploymentNotify"),
                             QStringLiteral("SetDeploymentThrottle"),
                             QStringLiteral("SetDeploymentSchedule")};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests share no members: each one that opens a dialog builds its own Fixture.
class TestDeployModify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and table row. Text formatted or parsed with Qt's default locale then
    // does not depend on the machine's settings, which matters for limits written like 12,500.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void enablingFollowsTheStatus_data();
    void enablingFollowsTheStatus();
    void throttleTextToEdit_data();
    void throttleTextToEdit();
    void showsTheDeployment();
    void contextFallsBackToTheLastDefault();
    void unreadableThrottleKeepsTheLimit();
    void doneSendsInOrderForTheStatus_data();
    void doneSendsInOrderForTheStatus();
    void doneSendsTheEditedValues();
    void throttleThatIsNoIntegerIsRefused_data();
    void throttleThatIsNoIntegerIsRefused();
    void seriesIsSentWhole();
    void recurringAnsweredNoEditsTheOneDeployment();
    void statusActions_data();
    void statusActions();
    void pauseDropsOtherEdits();
    void failedCallStopsTheRestAndCounts();
    void escapeAsksOnlyWithUnsavedEdits();
    void entryPointTellsWhenToRefresh();
};

void TestDeployModify::enablingFollowsTheStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>(
        "enabled"); // schedule context health throttle refresh series pause resume abort supp
    // Each position stands for one flag and a dash means disabled. R occurs twice: in fifth place
    // it is the smart list refresh, in eighth place resume. "SCHTRXP-AU" therefore has everything
    // enabled but resume.
    QTest::newRow("setup") << 0 << "SCHTRXP-AU";
    QTest::newRow("queued") << 1 << "SCHTRXP-AU";
    QTest::newRow("scheduled") << 2 << "SCHTRXP-AU";
    // Once prefetching starts, the schedule and the suppression lists are fixed, while the context
    // and the health threshold can still change.
    QTest::newRow("prefetching") << 3 << "-CHTRXP-A-";
    QTest::newRow("prefetched") << 4 << "-CHTRXP-A-";
    QTest::newRow("sending") << 5 << "---TRXP-A-";
    // The one status that offers resume, and it drops pause in exchange. The resume rows of
    // statusActions rely on this.
    QTest::newRow("paused") << 6 << "-CHTRX-RA-";
    QTest::newRow("aborted") << 7 << "----------";
    QTest::newRow("completed") << 8 << "----------";
    QTest::newRow("prefetch in progress") << 9 << "---TRXP-A-";
    // Abort is all that is left for a failed deployment, which is why the "abort one" row of
    // statusActions uses status 10.
    QTest::newRow("failed") << 10 << "--------A-";
}

void TestDeployModify::enablingFollowsTheStatus()
{
    QFETCH(int, status);
    QFETCH(QString, enabled);
    const DeployModEnabling e = deployModEnabling(static_cast<QVDeploymentStatus>(status));
    // Joins the flags in the column order of the table. Comparing one string shows the whole set
    // of flags when a row fails, not just the first wrong one.
    const QString got = QString(e.schedule ? u'S' : u'-') + (e.deliveryContext ? u'C' : u'-') +
                        (e.health ? u'H' : u'-') + (e.throttle ? u'T' : u'-') +
                        (e.refreshSmartlist ? u'R' : u'-') + (e.series ? u'X' : u'-') +
                        (e.pause ? u'P' : u'-') + (e.resume ? u'R' : u'-') + (e.abort ? u'A' : u'-') +
                        (e.suppression ? u'U' : u'-');
    QCOMPARE(got, enabled);
}

void TestDeployModify::throttleTextToEdit_data()
{
    QTest::addColumn<QString>("throttle");
    QTest::addColumn<QString>("edit"); // "-" for none
    // The part before the first blank is taken and its commas are dropped, so "12,500 per hour"
    // gives "12500".
    QTest::newRow("thousands") << "12,500 per hour"
                               << "12500";
    QTest::newRow("millions") << "1,000,000 messages/hour"
                              << "1000000";
    // Without a blank there is no end to the number part, so the result is no value at all, even
    // though the text is a readable number.
    QTest::newRow("no blank") << "12,500"
                              << "-";
    QTest::newRow("empty") << ""
                           << "-";
    // The first blank is at position 0, so the part before it is empty. That is a value, an empty
    // string, and must stay distinct from the "-" of the rows above.
    QTest::newRow("leading blank") << " 500"
                                   << "";
}

void TestDeployModify::throttleTextToEdit()
{
    QFETCH(QString, throttle);
    QFETCH(QString, edit);
    const std::optional<QString> got = throttleEditText(throttle);
    // Maps a missing value to the table's "-", which cannot be mistaken for the empty string of
    // the last row.
    QCOMPARE(got.value_or(QStringLiteral("-")), edit);
}

// Checks what loading puts into the controls, then cancels, which proves that merely opening the
// dialog sends no change.
void TestDeployModify::showsTheDeployment()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    // A failing QCOMPARE or QVERIFY in here returns from the lambda, not from the test.
    run(dialog, [](TfrmDeployMod &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Modify Deployment"));
        QCOMPARE(d.txtName()->text(), QStringLiteral("Spring sale"));
        QCOMPARE(d.lblStatus()->text(), DeploymentStatusText(2));
        QCOMPARE(d.cbDeliveryContext()->count(), 3);
        QCOMPARE(d.cbDeliveryContext()->itemText(1), QStringLiteral("Priority (10.0.0.3)"));
        QCOMPARE(d.cbDeliveryContext()->currentIndex(), 1); // its own, not a default
        QVERIFY(d.cbSchedule()->isChecked());
        QCOMPARE(QDateTime(d.dpicker()->Date(), d.tpicker()->Time()), scheduled);
        QVERIFY(d.dpicker()->isEnabled());
        QCOMPARE(d.edThrottle()->text(), QStringLiteral("12500"));
        QVERIFY(d.cbthrottle()->isChecked());
        QVERIFY(d.edThrottle()->isEnabled());
        QCOMPARE(d.slHealth()->value(), 4);
        QCOMPARE(d.Label3()->text(), QStringLiteral("Threshold: 4"));
        // Counts SuppressionLists {5, 6} only; the one entry in SuppressEvents does not add to the
        // number.
        QCOMPARE(d.lbSuppLists()->text(), QStringLiteral("Currently suppressing 2 lists."));
        QVERIFY(d.chkActionNotify()->isChecked());
        QVERIFY(d.btnSelectActions()->isEnabled());
        QVERIFY(d.chkNotifyComplete()->isChecked());
        QVERIFY(!d.ckRefreshSmartlist()->isChecked());
        QCOMPARE(d.NotifyEmail, QStringLiteral("ops@example.com"));
        QCOMPARE(d.EventChoices.size(), 1);
        QVERIFY(d.btnPause()->isEnabled());
        QVERIFY(!d.btnResume()->isEnabled());
        // GroupBox1 holds the schedule of a single deployment and grpSeries that of a series.
        // Exactly one of them is visible, depending on SeriesMode.
        QVERIFY(d.GroupBox1()->isVisible());
        QVERIFY(!d.grpSeries()->isVisible());
        d.XPButton2()->click();
    });
    QVERIFY(!dialog.SentChanges());
    QVERIFY(f.changes().isEmpty());
    // The notify settings are read for this deployment. value(0) gives an empty request if none
    // was made, so the comparison fails cleanly instead of reading past the end of the list.
    QCOMPARE(f.server.requests(QStringLiteral("GetDeploymentNotify"))
                 .value(0)
                 .parameter(QStringLiteral("DeploymentID"))
                 .text,
             QStringLiteral("41"));
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::contextFallsBackToTheLastDefault()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    auto d = deployment(QVDeploymentStatus::QVDS_SETUP);
    // No context in the fixture has this id, so the dialog must pick a default. Two qualify, at
    // index 0 and 2, and the later one wins.
    d->DeliveryContextID = 99;
    d->Schedule = QDateTime(QDate(1900, 1, 1), QTime(0, 0)); // the server's "no date"
    // No blank in the text and a Choke of 0: neither source gives a limit. The edit then shows
    // 10000 as a starting value, with the throttle unchecked and the edit disabled.
    d->Throttle = QStringLiteral("unlimited");
    d->Choke = 0;
    dialog.Deployment = d;
    run(dialog, [](TfrmDeployMod &dlg) {
        QCOMPARE(dlg.cbDeliveryContext()->currentIndex(), 2);
        QVERIFY(!dlg.cbSchedule()->isChecked());
        QVERIFY(!dlg.dpicker()->isEnabled());
        QCOMPARE(dlg.edThrottle()->text(), QStringLiteral("10000"));
        QVERIFY(!dlg.cbthrottle()->isChecked());
        QVERIFY(!dlg.edThrottle()->isEnabled());
        dlg.XPButton2()->click();
    });
    QVERIFY(f.failures.isEmpty());
}

// Covers the middle case between a readable text and no limit. "750/hr" has no blank, so
// throttleEditText() gives nothing and the edit is filled from Choke instead.
void TestDeployModify::unreadableThrottleKeepsTheLimit()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    auto d = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    d->Throttle = QStringLiteral("750/hr");
    d->Choke = 750;
    dialog.Deployment = d;
    run(dialog, [](TfrmDeployMod &dlg) {
        QCOMPARE(dlg.edThrottle()->text(), QStringLiteral("750"));
        dlg.XPButton1()->click();
    });
    // Done without a change sends the limit the deployment had, not the edit's default.
    QCOMPARE(f.sent<S::SetDeploymentThrottleRequest>(QStringLiteral("SetDeploymentThrottle")).Choke, 750);
    QVERIFY(f.failures.isEmpty());
}

// UpdateDeployment and SetDeploymentNotify go out in all four rows. The calls between and after
// them depend on the flags of deployModEnabling() for the same status.
void TestDeployModify::doneSendsInOrderForTheStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("scheduled") << 2 << allChanges;
    // Sending enables the throttle and refresh but not the schedule, context or suppression, so
    // those three calls are missing from the list.
    QTest::newRow("sending") << 5
                             << QStringList{QStringLiteral("UpdateDeployment"),
                                            QStringLiteral("SetDeploymentSmartlistRefresh"),
                                            QStringLiteral("SetDeploymentNotify"),
                                            QStringLiteral("SetDeploymentThrottle")};
    // Differs from sending by the delivery context. SetDeploymentSuppression stays out because it
    // follows the suppression flag, not the health flag, which is on for this status.
    QTest::newRow("paused") << 6
                            << QStringList{QStringLiteral("UpdateDeployment"),
                                           QStringLiteral("SetDeploymentDeliveryContext"),
                                           QStringLiteral("SetDeploymentSmartlistRefresh"),
                                           QStringLiteral("SetDeploymentNotify"),
                                           QStringLiteral("SetDeploymentThrottle")};
    QTest::newRow("completed") << 8
                               << QStringList{QStringLiteral("UpdateDeployment"),
                                              QStringLiteral("SetDeploymentNotify")};
}

void TestDeployModify::doneSendsInOrderForTheStatus()
{
    QFETCH(int, status);
    QFETCH(QStringList, calls);
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = deployment(static_cast<QVDeploymentStatus>(status));
    // Nothing is edited before Done, so the calls depend on the status and not on what the user
    // changed.
    const int result = run(dialog, [](TfrmDeployMod &d) { d.XPButton1()->click(); });
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(f.changes(), calls);
    // Each call has to carry the session token and the deployment's id, whatever else it sends.
    for (const QString &op : calls) {
        const RecordedRequest r = f.server.requests(op).value(0);
        QCOMPARE(r.parameter(QStringLiteral("Token")).text, Fixture::token());
        QCOMPARE(r.parameter(QStringLiteral("DeploymentID")).text, QStringLiteral("41"));
    }
    QVERIFY(dialog.SentChanges());
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::doneSendsTheEditedValues()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    // Differs from the builder's schedule in both date and time, so a picker that was ignored
    // would show up in the sent value.
    const QDateTime later(QDate(2031, 6, 2), QTime(9, 15, 0));
    const int result = run(dialog, [&](TfrmDeployMod &d) {
        d.txtName()->setText(QStringLiteral("Summer sale"));
        d.cbDeliveryContext()->setCurrentIndex(0);
        // The label has to follow the slider at once. The negative value shows that the threshold
        // is passed on with its sign.
        d.slHealth()->setValue(-12);
        QCOMPARE(d.Label3()->text(), QStringLiteral("Threshold: -12"));
        // Blanks around the number are accepted: " 900 " is sent as 900.
        d.edThrottle()->setText(QStringLiteral(" 900 "));
        d.dpicker()->SetDate(later.date());
        d.tpicker()->SetTime(later.time());
        // A real mouse click emits clicked as well as toggled, as it would for a user, so handlers
        // attached to either signal run.
        QTest::mouseClick(d.chkActionNotify(), Qt::LeftButton);
        QVERIFY(!d.btnSelectActions()->isEnabled());
        d.NotifyEmail.clear(); // "Notify Me When Complete" without an address
        QTest::mouseClick(d.ckRefreshSmartlist(), Qt::LeftButton);
        d.XPButton1()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(f.changes(), allChanges);
    const auto update = f.sent<S::UpdateDeploymentRequest>(QStringLiteral("UpdateDeployment"));
    QCOMPARE(update.CreativeID, 7);
    QCOMPARE(update.Name, QStringLiteral("Summer sale"));
    QCOMPARE(f.sent<S::SetDeploymentDeliveryContextRequest>(QStringLiteral("SetDeploymentDeliveryContext"))
                 .DeliveryContextID,
             1);
    QCOMPARE(f.sent<S::SetDeploymentSmartlistRefreshRequest>(QStringLiteral("SetDeploymentSmartlistRefresh"))
                 .RefreshSmartlists,
             true);
    const auto supp = f.sent<S::SetDeploymentSuppressionRequest>(QStringLiteral("SetDeploymentSuppression"));
    // The extra parentheses keep the preprocessor from taking the comma in {5, 6} as a separator
    // between macro arguments. A list with one element does not need them.
    QCOMPARE(supp.SuppressLists, (ArrayOfInt{5, 6}));
    QCOMPARE(supp.SuppressEvents, ArrayOfInt{2});
    QCOMPARE(supp.HealthThreshold, -12);
    const auto notify = f.sent<S::SetDeploymentNotifyRequest>(QStringLiteral("SetDeploymentNotify"));
    // The box is still checked, but the address was cleared above, and without one the dialog
    // turns the completion notice off.
    QCOMPARE(notify.NotifyComplete, false);
    // The deployment had event 9 selected. Unchecking the action notice sends an empty list in
    // place of the stored events.
    QVERIFY(notify.NotifyEvents.isEmpty());
    const auto throttle = f.sent<S::SetDeploymentThrottleRequest>(QStringLiteral("SetDeploymentThrottle"));
    QCOMPARE(throttle.Choke, 900);
    QCOMPARE(throttle.ChokeInterval, 60);
    const auto schedule = f.sent<S::SetDeploymentScheduleRequest>(QStringLiteral("SetDeploymentSchedule"));
    // The sent time equals the chosen one after FixDST(), so the expected value takes the same
    // step. Both sides are compared as numeric date values in local time.
    QCOMPARE(DateTimeToValue(schedule.Schedule.toLocalTime()), FixDST(DateTimeToValue(later)));

    // The throttle off and the schedule unchecked: (0, 0) and a schedule of 0.
    f.server.clearRequests();
    // The requests were cleared first because sent() returns the last match: a call this dialog
    // left out would otherwise be answered by the first dialog's request.
    TfrmDeployMod again(nullptr);
    again.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    run(again, [](TfrmDeployMod &d) {
        QTest::mouseClick(d.cbthrottle(), Qt::LeftButton);
        QVERIFY(!d.edThrottle()->isEnabled());
        // With the throttle off, the text is not parsed, so this neither raises the integer
        // message nor blocks Done.
        d.edThrottle()->setText(QStringLiteral("not read"));
        QTest::mouseClick(d.cbSchedule(), Qt::LeftButton);
        QVERIFY(!d.dpicker()->isEnabled());
        d.XPButton1()->click();
    });
    const auto off = f.sent<S::SetDeploymentThrottleRequest>(QStringLiteral("SetDeploymentThrottle"));
    QCOMPARE(off.Choke, 0);
    QCOMPARE(off.ChokeInterval, 0);
    const auto none = f.sent<S::SetDeploymentScheduleRequest>(QStringLiteral("SetDeploymentSchedule"));
    // Tests for day zero rather than for exactly 0, since the conversion to local time can move
    // the value by some hours.
    QVERIFY(DateTimeToValue(none.Schedule.toLocalTime()) < 1.0);
    const auto events = f.sent<S::SetDeploymentNotifyRequest>(QStringLiteral("SetDeploymentNotify"));
    // Here the address was left as loaded, so the completion notice and event 9 go out, the
    // counterpart of the first dialog above.
    QCOMPARE(events.NotifyComplete, true);
    QCOMPARE(events.NotifyEvents, ArrayOfInt{9});
    QCOMPARE(events.NotifyEmail, QStringLiteral("ops@example.com"));
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::throttleThatIsNoIntegerIsRefused_data()
{
    // Done takes a different route for a series, with one call instead of several, so the refusal
    // is checked on both.
    QTest::addColumn<bool>("series");
    QTest::newRow("one deployment") << false;
    QTest::newRow("series") << true;
}

void TestDeployModify::throttleThatIsNoIntegerIsRefused()
{
    QFETCH(bool, series);
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = series ? recurring(QVDeploymentStatus::QVDS_SCHEDULED)
                               : deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    // Recorded inside the action, because by the time run() returns the dialog has closed and more
    // calls have been made.
    bool stayedOpen = false;
    QStringList sentWhileOpen;
    const int result = run(
        dialog,
        [&](TfrmDeployMod &d) {
            d.edThrottle()->setText(QStringLiteral("12,5k"));
            // Answers the message box that the next click raises, so it has to be queued first.
            ModalSeam::queueResult(ModalResult::Ok);
            d.XPButton1()->click();
            stayedOpen = d.isVisible();
            // Empty means the throttle is checked before the first call. If it were parsed only
            // when its own call came up, UpdateDeployment would already have gone out.
            sentWhileOpen = f.changes();
            // A refusal must not spoil the dialog: corrected to 700, the same Done button has to
            // succeed.
            d.edThrottle()->setText(QStringLiteral("700"));
            d.XPButton1()->click();
        },
        series ? QList<int>{ModalResult::Yes} : QList<int>{});
    QVERIFY(stayedOpen);
    QVERIFY(sentWhileOpen.isEmpty());
    QCOMPARE(ModalSeam::shownDialogs().last().text, QStringLiteral("Please Enter an Integer Value"));
    QCOMPARE(result, int(ModalResult::Ok));
    // In a series the throttle travels inside the deployment object of the one update call. A
    // single deployment sends it in a call of its own.
    if (series) {
        const auto sent =
            f.sent<S::UpdateRecurringDeploymentRequest>(QStringLiteral("UpdateRecurringDeployment"));
        QCOMPARE(sent.Deployment->Choke, 700);
        QCOMPARE(sent.Deployment->ChokeInterval, 60);
    } else {
        QCOMPARE(f.sent<S::SetDeploymentThrottleRequest>(QStringLiteral("SetDeploymentThrottle")).Choke, 700);
    }
    QVERIFY(f.failures.isEmpty());
}

// For a series, Done sends one UpdateRecurringDeployment with the complete deployment. Fields left
// alone must therefore be in the message too, or the server would receive them blank.
void TestDeployModify::seriesIsSentWhole()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = recurring(QVDeploymentStatus::QVDS_SCHEDULED);
    const QDateTime end(QDate(2032, 1, 15), QTime(18, 0));
    const int result = run(dialog,
                           [&](TfrmDeployMod &d) {
                               // Set by the Yes that answers the series question, which is settled
                               // before this action runs.
                               QVERIFY(d.SeriesMode);
                               QCOMPARE(d.windowTitle(), QStringLiteral("Modify Recurring Deployment"));
                               QVERIFY(!d.GroupBox1()->isVisible());
                               QVERIFY(d.grpSeries()->isVisible());
                               QVERIFY(d.chkMonthly()->isChecked());
                               QCOMPARE(QDateTime(d.dStart()->Date(), d.tStart()->Time()),
                                        QDateTime(QDate(2031, 5, 1), QTime(8, 0)));
                               d.txtName()->setText(QStringLiteral("Monthly news"));
                               d.dEnd()->SetDate(end.date());
                               d.tEnd()->SetTime(end.time());
                               // Replaces the monthly choice from recurring(), and the sent
                               // Frequency must become weekly.
                               QTest::mouseClick(d.chkWeekly(), Qt::LeftButton);
                               // Unchecked, yet the series keeps its chosen events.
                               QTest::mouseClick(d.chkActionNotify(), Qt::LeftButton);
                               d.XPButton1()->click();
                           },
                           {ModalResult::Yes});
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(f.changes(), QStringList{QStringLiteral("UpdateRecurringDeployment")});
    const auto sent =
        f.sent<S::UpdateRecurringDeploymentRequest>(QStringLiteral("UpdateRecurringDeployment"));
    // Guards the dereference on the next line: if no call went out, sent() gives a message whose
    // pointer may be null.
    QVERIFY(sent.Deployment);
    const QVDeployment &d = *sent.Deployment;
    QCOMPARE(d.ID, 41);
    QCOMPARE(d.CreativeID, 7);
    QCOMPARE(d.Name, QStringLiteral("Monthly news"));
    QCOMPARE(d.DeliveryContextID, 3);
    QCOMPARE(d.NotifyEvents, ArrayOfInt{9});
    QCOMPARE(d.Notify, true);
    // This address comes from the GetDeploymentNotify answer, as deployment() sets none. It shows
    // that the dialog merges what it read separately into the series.
    QCOMPARE(d.NotifyEmail, QStringLiteral("ops@example.com"));
    QCOMPARE(d.SuppressionLists, (ArrayOfInt{5, 6}));
    QCOMPARE(d.HealthThreshold, 4);
    QCOMPARE(d.Choke, 12500);
    QCOMPARE(d.ChokeInterval, 60);
    QCOMPARE(d.RefreshSmartLists, false);
    QVERIFY(d.RecurrenceSchedule);
    QCOMPARE(d.RecurrenceSchedule->Frequency, QVRecurringScheduleType::QVRST_WEEKLY);
    // Only the end was edited. It must arrive as chosen, while the start below keeps the value it
    // was loaded with.
    QCOMPARE(d.RecurrenceSchedule->EndDate.toLocalTime(), end);
    QCOMPARE(d.RecurrenceSchedule->StartDate.toLocalTime(), QDateTime(QDate(2031, 5, 1), QTime(8, 0)));
    // What the server answered stays as it was.
    QCOMPARE(dialog.Deployment->Name, QStringLiteral("Spring sale"));
    // The question comes up while the dialog is still loading, so it is recorded first.
    QCOMPARE(ModalSeam::shownDialogs().value(0).text,
             QStringLiteral("This deployment is part of a recurring deployment.  Would you like to edit the "
                            "entire series?  Selecting no will edit the individual deployment."));
    QVERIFY(f.failures.isEmpty());
}

// After a No, a deployment with a recurrence is handled like any single one, down to the operation
// used: PauseDeployment, not PauseRecurringDeployment.
void TestDeployModify::recurringAnsweredNoEditsTheOneDeployment()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = recurring(QVDeploymentStatus::QVDS_SCHEDULED);
    run(dialog,
        [](TfrmDeployMod &d) {
            QVERIFY(!d.SeriesMode);
            QCOMPARE(d.windowTitle(), QStringLiteral("Modify Deployment"));
            QVERIFY(d.GroupBox1()->isVisible());
            QVERIFY(!d.grpSeries()->isVisible());
            // Two boxes follow the click. Yes confirms the question and Ok closes the message that
            // the pause is done.
            ModalSeam::queueResult(ModalResult::Yes);
            ModalSeam::queueResult(ModalResult::Ok);
            d.btnPause()->click();
        },
        {ModalResult::No});
    QCOMPARE(f.changes(), QStringList{QStringLiteral("PauseDeployment")});
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::statusActions_data()
{
    QTest::addColumn<bool>("series");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("doneText");
    // Only the abort questions end with the name and id. In those rows + binds tighter than <<, so
    // the text is joined before it enters the column.
    const QString name = QStringLiteral("\n\nSpring sale (ID 41)");
    QTest::newRow("pause one") << false << 2 << "btnPause"
                               << "Are you sure you would like to PAUSE this deployment?"
                               << "PauseDeployment"
                               << "Deployment Paused";
    QTest::newRow("resume one") << false << 6 << "btnResume"
                                << "Are you sure you would like to RESUME this deployment?"
                                << "ResumeDeployment"
                                << "Deployment Resumed";
    // Uses the failed status, where abort is the one button enabled.
    QTest::newRow("abort one") << false << 10 << "btnAbort"
                               << "Are you sure you would like to ABORT this deployment?" + name
                               << "AbortDeployment"
                               << "Deployment Aborted";
    QTest::newRow("pause series") << true << 2 << "btnPause"
                                  << "Are you sure you would like to PAUSE this recurring deployment?"
                                  << "PauseRecurringDeployment"
                                  << "Recurring Deployment Paused";
    // Resume is enabled for status 6 only, so both resume rows have to use it.
    QTest::newRow("resume series") << true << 6 << "btnResume"
                                   << "Are you sure you would like to RESUME this recurring deployment?"
                                   << "ResumeRecurringDeployment"
                                   << "Recurring Deployment Resumed";
    QTest::newRow("abort series") << true << 6 << "btnAbort"
                                  << "Are you sure you would like to ABORT this recurring deployment?" + name
                                  << "AbortRecurringDeployment"
                                  << "Recurring Deployment Aborted";
}

void TestDeployModify::statusActions()
{
    QFETCH(bool, series);
    QFETCH(int, status);
    QFETCH(QString, button);
    QFETCH(QString, question);
    QFETCH(QString, operation);
    QFETCH(QString, doneText);
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = series ? recurring(static_cast<QVDeploymentStatus>(status))
                               : deployment(static_cast<QVDeploymentStatus>(status));
    bool openAfterNo = false;
    const int result = run(
        dialog,
        [&](TfrmDeployMod &d) {
            // Looks the button up by object name, so the names in the table must match those set
            // in the dialog.
            auto *b = d.findChild<TXPButton *>(button);
            QVERIFY(b && b->isEnabled());
            // The first round declines the question. The dialog must stay open with nothing sent,
            // and the second round then confirms with the same button.
            ModalSeam::queueResult(ModalResult::No);
            b->click();
            openAfterNo = d.isVisible() && f.changes().isEmpty();
            ModalSeam::queueResult(ModalResult::Yes);
            ModalSeam::queueResult(ModalResult::Ok);
            b->click();
        },
        series ? QList<int>{ModalResult::Yes} : QList<int>{});
    QVERIFY(openAfterNo);
    QCOMPARE(result, int(ModalResult::Ok));
    // Exactly one call is expected: the action neither saves the other fields nor falls back to
    // the operation of the other kind.
    QCOMPARE(f.changes(), QStringList{operation});
    QCOMPARE(f.server.requests(operation).value(0).parameter(QStringLiteral("DeploymentID")).text,
             QStringLiteral("41"));
    const auto shown = ModalSeam::shownDialogs();
    // Counted from the end because a series run shows one box more at the start. The last three
    // are the declined question, the confirmed question and the closing message.
    QCOMPARE(shown.at(shown.size() - 3).text, question);
    QCOMPARE(shown.at(shown.size() - 2).text, question);
    QCOMPARE(shown.last().text, doneText);
    QVERIFY(dialog.SentChanges());
    QVERIFY(f.failures.isEmpty());
}

// Pausing sends its own call and closes the dialog, so the new name typed just before is not
// saved.
void TestDeployModify::pauseDropsOtherEdits()
{
    Fixture f;
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = deployment(QVDeploymentStatus::QVDS_SENDING);
    run(dialog, [](TfrmDeployMod &d) {
        // The three controls disabled while sending, matching the "sending" row of the enabling
        // table.
        QVERIFY(!d.cbSchedule()->isEnabled());
        QVERIFY(!d.cbDeliveryContext()->isEnabled());
        QVERIFY(!d.slHealth()->isEnabled());
        d.txtName()->setText(QStringLiteral("Renamed"));
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        d.btnPause()->click();
    });
    QCOMPARE(f.changes(), QStringList{QStringLiteral("PauseDeployment")});
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::failedCallStopsTheRestAndCounts()
{
    Fixture f;
    // Replaces the empty answer from Fixture. SetDeploymentNotify is the fifth of seven calls, so
    // there are calls both before and after the failure.
    f.server.on(QStringLiteral("SetDeploymentNotify")).fault(QStringLiteral("Deployment is locked"), 15);
    TfrmDeployMod dialog(nullptr);
    dialog.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    bool stayedOpen = false;
    const int result = run(dialog, [&](TfrmDeployMod &d) {
        d.XPButton1()->click();
        // Read between the two clicks: the failed Done must leave the dialog open, and it is the
        // second button that closes it.
        stayedOpen = d.isVisible();
        d.XPButton2()->click();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(result, int(ModalResult::Cancel));
    // The failing call counts as sent, which makes five. The throttle and schedule calls after it
    // must not go out.
    QCOMPARE(f.changes(), allChanges.mid(0, 5));
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("Deployment is locked")));
    // The first calls took effect: the caller must show the server's state again.
    QVERIFY(dialog.SentChanges());
}

void TestDeployModify::escapeAsksOnlyWithUnsavedEdits()
{
    Fixture f;
    TfrmDeployMod untouched(nullptr);
    untouched.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    QCOMPARE(run(untouched, [](TfrmDeployMod &d) { QTest::keyClick(&d, Qt::Key_Escape); }),
             int(ModalResult::Cancel));
    // The dialog itself is the one entry. A question on Escape would have made it two.
    QCOMPARE(ModalSeam::shownCount(), 1);

    TfrmDeployMod edited(nullptr);
    edited.Deployment = deployment(QVDeploymentStatus::QVDS_SCHEDULED);
    bool keptAfterNo = false;
    const int result = run(edited, [&](TfrmDeployMod &d) {
        // Setting the text is enough to count as an unsaved edit, so Escape now asks. No keeps the
        // dialog open, and Yes discards the edit and closes with Cancel.
        d.txtName()->setText(QStringLiteral("Half typed"));
        ModalSeam::queueResult(ModalResult::No);
        QTest::keyClick(&d, Qt::Key_Escape);
        keptAfterNo = d.isVisible();
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    QVERIFY(keptAfterNo);
    QCOMPARE(result, int(ModalResult::Cancel));
    QVERIFY(f.changes().isEmpty());
    QVERIFY(f.failures.isEmpty());
}

void TestDeployModify::entryPointTellsWhenToRefresh()
{
    Fixture f;
    f.server.on(QStringLiteral("GetDeployment"))
        .respondWith(S::GetDeploymentResponse{deployment(QVDeploymentStatus::QVDS_SCHEDULED)});
    // The dialog is created inside modifyDeployment(), so the action gets at it through its
    // argument. The cast relies on that function showing a TfrmDeployMod first.
    const auto cancel = [](QDialog *shown) { static_cast<TfrmDeployMod *>(shown)->XPButton2()->click(); };

    // Looked at and cancelled: nothing to show again.
    ModalSeam::queueAction(cancel);
    QVERIFY(!modifyDeployment(nullptr, 41));
    QCOMPARE(f.server.requests(QStringLiteral("GetDeployment"))
                 .value(0)
                 .parameter(QStringLiteral("DeploymentID"))
                 .text,
             QStringLiteral("41"));

    // A change that failed part-way and then a cancel: the first calls took effect, so the list must
    // be read again.
    f.server.on(QStringLiteral("SetDeploymentSuppression")).fault(QStringLiteral("Deployment is locked"), 15);
    ModalSeam::queueAction([](QDialog *shown) {
        auto *d = static_cast<TfrmDeployMod *>(shown);
        // Suppression is the fourth call, so three have succeeded when this click fails. The click
        // after it cancels, and the function must still return true.
        d->XPButton1()->click();
        d->XPButton2()->click();
    });
    QVERIFY(modifyDeployment(nullptr, 41));
    QCOMPARE(f.failures.size(), 1);

    // The deployment cannot be read: no dialog, and the failure reaches the caller.
    f.server.on(QStringLiteral("GetDeployment")).fault(QStringLiteral("No such deployment"), 12);
    // Earlier parts of this test have shown dialogs already, so the check compares with the count
    // at this point rather than with zero.
    const qsizetype shownBefore = ModalSeam::shownCount();
    QVERIFY_THROWS_EXCEPTION(std::exception, modifyDeployment(nullptr, 99));
    QCOMPARE(ModalSeam::shownCount(), shownBefore);
}

// The class is declared in a .cpp file, so the moc output has to be included after it; without
// that, the code for Q_OBJECT would be missing at link time.
QTEST_MAIN(TestDeployModify)
#include "tst_deploymodify.moc"
