// Message tracking along a user's path: the module opened from the navigation, one recipient's
// messages asked for by the field condition, the report page read, and one message's details opened.

#include "JourneyFixture.h"
#include "support/NamedControl.h"

#include "SandboxEvents.h"
#include "SandboxState.h"

#include "reports/ReportsModule.h"
#include "reports/tracking/TrackingPages.h"
#include "reports/tracking/frmMsgTracking.h"
#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

// Gives an empty string when the file cannot be opened, so a missing report page shows up later as
// no rows or a failed text check, not as an error here.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Clicks 6 pixels from the left edge at half height. QTest clicks the centre of a widget by
// default, and in a box wider than its label that point can miss the area that reacts to the
// mouse.
void clickCheck(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// One row of the results as the page shows it: the date and time, the creative, the address.
struct Row
{
    QString when;
    QString creative;
    QString email;
    // QCOMPARE needs this to compare whole rows.
    bool operator==(const Row &o) const
    {
        return when == o.when && creative == o.creative && email == o.email;
    }
};

QList<Row> pageRows(const QString &html)
{
    // Follows the page's markup to the letter, the CRLF between cells included, and skips the
    // second cell. If the markup changes, rows drop out and the size check in the test fails. The
    // captured text stays as escaped in the HTML.
    static const QRegularExpression row(QStringLiteral(
        "<td valign=\"top\" align=\"left\">([^<]*)<br><a href=\"view:[^\"]*\">([^<]*)</a></td>\\r\\n"
        "<td valign=\"top\" align=\"left\">[^<]*</td>\\r\\n"
        "<td valign=\"top\" align=\"left\"><a href=\"mailto:[^\"]*\">([^<]*)</a>"));
    QList<Row> rows;
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        rows.append({m.captured(1), m.captured(2), m.captured(3)});
    }
    return rows;
}

} // namespace

class TestJourneyTracking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRecipientsMessagesAndTheirDetails();
};

void TestJourneyTracking::oneRecipientsMessagesAndTheirDetails()
{
    JourneyFixture f;
    registerReportsModules();
    QVERIFY(f.logInAsDemo());

    // The recipient with the most messages, and what the sandbox logged for each of them.
    struct Expected
    {
        QString email;
        QList<Row> rows;
        QHash<QString, int> eventsByMessageId;
    };
    // The result holds only copies, so nothing in it points into the sandbox's state once the call
    // returns.
    const Expected expected = f.sandboxState([](SandboxState &state) {
        const SandboxEventStore &store = reportEvents(state);
        QHash<qint32, int> counts;
        for (const SandboxMessage &m : store.messages())
            ++counts[m.recipientId];
        qint32 best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // A hash has no fixed order, so a tie goes to the lowest id to keep the choice
            // repeatable: with 3 messages each for ids 4 and 7, 4 wins whichever comes first. Zero
            // stands for "none chosen yet".
            if (!best || it.value() > counts.value(best) ||
                (it.value() == counts.value(best) && it.key() < best))
                best = it.key();
        }
        Expected e;
        e.email = store.recipient(best)->email;
        QList<std::pair<QDateTime, Row>> rows;
        for (const SandboxMessage &m : store.messages()) {
            if (m.recipientId != best)
                continue;
            QString creative;
            for (const auto &c : state.queryCreatives) {
                if (c->ID == m.creativeId)
                    creative = c->Name;
            }
            const QDateTime at = m.latest({ReportAction::Submitted});
            // The time itself is kept beside its formatted text, so that sorting goes by time and
            // not by characters.
            rows.append({at, Row{trackingDateTime(at), creative, e.email}});
            e.eventsByMessageId.insert(m.messageId, int(m.events.size()));
        }
        // Newest first. Messages with equal times keep the store's order, which matters because
        // the rows are later compared one by one by position.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &r : rows)
            e.rows.append(r.second);
        return e;
    });
    // With fewer than two rows the comparison would say nothing about their order.
    QVERIFY(expected.rows.size() >= 2);

    QVERIFY(f.openModule(10));
    auto *form = qobject_cast<TfrmMsgTracking *>(JourneyFixture::moduleWindow(10));
    QVERIFY(form);
    f.window->activateWindow();
    // Keyboard focus, set on the combo boxes below, takes effect only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    clickCheck(namedControl<QCheckBox>(form, "cbSelAllCreatives"));
    clickCheck(namedControl<QCheckBox>(form, "cbSelAllUsers"));
    auto *actions = namedControl<QTreeWidget>(form, "lvActions");
    QTreeWidgetItem *submitted = nullptr;
    for (int i = 0; i < actions->topLevelItemCount(); ++i) {
        // Found by its text, so the entry's position in the list does not matter.
        if (actions->topLevelItem(i)->text(1) == QLatin1String("Message Submitted"))
            submitted = actions->topLevelItem(i);
    }
    QVERIFY(submitted);
    // The item's rectangle is relative to the viewport; for a row scrolled out of view the click
    // would land outside it.
    actions->scrollToItem(submitted);
    QTest::mouseClick(actions->viewport(), Qt::LeftButton, {}, actions->visualItemRect(submitted).center());

    // The whole history lies in the last 60 days.
    QTest::mouseClick(namedControl<QRadioButton>(form, "rbUserDefined"), Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(form->dFrom()->isVisible());
    // Seventy days back leaves ten to spare.
    form->dFrom()->SetDateTime(QDateTime::currentDateTime().addDays(-70));
    form->dTo()->SetDateTime(QDateTime::currentDateTime());

    auto *fields = namedControl<QComboBox>(form, "cbFieldsWhere");
    fields->setFocus();
    QTest::keyClicks(fields, QStringLiteral("Email"));
    QCOMPARE(fields->currentText(), QStringLiteral("Email"));
    auto *op = namedControl<QComboBox>(form, "cbFieldsContains");
    op->setFocus();
    // The beginning is enough to select an entry: "equal" gives "equal to".
    QTest::keyClicks(op, QStringLiteral("equal"));
    QCOMPARE(op->currentText(), QStringLiteral("equal to"));
    QTest::keyClicks(namedControl<QLineEdit>(form, "edFieldsInput"), expected.email);

    // The queued actions fill these by reference while the dialogs are open, so the checks on them
    // come after the wait below.
    QList<Row> shown;
    QString title, details, detailsTitle;
    // Queued before the click that opens the report. A failed QVERIFY in here leaves only the
    // lambda, not the test method.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *viewer = qobject_cast<TfrmReport *>(dialog);
        QVERIFY(viewer);
        title = viewer->lblTitle()->text();
        QVERIFY(QTest::qWaitFor([&] { return viewer->documentLoaded(); }, 20000));
        shown = pageRows(readFile(TfrmReport::tempFolder() + QStringLiteral("mtreport.htm")));
        // Queued before the link is followed, so the answer is ready when the second dialog opens.
        // A dialog of another type is accepted too, but leaves the title empty, and the wait below
        // then fails.
        ModalSeam::queueAction([&](QDialog *nested) {
            auto *detailsViewer = qobject_cast<TfrmReport *>(nested);
            detailsTitle = detailsViewer ? detailsViewer->lblTitle()->text() : QString();
            details = readFile(TfrmReport::tempFolder() + QStringLiteral("details.htm"));
            nested->accept();
        });
        viewer->page()->navigationRequested(QUrl(QStringLiteral("details:0")),
                                            QWebEnginePage::NavigationTypeLinkClicked, true);
        QTRY_VERIFY_WITH_TIMEOUT(!detailsTitle.isEmpty(), 20000);
        QTest::mouseClick(viewer->btndone(), Qt::LeftButton);
    });
    QTest::mouseClick(namedControl<TXPButton>(form, "btndone"), Qt::LeftButton);
    // The title alone would not do, as it is set before the page has loaded; no queued answer may
    // be left either.
    QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty() && ModalSeam::pendingAnswers() == 0, 30000);

    QCOMPARE(title, QStringLiteral("Message Tracking Report"));
    // Must come before the loop, which indexes both lists by the same number.
    QCOMPARE(shown.size(), expected.rows.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i], expected.rows[i]);

    // The first row's details: its address and every action its message logged.
    QCOMPARE(detailsTitle, QStringLiteral("Message Details"));
    QVERIFY(details.contains(QStringLiteral("&lt;") + expected.email + QStringLiteral("&gt;")));
    // With no record at all the id stays empty, and the lookup that follows fails instead of a
    // null pointer being read.
    const QString messageId =
        Session().DetailRecords.value(0) ? Session().DetailRecords[0]->MessageID : QString();
    QVERIFY(expected.eventsByMessageId.contains(messageId));
    QVERIFY(details.contains(messageId));
    // Counting starts at this heading, so table rows further up the page are left out.
    const qsizetype logStart = details.indexOf(QLatin1String("Message Event Log"));
    QVERIFY(logStart > 0);
    const QString log = details.mid(logStart);
    // Log rows come in two background colours, so the counts are added: 3 of one and 2 of the
    // other match a message with 5 events.
    QCOMPARE(log.count(QLatin1String("<tr><td bgcolor=\"#EDEDED\">")) +
                 log.count(QLatin1String("<tr><td bgcolor=\"F5F5F5\">")),
             expected.eventsByMessageId[messageId]);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyTracking)
#include "tst_journey_tracking.moc"
