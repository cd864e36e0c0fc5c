/*
 * Works the attachment picker with mouse clicks, key presses and queued dialog answers while SOAP
 * test servers reply to its calls. A test fills the session with the files chosen earlier, shows
 * the picker modally, acts on it from inside the modal loop and afterwards checks the rows, the
 * session's IDs, the text for the send and the requests received. Answers for file dialogs and
 * questions must be queued before the click that opens them, because that click returns only when
 * the nested dialog is done. The session and the modal seam are shared global state, which the
 * fixture or the last test itself prepares.
 */
#include "sending/dialogs/PickerImages.h"
#include "sending/dialogs/frmSAMSelectAttach.h"
#include "sending/dialogs/frmSAMSelectTemps.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "lists/ItemClicks.h"
#include "lists/ListsSessionFixture.h"
#include "support/BusyWindowCloser.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include <QFile>
#include <QMenu>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVSendMessageSoap;

namespace {

// Leaving out the message ID, or passing an empty one, gives one made from the ID, so
// attachment(7, name) has "msg-7".
std::shared_ptr<QVSAMAttachment> attachment(qint32 id, const QString &fileName, const QString &messageID = {})
{
    auto a = std::make_shared<QVSAMAttachment>();
    a->ID = id;
    a->FileName = fileName;
    a->MessageID = messageID.isEmpty() ? QStringLiteral("msg-%1").arg(id) : messageID;
    return a;
}

// The client's attachments as the server keeps them: listed, created and deleted through its calls.
struct AttachmentStore
{
    // Guards files and nextID, because the server's handlers do not run on the GUI thread: one
    // test holds a handler back while the GUI goes on painting.
    mutable QMutex mutex;
    ArrayOfQVSAMAttachment files;
    // Starts above the IDs 1 to 3 that the fixture hands out, so an uploaded file never shares an
    // ID with one of those.
    qint32 nextID = 100;

    // The handlers keep a pointer to this object, so the store must stay at its address for as
    // long as calls can arrive.
    explicit AttachmentStore(TestSoapServer &server)
    {
        server.on(QStringLiteral("GetAttachments")).handle([this](const RecordedRequest &) {
            QMutexLocker lock(&mutex);
            // The reply gets copies of the file objects, made under the lock, so nothing outside
            // the store shares an object that a test or a later call may change.
            ArrayOfQVSAMAttachment copy;
            for (const auto &file : files)
                copy.append(std::make_shared<QVSAMAttachment>(*file));
            return TestSoapServer::responseReply(S::GetAttachmentsResponse{copy});
        });
        server.on(QStringLiteral("CreateAttachment")).handle([this](const RecordedRequest &request) {
            const auto in = request.requestAs<S::CreateAttachmentRequest>();
            QMutexLocker lock(&mutex);
            const qint32 id = nextID++;
            files.append(attachment(id, in.FileName));
            return TestSoapServer::responseReply(S::CreateAttachmentResponse{id});
        });
        server.on(QStringLiteral("DeleteAttachment")).handle([this](const RecordedRequest &request) {
            const qint32 id = request.parameter(QStringLiteral("AttachmentID")).text.toInt();
            QMutexLocker lock(&mutex);
            // An ID that no file has removes nothing and is still answered as a success.
            files.removeIf([id](const auto &file) { return file->ID == id; });
            return TestSoapServer::responseReply(S::DeleteAttachmentResponse{});
        });
    }
};

// A session whose client has three files on the server. Tests change the store or the session's
// IDs after building this and before showing a picker.
struct AttachFixture : ListsSessionFixture
{
    // The base class is built before this member, so the server already exists when the store
    // registers its handlers.
    AttachmentStore store{server};

    AttachFixture()
    {
        // The files get the IDs 1 to 3 in row order, so row 0 is ID 1. The third name holds
        // markup, which has to come through as plain text wherever names are compared.
        store.files = {attachment(1, QStringLiteral("report.pdf")), attachment(2, QStringLiteral("logo.png")),
                       attachment(3, QStringLiteral("<i>notes</i>.txt"))};
        // Content is looked for on the SOAP test server itself, which has no files to give. A test
        // that needs a working download puts another server's address here.
        Session().CurrentClient.ContentURL =
            QString::fromLatin1(server.origin()) + QStringLiteral("/content/");
    }
};

// Shows the picker modally; the action works on it while it is up, and the picker closes with Done
// unless the action closed it.
int runPicker(TfrmSAMSelectAttach &picker, const std::function<void(TfrmSAMSelectAttach &)> &action)
{
    // Queued before execModal, which does not return until the picker is closed. The picker is
    // held by reference and outlives the call, while the action is copied into the queue.
    ModalSeam::queueAction([&picker, action](QDialog *) {
        action(picker);
        // A failed QCOMPARE or QVERIFY returns from the action only, so Done is clicked here in
        // that case too and the modal loop still ends. A picker that the action has already closed
        // is left alone.
        if (picker.isVisible())
            picker.btnNext1()->click();
    });
    return execModal(&picker);
}

// Clicks the middle of a top-level row. In this picker a left click selects the row and also
// switches whether its file is chosen, so two clicks on one row leave it selected with its choice
// as before.
void clickRow(TfrmSAMSelectAttach &p, int row, Qt::MouseButton button = Qt::LeftButton)
{
    QTreeWidget *list = p.lvAttach();
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes first because visualRect gives the row's place in the viewport at the
    // current scroll position.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), button, {}, list->visualRect(index).center());
}

QStringList names(const TfrmSAMSelectAttach &p)
{
    QStringList result;
    for (int i = 0; i < p.lvAttach()->topLevelItemCount(); ++i)
        result.append(p.lvAttach()->topLevelItem(i)->text(0));
    return result;
}

// Gives the choice mark of the rows from top to bottom, 1 for a chosen file and 0 for one that is
// not. With ID 2 chosen among the IDs 1, 2, 3 this is {0, 1, 0}.
QList<int> images(const TfrmSAMSelectAttach &p)
{
    QList<int> result;
    for (int i = 0; i < p.lvAttach()->topLevelItemCount(); ++i)
        result.append(p.lvAttach()->topLevelItem(i)->data(0, PickerRole::Image).toInt());
    return result;
}

// Every row shows the icon of its own file's type.
bool iconsMatchRows(const TfrmSAMSelectAttach &p)
{
    const int rows = p.lvAttach()->topLevelItemCount();
    // The sizes must match exactly, so icons left over from rows that are gone count as an error,
    // as do missing ones.
    if (p.ilimgs().size() != rows || p.ilimgsTypes().size() != rows)
        return false;
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem *row = p.lvAttach()->topLevelItem(i);
        // The role holds an index into the icon lists, not the icon itself. The icons may stand in
        // another order than the rows, as long as the index leads to the right type.
        const int icon = row->data(0, AttachRole::FileIcon).toInt();
        // The range is tested before at() is reached, since at() must not be given an index
        // outside the list.
        if (icon < 0 || icon >= rows || p.ilimgsTypes().at(icon) != fileTypeName(row->text(0)))
            return false;
    }
    return true;
}

// The IDs come in the order the requests arrived and include those that the server answered with a
// fault.
QList<qint32> deletedIDs(const TestSoapServer &server)
{
    QList<qint32> ids;
    for (const RecordedRequest &request : server.requests(QStringLiteral("DeleteAttachment")))
        ids.append(request.parameter(QStringLiteral("AttachmentID")).text.toInt());
    return ids;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data runs before the one it
// is named after and adds the rows that one is repeated for.
class TestAttachmentPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheFilesAndTheEarlierChoice();
    void choosingAndTakingBackKeepsTheIDs();
    void rightClickShowsTheMenuOnly();
    void downloadSavesTheFile_data();
    void downloadSavesTheFile();
    void downloadOffersNoUnsafeName();
    void failedDownloadIsReported();
    void uploadAddsAnUnchosenFile();
    void uploadRunsUnderTheBusyWindow();
    void uploadCancelledSendsNothing();
    void failedUploadKeepsTheRows();
    void deleteAsksAndRemovesTheChosenFiles_data();
    void deleteAsksAndRemovesTheChosenFiles();
    void deleteWithoutSelectedRowAsksNothing();
    void failedDeleteKeepsWhatWasNotDeleted();
    void failedFetchOnShowLeavesAnEmptyList();
    void closeBoxEndsAsDone();
    void roundTripThroughTheSandbox();
};

void TestAttachmentPicker::showsTheFilesAndTheEarlierChoice()
{
    AttachFixture f;
    // The choice is put into the session before the picker is shown, because the marks of the rows
    // are taken from there.
    Session().AttachmentIDs = {2};
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [](TfrmSAMSelectAttach &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Select Attachment(s)"));
        QCOMPARE(p.btnAddTemp()->toolTip(), QStringLiteral("Add Attachment"));
        QCOMPARE(p.btnViewTemp()->toolTip(), QStringLiteral("View Attachment"));
        QCOMPARE(p.btnDeleteTemp()->toolTip(), QStringLiteral("Delete Attachment"));
        QCOMPARE(p.size(), QSize(267, 269));
        QCOMPARE(names(p), (QStringList{QStringLiteral("report.pdf"), QStringLiteral("logo.png"),
                                        QStringLiteral("<i>notes</i>.txt")}));
        QCOMPARE(images(p), (QList<int>{0, 1, 0}));
        QCOMPARE(p.lvAttach()->topLevelItem(2)->data(0, PickerRole::StateIndex).toInt(), 3);
        QVERIFY(iconsMatchRows(p));
        QCOMPARE(p.ilimgsTypes().value(0), QStringLiteral("application/pdf"));
        // Chosen and selected are two different states: logo.png carries the mark of a chosen file
        // here although no row is selected.
        QVERIFY(p.lvAttach()->selectedItems().isEmpty());
        // Done with no row selected still names what goes with the send.
        p.btnNext1()->click();
    });
    // The trailing space belongs to the result: "logo.png" followed by ", " gives "logo.png, ",
    // and dropping the last comma leaves "logo.png ".
    QCOMPARE(picker.attachmentsText(), QStringLiteral("logo.png "));
    QCOMPARE(Session().AttachmentIDs, QList<qint32>{2});
    // Showing the picker fetches the list once, and closing it with Done does not fetch again.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetAttachments")), 1);
    QCOMPARE(
        f.server.requests(QStringLiteral("GetAttachments")).first().parameter(QStringLiteral("Token")).text,
        WsFixture::token());
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::choosingAndTakingBackKeepsTheIDs()
{
    AttachFixture f;
    // The order is deliberately not that of the rows, so that the comparisons below show where an
    // ID is added and where one is removed.
    Session().AttachmentIDs = {3, 1};
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [](TfrmSAMSelectAttach &p) {
        QCOMPARE(images(p), (QList<int>{1, 0, 1}));
        clickRow(p, 1);
        // A newly chosen ID goes to the end, so {3, 1} becomes {3, 1, 2}.
        QCOMPARE(Session().AttachmentIDs, (QList<qint32>{3, 1, 2}));
        QCOMPARE(images(p), (QList<int>{1, 1, 1}));
        // Taking one back puts the last ID in its place.
        clickRow(p, 2);
        // Row 2 is ID 3, at index 0 of {3, 1, 2}. The last ID, 2, moves to index 0 and the list
        // gets shorter by one, giving {2, 1}.
        QCOMPARE(Session().AttachmentIDs, (QList<qint32>{2, 1}));
        QCOMPARE(images(p), (QList<int>{1, 1, 0}));
        // Chooses ID 3 again, giving {2, 1, 3}. The next click takes ID 2 back, the 3 moves into
        // its place, and the list is {3, 1} once more.
        clickRow(p, 2);
        clickRow(p, 1);
        QCOMPARE(images(p), (QList<int>{1, 0, 1}));
        // A click beside the rows changes nothing.
        QTest::mouseClick(p.lvAttach()->viewport(), Qt::LeftButton, {},
                          QPoint(5, p.lvAttach()->viewport()->height() - 2));
        QCOMPARE(images(p), (QList<int>{1, 0, 1}));
    });
    QList<qint32> ids = Session().AttachmentIDs;
    // The order of the IDs depends on the clicks that led to them, so the final check looks at
    // which IDs are there and not at their order.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<qint32>{1, 3}));
    // The chosen files in row order, each followed by ", ", the last comma dropped.
    QCOMPARE(picker.attachmentsText(), QStringLiteral("report.pdf, <i>notes</i>.txt "));
    QVERIFY(f.failures.isEmpty());
}

// A right click must neither choose a file nor take one back, so it is tried on row 1, which is
// not chosen, and on row 0, which is.
void TestAttachmentPicker::rightClickShowsTheMenuOnly()
{
    AttachFixture f;
    Session().AttachmentIDs = {1};
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [](TfrmSAMSelectAttach &p) {
        clickRow(p, 1, Qt::RightButton);
        QVERIFY(p.PopupMenu1()->isVisible());
        QCOMPARE(p.PopupMenu1()->actions().value(0)->text(), QStringLiteral("Download Attachment"));
        p.PopupMenu1()->hide();
        clickRow(p, 0, Qt::RightButton);
        p.PopupMenu1()->hide();
        QCOMPARE(images(p), (QList<int>{1, 0, 0}));
        QCOMPARE(Session().AttachmentIDs, QList<qint32>{1});
    });
    QVERIFY(f.failures.isEmpty());
}

// The button and the menu entry must lead to the same download, so both go through the same
// checks.
void TestAttachmentPicker::downloadSavesTheFile_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("View Attachment") << false;
    QTest::newRow("Download Attachment") << true;
}

void TestAttachmentPicker::downloadSavesTheFile()
{
    QFETCH(bool, fromMenu);
    AttachFixture f;
    // The ampersand would end the value in a query string if it were sent as it is, so this ID
    // shows whether the picker encodes it. The store is changed without its lock because no call
    // has been made yet.
    f.store.files[0]->MessageID = QStringLiteral("m&1");
    // The client's content server: the file is the answer to its address with the message ID.
    QMutex seenMutex;
    QList<QByteArray> targets;
    // The handler uses the mutex and the list by reference. Both are declared before the server,
    // so the server is destroyed first.
    qv::test::HttpServerCore content([&](const qv::test::HttpServerRequest &request) {
        QMutexLocker lock(&seenMutex);
        targets.append(request.target);
        // Only the encoded address gets the file. The message ID "m&1" becomes "m%261" after the
        // question mark, and a request in another form ends in the 404 below.
        if (request.target == "/content/?m%261")
            return qv::test::HttpServerReply::text(200, QByteArrayLiteral("%PDF-1.4 body"),
                                                   "application/pdf");
        return qv::test::HttpServerReply::text(404, QByteArrayLiteral("not here"));
    });
    QVERIFY(content.start());
    // Replaces the address from the fixture, once the content server is running and before the
    // picker can download anything.
    Session().CurrentClient.ContentURL = QString::fromLatin1(content.origin()) + QStringLiteral("/content/");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("saved.pdf"));
    FileDialogSeen seen;
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        // The download works on the selected row, so one has to be clicked first.
        clickRow(p, 0);
        answerFileDialog(target, &seen);
        if (fromMenu) {
            clickRow(p, 0, Qt::RightButton);
            // The entry is triggered directly, so the test does not depend on where the menu
            // stands on the screen.
            namedControl<QAction>(p.PopupMenu1(), "DownloadAttachment1")->trigger();
            p.PopupMenu1()->hide();
        } else {
            p.btnViewTemp()->click();
        }
    });
    // The dialog proposes the attachment's own name, while the file is written to the path that
    // the dialog returned.
    QCOMPARE(seen.proposedName, QStringLiteral("report.pdf"));
    {
        QMutexLocker lock(&seenMutex);
        // Comparing the whole list also shows that the file was requested exactly once.
        QCOMPARE(targets, QList<QByteArray>{"/content/?m%261"});
    }
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArrayLiteral("%PDF-1.4 body"));
    QVERIFY(f.failures.isEmpty());
    QVERIFY(f.allAnswered());
}

// The name comes from the server and may contain path parts. The list shows it unchanged, but the
// save dialog must get neither the name nor a piece of it.
void TestAttachmentPicker::downloadOffersNoUnsafeName()
{
    AttachFixture f;
    f.store.files = {attachment(7, QStringLiteral("../../evil.sh"))};
    FileDialogSeen seen;
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        QCOMPARE(names(p), QStringList{QStringLiteral("../../evil.sh")});
        clickRow(p, 0);
        cancelFileDialog(&seen);
        p.btnViewTemp()->click();
    });
    // A name that is no single file name is not offered, not even cut down to its last part.
    QVERIFY(seen.proposedName != QStringLiteral("evil.sh"));
    QVERIFY(!seen.proposedName.contains(QStringLiteral("..")));
    QCOMPARE(f.server.requestCount(), 1); // the list only: nothing downloaded
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::failedDownloadIsReported()
{
    AttachFixture f; // no file served: the content server answers 404
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("logo.png"));
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        clickRow(p, 1);
        answerFileDialog(target);
        // Answers the error message. It is queued after the file dialog's answer and before the
        // click, because both windows open within that click.
        ModalSeam::queueResult(ModalResult::Ok);
        p.btnViewTemp()->click();
    });
    // The 404 must leave nothing at the chosen path, neither an empty file nor the body of the
    // error reply.
    QVERIFY(!QFile::exists(target));
    const auto shown = ModalSeam::shownDialogs();
    // The picker, the file dialog and the error message, in this order. The size is checked first
    // so that at(2) below is valid.
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown.at(2).text.contains(QStringLiteral("The attachment could not be downloaded.")));
    // A failed download is told in a message of its own and does not reach the application's
    // failure handler, unlike the failed SOAP calls in the tests below.
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::uploadAddsAnUnchosenFile()
{
    AttachFixture f;
    Session().AttachmentIDs = {2};
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("price list.xlsx"));
    // With the four bytes put in front the file has 4 + 307200 = 307204 bytes, and they are
    // compared in full with what the server received.
    QByteArray bytes(300 * 1024, 'x');
    bytes.prepend("PK\x03\x04");
    {
        // The inner block closes the file, and so writes out its buffer, before the picker reads
        // it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        answerFileDialog(file);
        p.btnAddTemp()->click();
        // The store appends the upload, so it becomes row 3 after the rows 0 to 2. value() gives
        // an empty name if that row is missing, which fails the comparison without an assertion in
        // the list.
        QCOMPARE(names(p).value(3), QStringLiteral("price list.xlsx"));
        QCOMPARE(images(p), (QList<int>{0, 1, 0, 0}));
        QVERIFY(iconsMatchRows(p));
    });
    const auto uploads = f.server.requests(QStringLiteral("CreateAttachment"));
    QCOMPARE(uploads.size(), 1);
    const auto sent = uploads.first().requestAs<S::CreateAttachmentRequest>();
    QCOMPARE(sent.Token, WsFixture::token());
    QCOMPARE(sent.FileName, QStringLiteral("price list.xlsx"));
    QCOMPARE(sent.Description, QString());
    QCOMPARE(sent.Data, bytes);
    // One fetch when the picker is shown and one after the upload, which brings in the new row.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetAttachments")), 2);
    // Uploading does not choose the file: the earlier choice stays as it was, and the text below
    // names only logo.png.
    QCOMPARE(Session().AttachmentIDs, QList<qint32>{2});
    QCOMPARE(picker.attachmentsText(), QStringLiteral("logo.png "));
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::uploadRunsUnderTheBusyWindow()
{
    AttachFixture f;
    // Starts with nothing to acquire, so the upload handler waits until the timer below has looked
    // for the busy window.
    QSemaphore release;
    // Takes the place of the store's handler, so the upload is answered with an ID but no file is
    // added. The wait ends after 20 seconds at the latest, so a timer that never fires makes the
    // test fail instead of hang.
    f.server.on(QStringLiteral("CreateAttachment")).handle([&](const RecordedRequest &) {
        // Held until the console has been seen painting its busy window.
        release.tryAcquire(1, 20000);
        return TestSoapServer::responseReply(S::CreateAttachmentResponse{55});
    });
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("big.bin"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(64 * 1024, '\0'));
    }
    bool busySeen = false;
    QTimer watch;
    watch.setInterval(5);
    // Runs on the GUI thread, so it can fire during the upload only if the picker keeps events
    // going while it waits for the reply.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        // Until the request has arrived, the missing window proves nothing, so the timer simply
        // tries again 5 ms later.
        if (f.server.requestCount(QStringLiteral("CreateAttachment")) == 0)
            return;
        // The look comes before the release. Otherwise the reply could close the window before it
        // was seen.
        busySeen = qv::test::visibleTopLevel(QStringLiteral("Pacifier")) != nullptr;
        watch.stop();
        release.release();
    });
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        answerFileDialog(file);
        // Started before the click, because the click does not return until the upload is over.
        watch.start();
        p.btnAddTemp()->click();
    });
    QVERIFY(busySeen);
    QVERIFY(!qv::test::visibleTopLevel(QStringLiteral("Pacifier")));
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::uploadCancelledSendsNothing()
{
    AttachFixture f;
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        cancelFileDialog();
        p.btnAddTemp()->click();
        QCOMPARE(names(p).size(), 3);
    });
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateAttachment")), 0);
    // Without an upload there is nothing new to show, so the list is not fetched a second time.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetAttachments")), 1);
    QVERIFY(f.failures.isEmpty());
}

// Row 0 is chosen before the upload fails, to show that the failure costs neither the rows nor the
// choice made in them.
void TestAttachmentPicker::failedUploadKeepsTheRows()
{
    AttachFixture f;
    f.server.on(QStringLiteral("CreateAttachment")).fault(QStringLiteral("Quota exceeded"), 12);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("a");
    }
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        clickRow(p, 0);
        answerFileDialog(file);
        p.btnAddTemp()->click();
        QCOMPARE(names(p).size(), 3);
        QCOMPARE(images(p), (QList<int>{1, 0, 0}));
        QVERIFY(iconsMatchRows(p));
    });
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("Quota exceeded")));
    // Only the fetch from showing the picker: after a failed upload the rows are kept as they are
    // and not read again.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetAttachments")), 1);
    QCOMPARE(picker.attachmentsText(), QStringLiteral("report.pdf "));
}

void TestAttachmentPicker::deleteAsksAndRemovesTheChosenFiles_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestAttachmentPicker::deleteAsksAndRemovesTheChosenFiles()
{
    QFETCH(bool, yes);
    AttachFixture f;
    // These two files are the ones to delete. The selected row will be another one, which
    // separates deleting what is chosen from deleting what is selected.
    Session().AttachmentIDs = {3, 1};
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        // The middle row selected, chosen and taken back again.
        clickRow(p, 1);
        clickRow(p, 1);
        // Deleting needs a selected row, and this one satisfies that although its own file, ID 2,
        // is not among the chosen ones.
        QVERIFY(p.lvAttach()->topLevelItem(1)->isSelected());
        ModalSeam::queueResult(yes ? ModalResult::Yes : ModalResult::No);
        p.btnDeleteTemp()->click();
        if (yes) {
            QCOMPARE(names(p), QStringList{QStringLiteral("logo.png")});
            QCOMPARE(images(p), QList<int>{0});
        } else {
            QCOMPARE(names(p).size(), 3);
        }
        QVERIFY(iconsMatchRows(p));
    });
    // The question names exactly the files that go.
    const QString question = ModalSeam::shownDialogs().value(1).text;
    QVERIFY2(question.startsWith(
                 QStringLiteral("Are you sure you would like to remove the selected attachment(s)?")),
             qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("report.pdf")) &&
                 question.contains(QStringLiteral("<i>notes</i>.txt")) &&
                 !question.contains(QStringLiteral("logo.png")),
             qPrintable(question));
    // The calls go out in row order, 1 before 3, although the session holds {3, 1}. After No there
    // are none.
    QCOMPARE(deletedIDs(f.server), yes ? (QList<qint32>{1, 3}) : QList<qint32>{});
    QCOMPARE(f.server.requestCount(QStringLiteral("GetAttachments")), yes ? 2 : 1);
    // Deleted files no longer go with the send.
    QList<qint32> ids = Session().AttachmentIDs;
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, yes ? QList<qint32>{} : (QList<qint32>{1, 3}));
    QVERIFY(f.failures.isEmpty());
}

// A chosen file alone is not enough: ID 1 is marked, but without a selected row the button neither
// asks nor deletes.
void TestAttachmentPicker::deleteWithoutSelectedRowAsksNothing()
{
    AttachFixture f;
    Session().AttachmentIDs = {1};
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) { p.btnDeleteTemp()->click(); });
    QCOMPARE(ModalSeam::shownCount(), 1); // the picker alone
    QCOMPARE(f.server.requestCount(QStringLiteral("DeleteAttachment")), 0);
    QVERIFY(f.failures.isEmpty());
}

void TestAttachmentPicker::failedDeleteKeepsWhatWasNotDeleted()
{
    AttachFixture f;
    Session().AttachmentIDs = {1, 3};
    // These replies stand in for the store's handler, so the store goes on listing all three
    // files. That report.pdf is gone from the rows below therefore shows that the picker removed
    // the row without fetching the list again.
    f.server.on(QStringLiteral("DeleteAttachment"))
        .respondWith(S::DeleteAttachmentResponse{})
        .then()
        .fault(QStringLiteral("In use"), 12);
    TfrmSAMSelectAttach picker(nullptr);
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        clickRow(p, 1);
        clickRow(p, 1);
        ModalSeam::queueResult(ModalResult::Yes);
        p.btnDeleteTemp()->click();
        // The first file went; the one the server kept stays, still chosen.
        QCOMPARE(names(p), (QStringList{QStringLiteral("logo.png"), QStringLiteral("<i>notes</i>.txt")}));
        QCOMPARE(images(p), (QList<int>{0, 1}));
        QVERIFY(iconsMatchRows(p));
    });
    QCOMPARE(deletedIDs(f.server), (QList<qint32>{1, 3}));
    QCOMPARE(f.failures.size(), 1);
    // Only the ID of the file that was really deleted leaves the session. ID 3 stays chosen
    // because its call failed.
    QCOMPARE(Session().AttachmentIDs, QList<qint32>{3});
    QCOMPARE(picker.attachmentsText(), QStringLiteral("<i>notes</i>.txt "));
}

void TestAttachmentPicker::failedFetchOnShowLeavesAnEmptyList()
{
    AttachFixture f;
    f.server.on(QStringLiteral("GetAttachments")).fault(QStringLiteral("Server busy"), 15);
    Session().AttachmentIDs = {2};
    TfrmSAMSelectAttach picker(nullptr);
    const int result = runPicker(picker, [](TfrmSAMSelectAttach &p) {
        QCOMPARE(p.lvAttach()->topLevelItemCount(), 0);
        QVERIFY(p.ilimgs().isEmpty());
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(f.failures.size(), 1);
    // A list that could not be read must not cost the earlier choice. The text below is empty all
    // the same, because it is made from the rows and there are none.
    QCOMPARE(Session().AttachmentIDs, QList<qint32>{2});
    QCOMPARE(picker.attachmentsText(), QString());
}

// Escape closes this picker with the same result as Done, and a file chosen before it stays
// chosen.
void TestAttachmentPicker::closeBoxEndsAsDone()
{
    AttachFixture f;
    TfrmSAMSelectAttach picker(nullptr);
    const int result = runPicker(picker, [](TfrmSAMSelectAttach &p) {
        clickRow(p, 2);
        QTest::keyClick(&p, Qt::Key_Escape);
        QVERIFY(!p.isVisible());
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(picker.attachmentsText(), QStringLiteral("<i>notes</i>.txt "));
    QCOMPARE(Session().AttachmentIDs, QList<qint32>{3});
    QVERIFY(f.failures.isEmpty());
}

// Upload, choose, download and delete a file against the sandbox in this process.
void TestAttachmentPicker::roundTripThroughTheSandbox()
{
    const QString password = QStringLiteral("Demo-pass1");
    std::unique_ptr<qv::sandbox::SandboxServer> sandbox = startSandbox(QString(), password);
    QVERIFY(sandbox);
    // The seam's state is global, so anything left in it by an earlier test is cleared. This test
    // does without the fixture and has to set up and take down its session itself.
    ModalSeam::reset();
    QStringList failures;
    collectAppFailures(failures);
    logInToSandbox(*sandbox, password);
    Session().CurrentClient.ContentURL =
        sandbox->withState([](qv::sandbox::SandboxState &state) { return state.client->ContentURL; });
    CreateSendMessageService();

    QTemporaryDir folder;
    const QString upload = folder.filePath(QStringLiteral("Plan B.pdf"));
    // QByteArrayLiteral takes the length from the literal, so the zero byte in the middle is kept.
    // It shows up a transfer that would stop at the first zero.
    const QByteArray bytes = QByteArrayLiteral("%PDF-1.4\n\x00\x01\x02 the plan\n");
    {
        QFile out(upload);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const QString saved = folder.filePath(QStringLiteral("copy.pdf"));
    TfrmSAMSelectAttach picker(nullptr);
    QStringList shownBefore;
    runPicker(picker, [&](TfrmSAMSelectAttach &p) {
        shownBefore = names(p);
        QVERIFY(!shownBefore.isEmpty());
        answerFileDialog(upload);
        p.btnAddTemp()->click();
        QCOMPARE(names(p), shownBefore + QStringList{QStringLiteral("Plan B.pdf")});
        // The new row comes after the old ones, so its index equals their number: with 2 rows
        // before, it is row 2.
        const int added = int(shownBefore.size());
        // One click does two things needed below: it selects the row for the download and chooses
        // the file for the delete.
        clickRow(p, added);
        answerFileDialog(saved);
        p.btnViewTemp()->click();
        QFile copy(saved);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);

        ModalSeam::queueResult(ModalResult::Yes);
        p.btnDeleteTemp()->click();
        QCOMPARE(names(p), shownBefore);
        QVERIFY(iconsMatchRows(p));
    });
    // The uploaded file was the only one chosen, so deleting it leaves the session without any ID.
    QVERIFY(Session().AttachmentIDs.isEmpty());
    QCOMPARE(picker.attachmentsText(), QString());
    QVERIFY(failures.isEmpty());
    // The failures were collected in a local list, so the handler is removed before that list goes
    // out of scope.
    setAppExceptionHandler({});
    ModalSeam::reset();
    TeardownSession();
    resetSessionHooks();
}

// Provides main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAttachmentPicker)
#include "tst_attachmentpicker.moc"
