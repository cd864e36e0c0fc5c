/*
 * Drives the message tracking form and its report viewer by mouse clicks and link requests against
 * a sandbox server started for the run. The server, a temporary data directory and one log-in
 * token are kept throughout, while the session and the lists of recorded messages and opened
 * addresses start afresh before each test. A test clicks in the form, then checks the session's
 * selection lists, the HTML files in the temporary folder or the viewer itself. Modal dialogs go
 * through ModalSeam, so an action is queued before the click or link that opens its dialog.
 */
#include "reports/tracking/frmMsgTracking.h"
#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "SandboxEvents.h"
#include "SandboxState.h"

#include "shell/AppEnd.h"

#include "platform/SystemFolders.h"
#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"
#include "support/WebEngineTestMain.h"

#include "foundation/ProfDateTimePicker.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

const QString Password = QStringLiteral("Demo-pass1");

// A file that cannot be opened reads as an empty string, so a missing page shows up as a failed
// text check in the caller.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Compares the text of column 1 exactly and returns the first match, or null when no top-level row
// has it.
QTreeWidgetItem *rowWithText(QTreeWidget *list, const QString &text)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(1) == text)
            return list->topLevelItem(i);
    }
    return nullptr;
}

void clickItem(QTreeWidget *view, QTreeWidgetItem *item, int column = 0)
{
    // visualItemRect gives viewport coordinates, so a row outside the view has to be scrolled in
    // first or the click would miss it.
    view->scrollToItem(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualItemRect(item).center() + QPoint(column ? view->columnWidth(0) : 0, 0));
}

// A click on the box of a check box, where a user ticks it.
void clickCheck(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The text the viewer's browser shows.
QString shownText(TfrmReport *viewer)
{
    QString text;
    bool done = false;
    // The text comes through a callback once the browser has produced it, so the event loop must
    // run until then, for ten seconds at most.
    viewer->page()->toPlainText([&](const QString &t) {
        text = t;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 10000);
    return text;
}

} // namespace

class TestMessageTracking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void missingSelectionsAreTold();
    void selectionsFollowTheClicks();
    void reportPagesAndDetails();

private:
    // Creative 1 (Spring newsletter), user Dana Demo and "Message Opened" chosen by clicks.
    void chooseOneOfEach(TfrmMsgTracking &form);
    // The report's links are bare words such as href="prev". In a page loaded from the temporary
    // folder they resolve to file URLs in that folder, and this builds the same URL. The word is
    // appended directly, so tempFolder() has to end in a separator.
    QUrl pageLink(const QString &word) const { return QUrl::fromLocalFile(TfrmReport::tempFolder() + word); }

    std::unique_ptr<SandboxServer> m_server;
    QTemporaryDir m_data;
    // Kept apart from the session, because init replaces the session before each test.
    QString m_token;
    QStringList m_failures;
    QStringList m_messages;
    QList<QUrl> m_opened;
};

void TestMessageTracking::initTestCase()
{
    SetFolderRoots({m_data.path(), {}, m_data.path()});
    m_server = startSandbox(QString(), Password);
    QVERIFY(m_server);
    setMessageFormHandler([this](const QString &text) { m_messages.append(text); });
    // Records the address and reports success without opening it; reportPagesAndDetails checks
    // that the list stays empty.
    setAddressOpener([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void TestMessageTracking::init()
{
    // One log-in for the run: the sandbox allows one session per account.
    if (m_token.isEmpty()) {
        logInToSandbox(*m_server, Password);
        m_token = Session().CurrentUser.Token;
    }
    // A new session drops the creative and event selections of the test before, and with them the
    // server path, token and content address, which are therefore set again here.
    Session() = QVSession();
    Session().WebServiceBasePath = m_server->basePath();
    Session().CurrentUser.Token = m_token;
    Session().CurrentClient.ContentURL =
        m_server->basePath().section(QStringLiteral("/qvws/"), 0, 0) + QStringLiteral("/content/demo/");
    ModalSeam::reset();
    collectAppFailures(m_failures);
    m_messages.clear();
    m_opened.clear();
}

void TestMessageTracking::cleanup()
{
    // Read before the reset, so that an answer queued for a dialog that did not appear fails the
    // test. A failure leaves cleanup at once, but init resets the seam again.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    ModalSeam::reset();
    setAppExceptionHandler({});
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

// The creative has to come first, because the action list is empty until one is selected. A failed
// QVERIFY leaves only this helper: the test is marked as failed, yet its caller goes on.
void TestMessageTracking::chooseOneOfEach(TfrmMsgTracking &form)
{
    QTreeWidgetItem *creative = form.creativeNode(1);
    QVERIFY(creative);
    clickItem(form.tvCreatives(), creative);
    QTreeWidgetItem *user = rowWithText(form.lvUsers(), QStringLiteral("Dana Demo"));
    QVERIFY(user);
    clickItem(form.lvUsers(), user);
    QTreeWidgetItem *opened = rowWithText(form.lvActions(), QStringLiteral("Message Opened"));
    QVERIFY(opened);
    clickItem(form.lvActions(), opened);
}

// Presses the button with nothing chosen, then with a creative, then with a creative and a user.
// Each press adds one message, so the list also proves the order of the checks: creative, user,
// event.
void TestMessageTracking::missingSelectionsAreTold()
{
    TfrmMsgTracking form;
    form.show();
    QTest::mouseClick(form.btndone(), Qt::LeftButton);
    QTreeWidgetItem *creative = form.creativeNode(1);
    QVERIFY(creative);
    clickItem(form.tvCreatives(), creative);
    QTest::mouseClick(form.btndone(), Qt::LeftButton);
    clickItem(form.lvUsers(), rowWithText(form.lvUsers(), QStringLiteral("Dana Demo")));
    QTest::mouseClick(form.btndone(), Qt::LeftButton);
    QCOMPARE(m_messages,
             (QStringList{QStringLiteral("You must select at least one creative to run a report."),
                          QStringLiteral("You must select at least one user to run a report."),
                          QStringLiteral("You must select at least one event to run a report.")}));
    // The report viewer did not open on any of the three presses.
    QCOMPARE(ModalSeam::shownCount(), 0);
}

void TestMessageTracking::selectionsFollowTheClicks()
{
    TfrmMsgTracking form;
    form.show();
    QVERIFY(form.lvActions()->topLevelItemCount() == 0); // no creative: no actions
    QTreeWidgetItem *creative = form.creativeNode(1);
    QVERIFY(creative);
    clickItem(form.tvCreatives(), creative);
    QCOMPARE(Session().ReportCreativeIDs, ArrayOfInt{1});
    QCOMPARE(creative->data(0, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(form.lvActions()->topLevelItemCount() > 0);

    QTreeWidgetItem *opened = rowWithText(form.lvActions(), QStringLiteral("Message Opened"));
    // Each click toggles the row, so three clicks are on, off, on. The event must be listed once,
    // not three times.
    clickItem(form.lvActions(), opened);
    clickItem(form.lvActions(), opened);
    clickItem(form.lvActions(), opened);
    QCOMPARE(Session().DetailEventIDs, ArrayOfInt{ReportAction::Opened});

    // "Select All" of the actions takes every action; clearing it takes none.
    clickCheck(form.cbSelAllActions());
    QCOMPARE(Session().DetailEventIDs.size(), form.lvActions()->topLevelItemCount());
    clickCheck(form.cbSelAllActions());
    QVERIFY(Session().DetailEventIDs.isEmpty());

    clickCheck(form.cbSelAllCreatives());
    // The comparison covers order as well as content, and creative 1, already ticked above, must
    // not appear twice.
    QCOMPARE(Session().ReportCreativeIDs, form.AllCreativeIDs);
    clickCheck(form.cbSelAllCreatives());
    QVERIFY(Session().ReportCreativeIDs.isEmpty());
    // Without a creative there are no actions to offer, so clearing the creatives empties that
    // list too.
    QCOMPARE(form.lvActions()->topLevelItemCount(), 0);
}

void TestMessageTracking::reportPagesAndDetails()
{
    TfrmMsgTracking form;
    // The global points at this local form while the viewer is open and gets its former value back
    // after the click below. As a QPointer, the saved value turns null if that form is deleted
    // meanwhile.
    QPointer<TfrmMsgTracking> previous = frmMsgTracking;
    frmMsgTracking = &form;
    form.show();
    chooseOneOfEach(form);
    form.rbUserDefined()->click();
    form.dFrom()->SetDateTime(QDateTime::currentDateTime().addDays(-90));
    form.dTo()->SetDateTime(QDateTime::currentDateTime());

    // Counted from the sandbox's own messages, independently of the report. The count ignores
    // dates, so the 90 days chosen above must take in all of these messages.
    const qint32 expected = m_server->withState([](SandboxState &state) {
        qint32 n = 0;
        for (const SandboxMessage &m : reportEvents(state).messages())
            n += m.creativeId == 1 && m.senderId == 1 && m.logged(ReportAction::Opened);
        return n;
    });
    // More than 100 rows give at least three pages, so the second page is full and the last page
    // is a different one.
    QVERIFY(expected > 100);
    const QString page = TfrmReport::tempFolder() + QStringLiteral("mtreport.htm");

    // Filled while the viewer is open and compared after it has closed. A page number of -1 cannot
    // be a real index, so a step that was not reached fails its comparison.
    struct Seen
    {
        QString title;
        QUrl url;
        QString firstPage, secondPage, afterPrev, details, detailsTitle, creativeTitle;
        QUrl creativeUrl;
        qint32 pageAfterNext = -1, pageAfterPrevs = -1, pageAfterLast = -1;
        qsizetype shownAfterBadLinks = -1, shownBefore = -1;
    } seen;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *viewer = qobject_cast<TfrmReport *>(dialog);
        QVERIFY(viewer && viewer->IsMessageTracking);
        seen.title = viewer->lblTitle()->text();
        seen.url = viewer->shownUrl();
        seen.firstPage = readFile(page);
        ReportPage *p = viewer->page();
        const auto link = QWebEnginePage::NavigationTypeLinkClicked;

        // False means the browser must not follow the link itself. The form's page index is then
        // polled, as it need not have changed when the call returns.
        QVERIFY(!p->navigationRequested(pageLink(QStringLiteral("next")), link, true));
        QTRY_COMPARE(form.PageIndex, 1);
        seen.pageAfterNext = form.PageIndex;
        // The index can change before the file is written, so the file is waited for separately.
        QTRY_VERIFY(readFile(page) != seen.firstPage);
        seen.secondPage = readFile(page);
        // The browser shows the page written anew.
        QTRY_VERIFY_WITH_TIMEOUT(shownText(viewer).contains(QLatin1String("Results 51 - 100")), 20000);

        // "prev" twice from the second page stays on the first.
        p->navigationRequested(pageLink(QStringLiteral("prev")), link, true);
        QTRY_COMPARE(form.PageIndex, 0);
        p->navigationRequested(pageLink(QStringLiteral("prev")), link, true);
        // Nothing should change on the first page, so there is nothing to poll for; the pause
        // gives a wrong step time to show.
        QTest::qWait(50);
        seen.pageAfterPrevs = form.PageIndex;
        QTRY_VERIFY(readFile(page).contains(QLatin1String("Results 1 - 50 of")));
        seen.afterPrev = readFile(page);

        p->navigationRequested(pageLink(QStringLiteral("LAST")), link, true);
        // Index of the last page from the row count: 170 rows give 169 / 50 = 3. Subtracting one
        // matters for full pages: 150 rows give 2, where 150 / 50 would point past the end. The
        // upper-case word shows that case is ignored.
        QTRY_COMPARE(form.PageIndex, (expected - 1) / 50);
        seen.pageAfterLast = form.PageIndex;
        p->navigationRequested(pageLink(QStringLiteral("first")), link, true);
        QTRY_COMPARE(form.PageIndex, 0);

        // Rows that the page does not have, a script and a local file behind "view:", and a mail link:
        // none opens anything.
        seen.shownBefore = ModalSeam::shownCount();
        // A page has 50 rows, numbered 0 to 49, so 50 is the first number past its end.
        for (const char *address : {"details:50", "details:-1", "view:javascript:alert(1)",
                                    "view:file:///etc/passwd", "mailto:a@b.example"})
            QVERIFY(!p->navigationRequested(QUrl(QLatin1String(address)), link, true));
        QTest::qWait(100);
        seen.shownAfterBadLinks = ModalSeam::shownCount();

        // Queued while the outer viewer is still open. The details file is read before the nested
        // dialog is accepted, and a dialog of another type leaves the title empty, which the wait
        // below reports.
        ModalSeam::queueAction([&](QDialog *nested) {
            auto *details = qobject_cast<TfrmReport *>(nested);
            seen.detailsTitle = details ? details->lblTitle()->text() : QString();
            seen.details = readFile(TfrmReport::tempFolder() + QStringLiteral("details.htm"));
            nested->accept();
        });
        p->navigationRequested(QUrl(QStringLiteral("details:1")), link, true);
        QTRY_VERIFY(!seen.detailsTitle.isEmpty());

        // The counterpart to the refused "view:" links: an address under the client's content
        // address is shown in a viewer of its own.
        const QString view =
            QStringLiteral("view:") + Session().CurrentClient.ContentURL + QStringLiteral("?abc");
        ModalSeam::queueAction([&](QDialog *nested) {
            auto *creative = qobject_cast<TfrmReport *>(nested);
            seen.creativeTitle = creative ? creative->lblTitle()->text() : QString();
            seen.creativeUrl = creative ? creative->shownUrl() : QUrl();
            nested->accept();
        });
        p->navigationRequested(QUrl(view), link, true);
        QTRY_VERIFY(!seen.creativeTitle.isEmpty());
        // Closes the outer viewer, which lets the mouse click below return.
        dialog->accept();
    });
    QTest::mouseClick(form.btndone(), Qt::LeftButton);
    frmMsgTracking = previous;

    QCOMPARE(seen.title, QStringLiteral("Message Tracking Report"));
    QCOMPARE(seen.url, QUrl::fromLocalFile(page));
    QVERIFY2(seen.firstPage.contains(QStringLiteral("Results 1 - 50 of %1").arg(expected)),
             qPrintable(seen.firstPage));
    QVERIFY(seen.secondPage.contains(QStringLiteral("Results 51 - 100 of %1").arg(expected)));
    QVERIFY(seen.secondPage.contains(QLatin1String("href=\"prev\"")));
    QCOMPARE(seen.pageAfterNext, 1);
    QCOMPARE(seen.pageAfterPrevs, 0);
    QCOMPARE(seen.pageAfterLast, (expected - 1) / 50);
    QCOMPARE(seen.shownAfterBadLinks, seen.shownBefore);
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(seen.detailsTitle, QStringLiteral("Message Details"));
    // The details are those of the second row of the first page.
    const ArrayOfQVDetailRecord &rows = Session().DetailRecords;
    // The session holds the rows of the page read last. The "first" link was the last paging step,
    // so index 1 here is the row that "details:1" opened.
    QVERIFY(rows.size() > 1);
    QVERIFY2(seen.details.contains(rows[1]->RecipientEmail), qPrintable(seen.details));
    QVERIFY(seen.details.contains(QLatin1String("<iframe sandbox=\"\"")));
    QCOMPARE(seen.creativeTitle, QStringLiteral("Creative View"));
    QCOMPARE(seen.creativeUrl, QUrl(Session().CurrentClient.ContentURL + QStringLiteral("?abc")));
    QCOMPARE(form.PageIndex, 0); // again when the viewer closed
}

QV_WEBENGINE_TEST_MAIN(TestMessageTracking)
#include "tst_messagetracking.moc"
