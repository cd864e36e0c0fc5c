// Page 3 of the send wizard against the test server: the health display, the checks before a send,
// the ordered calls that configure and finalize the deployment, and the count that never blocks.

#include "server/WsFixture.h"

#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"
#include "sending/dialogs/RecurDeployment.h"
#include "sending/wizard/frmSendMsg3.h"
#include "shell/AppEnd.h"
#include "support/AppFailures.h"
#include "support/WebEngineTestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using S = QVSendMessageSoap;
using L = QVListManagerSoap;

namespace {

// Entry i stands for health i - HealthOffset. The tests pin the offset at 20: slider position 50
// is threshold 30, 15 is -5 and 14 is -6.
ArrayOfHealthCount counts(const QList<qint32> &values)
{
    ArrayOfHealthCount result;
    for (int i = 0; i < values.size(); ++i)
        result.append(std::make_shared<HealthCount>(HealthCount{i - HealthOffset, values.at(i)}));
    return result;
}

// 51 counts falling from 1000 by 10 per position.
ArrayOfHealthCount fullCounts(qint32 top = 1000)
{
    // With the default top, position 0 holds 1000, position 15 holds 850 and position 50 holds
    // 500. These are the figures the tests below expect, so changing the step of 10 changes their
    // expected values too.
    QList<qint32> values;
    for (int i = 0; i < HealthPositions; ++i)
        values.append(top - 10 * i);
    return counts(values);
}

// byDefault marks the events the page is expected to select by itself during preparation.
std::shared_ptr<QVEventNotify> event(qint32 id, const QString &name, bool byDefault)
{
    auto e = std::make_shared<QVEventNotify>();
    e->EventID = id;
    e->EventName = name;
    e->Default = byDefault;
    return e;
}

// A prepared page 3 for deployment 55 with two recipient lists, every call of a send scripted.
struct Page3Fixture : WsFixture
{
    // Texts gathered by collectAppFailures(). Tests check this list after a send, because an error
    // raised inside a click handler does not fail the test by itself.
    QStringList failures;
    // Texts that would otherwise go to the message form. They bypass ModalSeam, so they do not
    // count among its shown dialogs.
    QStringList notices;
    std::unique_ptr<TfrmSendMsg3> page;

    // The handlers, session and server answers must all be in place before Prepare(), which
    // already calls the server. The constructor returns once the first count is in, so a test can
    // read the figures at once. With listMode true the notifications start switched off; with
    // false they start switched on.
    explicit Page3Fixture(bool listMode = true)
    {
        // Clears what an earlier test left behind, so that shownCount() and shownDialogs().first()
        // refer to this test alone.
        ModalSeam::reset();
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { notices.append(text); });
        QVSession &s = Session();
        CreateListManagerService();
        s.DeploymentID = 55;
        s.RecipientListIDs = {1, 2};
        s.CurrentUser.UserInfo = std::make_shared<QVUser>();
        // Differs on purpose from the address in the GetDeploymentNotify answer, so a test can
        // tell which of the two the page took.
        s.CurrentUser.UserInfo->Email = QStringLiteral("alice@example.com");
        server.on(QStringLiteral("GetDeploymentNotify"))
            .respondWith(S::GetDeploymentNotifyResponse{{event(3, QStringLiteral("Open"), true),
                                                         event(4, QStringLiteral("Click"), false),
                                                         event(5, QStringLiteral("Bounce"), true)},
                                                        false,
                                                        QStringLiteral("owner@example.com")});
        server.on(QStringLiteral("PreviewDeploymentTotal"))
            .respondWith(S::PreviewDeploymentTotalResponse{fullCounts()});
        auto list = std::make_shared<QVList>();
        // The same answer serves both recipient lists, so the list total is 2 * 600 = 1200. That
        // is more than the 1000 recipients counted, which makes the list total decide the
        // suppressed figure.
        list->RecordCount = 600;
        server.on(QStringLiteral("GetListInfo")).respondWith(L::GetListInfoResponse{list});
        // An empty answer is enough for these calls, since the tests look at what was sent. A test
        // that needs another outcome scripts the operation again with its own on().
        for (const char *operation : {"SetDeploymentSmartlistRefresh", "SetDeploymentSuppression",
                                      "SetDeploymentSchedule", "SetDeploymentThrottle", "SetDeploymentNotify",
                                      "FinalizeDeployment", "FinalizeRecurringDeployment"})
            server.on(QString::fromLatin1(operation)).respond({});
        page = std::make_unique<TfrmSendMsg3>();
        page->resize(900, 700);
        page->show();
        page->Prepare(55, listMode);
        waitForCount();
    }
    ~Page3Fixture()
    {
        // The page goes first, while the server and both handlers still exist. The handlers must
        // then be removed, because they refer to members of this fixture and would outlive it.
        page.reset();
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
    }

    // Runs the event loop until no count is under way. One countArrived signal may not be enough
    // when several counts were started, hence the loop. A timeout of 10 seconds records a failure
    // but leaves only this helper, so the calling test goes on.
    void waitForCount()
    {
        if (page->countPending()) {
            // Created before any event is processed, so a signal that arrives after the check
            // above cannot be missed.
            QSignalSpy arrived(page.get(), &TfrmSendMsg3::countArrived);
            while (page->countPending())
                QVERIFY(arrived.wait(10000));
        }
    }

    // Send with the confirmation answered Yes.
    void send()
    {
        // The answer must be queued before the click, because the confirmation opens and closes
        // inside it. The tests read the server's requests straight after send(), so the whole send
        // has to be finished when the click returns.
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::mouseClick(page->btnNext1(), Qt::LeftButton);
    }

    // The operations of a send in the order they reached the server. The Finalize prefix covers
    // both the single and the recurring form.
    QStringList sendCalls() const
    {
        QStringList calls;
        for (const RecordedRequest &request : server.requests()) {
            if (request.operation.startsWith(QStringLiteral("SetDeployment")) ||
                request.operation.startsWith(QStringLiteral("Finalize")))
                calls.append(request.operation);
        }
        // This call also starts with SetDeployment, but it comes from the preparation and from
        // clicking its box, not from the send. Left in, it would make the list non-empty even when
        // a check stopped the send.
        calls.removeAll(QStringLiteral("SetDeploymentSmartlistRefresh"));
        return calls;
    }
    // Reads the latest request of the operation, so an earlier call with another value does not
    // get in the way.
    QString parameter(const QString &operation, const QString &name) const
    {
        const QList<RecordedRequest> found = server.requests(operation);
        // The marker keeps a call that was never made apart from one that was made with an empty
        // parameter; sendNowInOrder() relies on this for NotifyEvents.
        return found.isEmpty() ? QStringLiteral("<none>") : found.last().parameter(name).text;
    }
};

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

// Qt Test runs the private slots in turn and feeds each one from the slot of the same name ending
// in _data, if there is one. The class has no members: a test that needs the page builds its own
// Page3Fixture. As the class is declared in a .cpp file, the .moc include at the end is required.
class TestSendWizardPage3 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bars and figures come only from the entries the server returned: a position without an
    // entry counts nothing and paints nothing.
    void healthDisplayReadsOnlyReturnedEntries_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("position");
        QTest::addColumn<qint64>("messages");
        QTest::addColumn<qint64>("suppressed");
        // Position 15 counts 1000 - 15 * 10 = 850 messages, and the remaining 150 are suppressed.
        QTest::newRow("full, at -5") << 51 << 15 << qint64(850) << qint64(150);
        QTest::newRow("full, at 30") << 51 << 50 << qint64(500) << qint64(500);
        QTest::newRow("short, inside") << 10 << 5 << qint64(950) << qint64(50);
        // Ten entries cover positions 0 to 9. Position 15 has none, so no message goes out and the
        // whole total of 1000 counts as suppressed.
        QTest::newRow("short, past the end") << 10 << 15 << qint64(0) << qint64(1000);
        QTest::newRow("none") << 0 << 15 << qint64(0) << qint64(0);
    }
    void healthDisplayReadsOnlyReturnedEntries()
    {
        QFETCH(int, entries);
        QFETCH(int, position);
        QFETCH(qint64, messages);
        QFETCH(qint64, suppressed);
        const ArrayOfHealthCount totals = fullCounts().mid(0, entries);
        // Position 0 has the lowest threshold and so the highest count, which serves as the total
        // number of recipients. With no entries it has to be 0.
        const qint32 total = healthCountAt(totals, 0);
        // The list total is passed as 0, so the suppressed figure here is simply the total less
        // the messages.
        const HealthFigures figures = healthFigures(totals, total, 0, position);
        QCOMPARE(figures.recipients, qint64(total));
        QCOMPARE(figures.messages, messages);
        QCOMPARE(figures.suppressed, suppressed);

        const QImage image = paintHealthImage(totals, total, position);
        const QColor background(0xF0, 0xF2, 0xF4);
        for (int i = 0; i < HealthPositions; ++i) {
            // Each position takes three pixels across, so the bar of position 15 starts at x = 45.
            // Row 84 is low in the image, where even the shortest bar of this data, half the
            // total, is painted.
            const QColor bottom = pixel(image, 3 * i, 84);
            if (i >= entries) {
                QCOMPARE(bottom, background);
                continue;
            }
            // Only the bar at the chosen position is highlighted: blue from position 15 (health
            // -5) upward, red below it. In the short row with position 5, the bar at x = 15 is
            // therefore red.
            const QColor expected = i != position    ? QColor(0x42, 0x54, 0x6E)
                                    : position >= 15 ? QColor(0, 0, 255)
                                                     : QColor(255, 0, 0);
            QCOMPARE(bottom, expected);
            // The third pixel column keeps its own colour even in the chosen bar, so the highlight
            // must not spread over the full width.
            QCOMPARE(pixel(image, 3 * i + 2, 84), QColor(0x6B, 0x89, 0xBC));
        }
    }

    // The list total weighs in when it is larger than the count; no total paints nothing.
    void healthFiguresTakeTheLargerSuppression()
    {
        const ArrayOfHealthCount totals = fullCounts();
        // At position 15 there are 850 messages. The count leaves 1000 - 850 = 150 suppressed and
        // the lists leave 1200 - 850 = 350, so 350 is expected.
        QCOMPARE(healthFigures(totals, 1000, 1200, 15).suppressed, qint64(350));
        // The entries are all present here and only the total is 0. The pixel checked below, x =
        // 45, is where the chosen bar of position 15 would otherwise be blue.
        const QImage empty = paintHealthImage(totals, 0, 15);
        QCOMPARE(pixel(empty, 45, 84), QColor(0xF0, 0xF2, 0xF4));
    }

    // Page 2's preparation and the first count: default actions taken, figures shown, the refresh
    // asked for whatever the box shows.
    void preparedAndCounted()
    {
        Page3Fixture f(false);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // Events 3 and 5 came marked as default and event 4 did not.
        QCOMPARE(f.page->SelectedEventIDs, (QList<qint32>{3, 5}));
        QCOMPARE(TfrmSendMsg3::SendNotifyEmail(), QStringLiteral("owner@example.com"));
        QVERIFY(f.page->chkActionNotify()->isChecked());
        QVERIFY(f.page->btnSelectActions()->isEnabled());
        // The slider has not been touched, so this also pins its starting position at 15. The
        // figures are compared through QLocale because the labels use the locale's digit grouping.
        QCOMPARE(f.page->lbltotal()->text(), QLocale().toString(850));
        QCOMPARE(f.page->lblrecip()->text(), QLocale().toString(1000));
        // The two lists hold 1200 together, more than the 1000 counted, so 350 is shown and not
        // 150.
        QCOMPARE(f.page->lblhealthSupp()->text(), QLocale().toString(1200 - 850));
        QCOMPARE(
            f.parameter(QStringLiteral("SetDeploymentSmartlistRefresh"), QStringLiteral("RefreshSmartlists")),
            QStringLiteral("true"));

        // Position 50 is threshold 50 - 20 = 30 and counts 1000 - 500 = 500. The labels are read
        // without waiting, so they must follow from the counts already held.
        f.page->slHealth()->setValue(50);
        QCOMPARE(f.page->lblthresh()->text(), QStringLiteral("30 or higher"));
        QCOMPARE(f.page->lbltotal()->text(), QLocale().toString(500));
        // Dragging over the histogram moves the slider.
        QTest::mousePress(f.page->imgHealth(), Qt::LeftButton, {}, QPoint(30, 40));
        // With three pixels for each position, x = 30 falls on position 30 / 3 = 10.
        QCOMPARE(f.page->slHealth()->value(), 10);
        QTest::mouseRelease(f.page->imgHealth(), Qt::LeftButton, {}, QPoint(30, 40));
        QVERIFY(!f.page->HealthDragging);
    }

    // Send now: the calls in their order, with the threshold, throttle and notifications chosen.
    void sendNowInOrder()
    {
        Page3Fixture f;
        f.page->slHealth()->setValue(50);
        f.page->cbthrottle()->click();
        f.page->edThrottle()->setText(QStringLiteral("2500"));
        f.send();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(
            f.sendCalls(),
            (QStringList{QStringLiteral("SetDeploymentSuppression"), QStringLiteral("SetDeploymentThrottle"),
                         QStringLiteral("SetDeploymentNotify"), QStringLiteral("FinalizeDeployment")}));
        // The server gets the health value, 30, and not the slider position, 50.
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentSuppression"), QStringLiteral("HealthThreshold")),
                 QStringLiteral("30"));
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentThrottle"), QStringLiteral("Choke")),
                 QStringLiteral("2500"));
        // The test enters no interval, so 60 is what the page sends on its own.
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentThrottle"), QStringLiteral("ChokeInterval")),
                 QStringLiteral("60"));
        // Notifications off (list mode): the call still goes, with no actions.
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentNotify"), QStringLiteral("NotifyEvents")),
                 QString());
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentNotify"), QStringLiteral("NotifyComplete")),
                 QStringLiteral("false"));
        QCOMPARE(f.parameter(QStringLiteral("FinalizeDeployment"), QStringLiteral("SendNow")),
                 QStringLiteral("true"));
        QCOMPARE(f.notices, QStringList{QStringLiteral("Message Deployment Sent to Server")});
        // A successful send gives up the deployment, so a later send cannot act on it again.
        // Compare failedFinalizeCanBeRetried(), where a failure keeps the 55.
        QCOMPARE(Session().DeploymentID, 0);
        // The confirmation must name the messages left at the chosen threshold, 500 at position
        // 50, and not the 1000 recipients.
        const ModalSeam::ShownDialog confirm = ModalSeam::shownDialogs().first();
        QVERIFY2(confirm.text.contains(QStringLiteral("Send deployment of (500) messages?")),
                 qPrintable(confirm.text));
    }

    // Every check that fails stops the send before any call.
    void checksStopTheSend_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("schedule in the past") << "past"
                                              << "Please select a time in the future.";
        QTest::newRow("throttle with letters") << "letters"
                                               << "Please Enter an Integer Value";
        QTest::newRow("throttle with a fraction") << "fraction"
                                                  << "Please Enter an Integer Value";
        QTest::newRow("recurrence ending before the start")
            << "recurrence"
            << "The recuring ending date/time must be after the scheduled starting date/time";
    }
    void checksStopTheSend()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Page3Fixture f;
        const QDateTime later = QDateTime::currentDateTime().addDays(3);
        if (setup == QLatin1String("past") || setup == QLatin1String("recurrence")) {
            f.page->cbSchedule()->click();
            // Today at 0:00 can never lie in the future, whatever time the test runs.
            f.page->dpicker()->SetDate(setup == QLatin1String("past") ? QDate::currentDate() : later.date());
            f.page->tpicker()->SetTime(setup == QLatin1String("past") ? QTime(0, 0) : later.time());
        }
        if (setup == QLatin1String("recurrence")) {
            f.page->RecurrenceSchedule = std::make_shared<QVDeploymentSchedule>();
            // One minute before the start. That is enough even if the time picker were to keep
            // whole minutes only: a start of 10:00:59 would become 10:00:00, and the end is
            // 9:59:59.
            f.page->RecurrenceSchedule->EndDate = later.addSecs(-60);
        }
        if (setup == QLatin1String("letters") || setup == QLatin1String("fraction")) {
            f.page->cbthrottle()->click();
            f.page->edThrottle()->setText(setup == QLatin1String("letters") ? QStringLiteral("25oo")
                                                                            : QStringLiteral("2500.5"));
        }
        // Answers the message of the failed check. send() is not used here because it would queue
        // a Yes for a confirmation that must not appear.
        ModalSeam::queueResult(ModalResult::Ok);
        QTest::mouseClick(f.page->btnNext1(), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // Exactly one dialog means that the check spoke once and that the confirmation was never
        // reached.
        QCOMPARE(ModalSeam::shownCount(), 1);
        QVERIFY2(ModalSeam::lastShown().text.contains(message), qPrintable(ModalSeam::lastShown().text));
        QVERIFY(f.sendCalls().isEmpty());
        QCOMPARE(Session().DeploymentID, 55);
        // A refused throttle is not left in the box: the page puts 1000000 in its place.
        if (setup == QLatin1String("letters") || setup == QLatin1String("fraction"))
            QCOMPARE(f.page->edThrottle()->text(), QStringLiteral("1000000"));
    }

    // Below -5 the warning asks: No puts the slider back at -5 and sends nothing; Yes sends -6.
    void healthBelowWarning()
    {
        Page3Fixture f;
        // Position 14 is health -6, the first value below the limit of -5 at position 15.
        f.page->slHealth()->setValue(14);
        ModalSeam::queueResult(ModalResult::No);
        QTest::mouseClick(f.page->btnNext1(), Qt::LeftButton);
        QCOMPARE(f.page->slHealth()->value(), 15);
        QVERIFY(f.sendCalls().isEmpty());

        // The No above moved the slider to 15, so it has to be lowered again for the warning to
        // return.
        f.page->slHealth()->setValue(14);
        // This Yes is for the warning. send() queues a second one behind it for the confirmation,
        // and the answers are used in that order.
        ModalSeam::queueResult(ModalResult::Yes);
        f.send();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentSuppression"), QStringLiteral("HealthThreshold")),
                 QStringLiteral("-6"));
    }

    // The notify address must be an e-mail address; a refused one leaves the address as it was.
    void notifyAddressIsChecked()
    {
        Page3Fixture f(false);
        // Queues the filling in of the next dialog, so it must be called before the click that
        // opens it. The text is captured by value because the action runs after this lambda has
        // returned.
        const auto enter = [](const QString &text) {
            ModalSeam::queueAction([text](QDialog *d) {
                auto *prompt = qobject_cast<TfrmNewCreativeCat *>(d);
                QVERIFY2(prompt, d->metaObject()->className());
                QCOMPARE(prompt->windowTitle(), QStringLiteral("Set Notify Email"));
                prompt->edname()->setText(text);
                QTest::mouseClick(prompt->btnCreate(), Qt::LeftButton);
            });
        };
        enter(QStringLiteral("not an address"));
        // Queued after the prompt's action, because the refusal message appears only once the
        // address has been entered. The valid address below needs no such answer.
        ModalSeam::queueResult(ModalResult::Ok);
        QTest::mouseClick(f.page->btnSetEmail(), Qt::LeftButton);
        QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("Enter a valid email address")),
                 qPrintable(ModalSeam::lastShown().text));
        QCOMPARE(TfrmSendMsg3::SendNotifyEmail(), QStringLiteral("owner@example.com"));

        enter(QStringLiteral("ops@example.org"));
        QTest::mouseClick(f.page->btnSetEmail(), Qt::LeftButton);
        QCOMPARE(TfrmSendMsg3::SendNotifyEmail(), QStringLiteral("ops@example.org"));
        f.page->chkNotifyComplete()->click();
        f.send();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentNotify"), QStringLiteral("NotifyEmail")),
                 QStringLiteral("ops@example.org"));
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentNotify"), QStringLiteral("NotifyComplete")),
                 QStringLiteral("true"));
        // The parameter holds the two default events 3 and 5; their texts simply run together when
        // read as one, so this is not an event 35.
        QCOMPARE(f.parameter(QStringLiteral("SetDeploymentNotify"), QStringLiteral("NotifyEvents")),
                 QStringLiteral("35"));
    }

    // A weekly recurrence made in its dialog is scheduled and finalized as recurring; unchecking the
    // schedule drops it, and a plain scheduled send then goes once.
    void recurrenceAndSchedule()
    {
        Page3Fixture f;
        const QDateTime start(QDate::currentDate().addDays(2), QTime(9, 30));
        // Four weeks after the start, which leaves room for the weekly schedule and keeps the end
        // clear of the check that it must follow the start.
        const QDateTime end = start.addDays(28);
        f.page->cbSchedule()->click();
        f.page->dpicker()->SetDate(start.date());
        f.page->tpicker()->SetTime(start.time());
        ModalSeam::queueAction([end](QDialog *d) {
            auto *dialog = qobject_cast<TRecurDeployment *>(d);
            QVERIFY2(dialog, d->metaObject()->className());
            dialog->cbRecur()->click();
            dialog->chkWeekly()->setChecked(true);
            dialog->dtEnd()->SetDate(end.date());
            dialog->timeEnd()->SetTime(end.time());
            QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        });
        QTest::mouseClick(f.page->btnRecur(), Qt::LeftButton);
        QVERIFY(f.page->RecurrenceSchedule);
        QCOMPARE(f.page->RecurrenceSchedule->Frequency, QVRecurringScheduleType::QVRST_WEEKLY);

        // Unchecked and checked again: the recurrence is gone.
        f.page->cbSchedule()->click();
        // Unchecking must drop the recurrence at once. If it survived, checking the box again
        // would bring it back unseen and the send would be finalized as recurring.
        QVERIFY(!f.page->RecurrenceSchedule);
        f.page->cbSchedule()->click();
        QVERIFY(f.page->txtRecur()->toPlainText().startsWith(QStringLiteral("Run Once")));
        f.send();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // The throttle box was not checked, so no SetDeploymentThrottle appears. The schedule
        // takes its place between the suppression and the notifications.
        QCOMPARE(
            f.sendCalls(),
            (QStringList{QStringLiteral("SetDeploymentSuppression"), QStringLiteral("SetDeploymentSchedule"),
                         QStringLiteral("SetDeploymentNotify"), QStringLiteral("FinalizeDeployment")}));
        QCOMPARE(f.parameter(QStringLiteral("FinalizeDeployment"), QStringLiteral("SendNow")),
                 QStringLiteral("false"));

        // With a recurrence the deployment is finalized as recurring.
        f.server.clearRequests();
        // The first send set the deployment to 0, so the second needs one put back by hand.
        Session().DeploymentID = 55;
        ModalSeam::queueAction([end](QDialog *d) {
            auto *dialog = qobject_cast<TRecurDeployment *>(d);
            QVERIFY2(dialog, d->metaObject()->className());
            dialog->cbRecur()->click();
            dialog->chkMonthly()->setChecked(true);
            dialog->dtEnd()->SetDate(end.date());
            dialog->timeEnd()->SetTime(end.time());
            QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        });
        QTest::mouseClick(f.page->btnRecur(), Qt::LeftButton);
        f.send();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.sendCalls().last(), QStringLiteral("FinalizeRecurringDeployment"));
        QCOMPARE(f.parameter(QStringLiteral("FinalizeRecurringDeployment"), QStringLiteral("Frequency")),
                 QStringLiteral("QVRST_MONTHLY"));
        // A successful recurring send clears the recurrence as well, so it cannot carry over to
        // the next deployment.
        QVERIFY(!f.page->RecurrenceSchedule);
    }

    // A refused finalize leaves the deployment as it was: the page stays and the next Send acts on
    // the same deployment.
    void failedFinalizeCanBeRetried()
    {
        Page3Fixture f;
        // Replaces the fixture's plain answer for this operation: the first finalize gets the
        // fault and the next one succeeds.
        f.server.on(QStringLiteral("FinalizeDeployment"))
            .fault(QStringLiteral("Mailer busy"), 15)
            .then()
            .respond({});
        f.send();
        QCOMPARE(f.failures.size(), 1);
        QVERIFY(f.failures.at(0).contains(QStringLiteral("Mailer busy")));
        // The notice of success must not appear when the last call fails, although the calls
        // before it went through.
        QVERIFY(f.notices.isEmpty());
        QCOMPARE(Session().DeploymentID, 55);

        f.send();
        // Still one, the failure of the first attempt; the second attempt added none.
        QCOMPARE(f.failures.size(), 1);
        const QList<RecordedRequest> finalizes = f.server.requests(QStringLiteral("FinalizeDeployment"));
        QCOMPARE(finalizes.size(), 2);
        QCOMPARE(finalizes.at(1).parameter(QStringLiteral("DeploymentID")).text, QStringLiteral("55"));
        QCOMPARE(f.notices, QStringList{QStringLiteral("Message Deployment Sent to Server")});
        QCOMPARE(Session().DeploymentID, 0);
    }

    // The count runs beside the window; when two are on their way, the later request's answer is the
    // one shown, even when the earlier one arrives last.
    void latestCountWins()
    {
        Page3Fixture f;
        // The first request gets the low counts after 400 ms and the second gets the high ones at
        // once, so the answers arrive in the opposite order to the requests.
        f.server.on(QStringLiteral("PreviewDeploymentTotal"))
            .respondWith(S::PreviewDeploymentTotalResponse{fullCounts(400)})
            .delay(400)
            .then()
            .respondWith(S::PreviewDeploymentTotalResponse{fullCounts(2000)});
        // The fixture's own first count is already recorded. Without this, the wait for one
        // request below would be met at once and prove nothing.
        f.server.clearRequests();
        f.page->Recount();
        QVERIFY(f.page->countPending()); // the window was not held up
        // The first request has reached the server (and taken the slow answer) before the second goes.
        QVERIFY(f.server.waitForRequests(1, 5000, QStringLiteral("PreviewDeploymentTotal")));
        f.page->Recount();
        f.waitForCount();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(Session().PreviewTotal, 2000);
        // At the starting position 15 the later answer gives 2000 - 150 = 1850. The outdated one
        // would have shown 400 - 150 = 250.
        QCOMPARE(f.page->lbltotal()->text(), QLocale().toString(2000 - 150));
    }

    // "Refresh Smartlists Now" asks first; on Yes the recipient lists and then the suppression lists
    // are refreshed and counted again. The box sends its own state when clicked.
    void refreshSmartlists()
    {
        Page3Fixture f;
        f.server.on(QStringLiteral("RefreshSmartLists")).respond({});
        // The recipient lists to refresh are set here and the suppression list just below; their
        // IDs differ, so the request shows both which lists were taken and in what order.
        Session().SelectedLists = {{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}};
        Session().SuppressionListIDs = {9};
        ModalSeam::queueResult(ModalResult::No);
        QTest::mouseClick(f.page->XPButton4(), Qt::LeftButton);
        QCOMPARE(f.server.requestCount(QStringLiteral("RefreshSmartLists")), 0);

        // Scripted before the Yes, so a total of 3000 can only come from a new count made after
        // the refresh.
        f.server.on(QStringLiteral("PreviewDeploymentTotal"))
            .respondWith(S::PreviewDeploymentTotalResponse{fullCounts(3000)});
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::mouseClick(f.page->XPButton4(), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QVERIFY2(ModalSeam::lastShown().text.contains(
                     QStringLiteral("Would you like to Refresh your Smartlist(s) now?")),
                 qPrintable(ModalSeam::lastShown().text));
        const auto refresh = f.server.requests(QStringLiteral("RefreshSmartLists"))
                                 .first()
                                 .requestAs<L::RefreshSmartListsRequest>();
        // Recipient lists 1 and 2 come first and suppression list 9 after them, all in one
        // request.
        QCOMPARE(refresh.ListIDs, (ArrayOfInt{1, 2, 9}));
        // Read directly after the click without waitForCount(), so the new count has to be in
        // before the click returns.
        QCOMPARE(Session().PreviewTotal, 3000);
        QCOMPARE(f.page->lblrecip()->text(), QLocale().toString(3000));

        // The click turns the box off, so the latest request must say false. The true sent
        // earlier, during preparation, is not the one parameter() reads.
        f.page->ckRefreshSmartlist()->click();
        QCOMPARE(
            f.parameter(QStringLiteral("SetDeploymentSmartlistRefresh"), QStringLiteral("RefreshSmartlists")),
            QStringLiteral("false"));
    }

    // The help page opens only as a web address.
    void helpAddressMustBeWeb_data()
    {
        QTest::addColumn<QString>("supportUrl");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://help.example.com" << true;
        QTest::newRow("file") << "file:///etc" << false;
        // The closing slashes would turn the page name added behind them into a script comment, so
        // the whole address would still be a valid script. Only its scheme tells that it must not
        // be opened.
        QTest::newRow("script") << "javascript:alert(1)//" << false;
    }
    void helpAddressMustBeWeb()
    {
        QFETCH(QString, supportUrl);
        QFETCH(bool, opened);
        Page3Fixture f;
        Session().SkinInfo = std::make_shared<QVSkinInfo>();
        Session().SkinInfo->SupportURL = supportUrl;
        QStringList addresses;
        // Takes the place of the system's opener, so no browser starts and the address can be
        // examined.
        setAddressOpener([&addresses](const QUrl &url) {
            addresses.append(url.toString());
            return true;
        });
        QTest::mouseClick(f.page->XPButton2(), Qt::LeftButton);
        // Must come before the checks. A failing QCOMPARE returns from the test at once and would
        // leave an opener installed that refers to the local list.
        setAddressOpener(nullptr);
        QCOMPARE(addresses.size(), opened ? 1 : 0);
        if (opened)
            QVERIFY(addresses.first().startsWith(supportUrl + QStringLiteral("/index.htm#send_a_message")));
    }
};

QV_WEBENGINE_TEST_MAIN(TestSendWizardPage3)
#include "tst_sendwizard_page3.moc"
