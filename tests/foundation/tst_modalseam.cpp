/*
 * Drives execModal() through ModalSeam, which lets a test queue answers in place of a user. An
 * answer is either a result code or an action that receives the open dialog. A typical test queues
 * first, then calls execModal(), then reads the return value and the records of shown dialogs.
 * Some dialogs override setVisible() to fill or delay the show, so the tests can check when an
 * answer arrives. The queue and the records are static state, reset before and after each test.
 */
#include "foundation/ModalSeam.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// A dialog whose show handler fills its label, as the console's windows do.
class ShowFilledDialog : public QDialog
{
public:
    ShowFilledDialog()
    {
        setWindowTitle(QStringLiteral("Title"));
        m_label = new QLabel(this);
        // A capture that took in hidden labels would pick this text up and fail the comparison in
        // queuedResult().
        auto *hidden = new QLabel(QStringLiteral("hidden"), this);
        hidden->hide();
    }
    void setVisible(bool visible) override
    {
        if (visible)
            m_label->setText(QStringLiteral("Filled when shown"));
        QDialog::setVisible(visible);
    }

private:
    QLabel *m_label;
};

// A dialog whose show handler waits for the server first, in a local event loop, as the list
// manager's dialogs do: the answer must wait until it is on screen.
class WaitingShowDialog : public QDialog
{
public:
    void setVisible(bool visible) override
    {
        // Hiding on close, or showing an already visible dialog, skips the wait. An answer timed
        // only by the event loop would arrive inside wait.exec(), before the base class has shown
        // anything.
        if (visible && !isVisible()) {
            QEventLoop wait;
            QTimer::singleShot(30, &wait, &QEventLoop::quit);
            wait.exec();
            loaded = true;
        }
        QDialog::setVisible(visible);
    }
    bool loaded = false;
};

} // namespace

class TestModalSeam : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ModalSeam::reset(); }
    void cleanup() { ModalSeam::reset(); }

    void queuedResult();
    void actionRunsOnTheShownDialog();
    void openAfterActionTakesNextAnswer();
    void nestedDialogsTakeAnswersInOrder();
    void armedWithoutAnswerClosesAndFlags();
    void unarmedIsPlainExec();
    void answerWaitsForAShowHandlerThatWaits();
    void answerWaitsForShowHandlerThatWaits();
};

void TestModalSeam::queuedResult()
{
    ShowFilledDialog dialog;
    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(ModalSeam::armed());
    QCOMPARE(ModalSeam::pendingAnswers(), 1);
    QCOMPARE(execModal(&dialog), 6);
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    const ModalSeam::ShownDialog shown = ModalSeam::lastShown();
    QCOMPARE(shown.title, QStringLiteral("Title"));
    QCOMPARE(shown.text, QStringLiteral("Filled when shown")); // visible labels only, as on screen
    QCOMPARE(shown.result, 6);
    QVERIFY(!shown.unanswered);
    QVERIFY(!dialog.isVisible());
}

void TestModalSeam::actionRunsOnTheShownDialog()
{
    ShowFilledDialog dialog;
    bool wasVisible = false;
    ModalSeam::queueAction([&](QDialog *dlg) {
        wasVisible = dlg->isVisible();
        QCOMPARE(dlg, &dialog);
        dlg->done(42);
    });
    QCOMPARE(execModal(&dialog), 42);
    QVERIFY(wasVisible);
}

void TestModalSeam::openAfterActionTakesNextAnswer()
{
    QDialog dialog;
    int actions = 0;
    // Neither action closes the dialog, so it takes the next answer each time: two actions raise
    // the counter to 2, then Cancel ends the dialog with 2. It stays one dialog, hence a shown
    // count of 1.
    ModalSeam::queueAction([&actions](QDialog *) { ++actions; });
    ModalSeam::queueAction([&actions](QDialog *) { ++actions; });
    ModalSeam::queueResult(ModalResult::Cancel);
    QCOMPARE(execModal(&dialog), 2);
    QCOMPARE(actions, 2);
    QCOMPARE(ModalSeam::shownCount(), 1);
}

void TestModalSeam::nestedDialogsTakeAnswersInOrder()
{
    QDialog outer;
    outer.setWindowTitle(QStringLiteral("Outer"));
    int innerResult = -1;
    ModalSeam::queueAction([&innerResult](QDialog *dlg) {
        QDialog inner(dlg);
        inner.setWindowTitle(QStringLiteral("Inner"));
        // Runs inside the outer dialog's action, so the inner dialog takes the next queued answer,
        // No (7), before the outer one ends with Ok (1).
        innerResult = execModal(&inner);
        dlg->done(ModalResult::Ok);
    });
    ModalSeam::queueResult(ModalResult::No);
    QCOMPARE(execModal(&outer), 1);
    QCOMPARE(innerResult, 7);
    const QList<ModalSeam::ShownDialog> shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].title, QStringLiteral("Outer"));
    QCOMPARE(shown[1].title, QStringLiteral("Inner"));
}

void TestModalSeam::armedWithoutAnswerClosesAndFlags()
{
    QDialog first;
    // Using up this answer leaves the seam armed with an empty queue. That is why the next dialog
    // is closed with 0 instead of waiting for a user.
    ModalSeam::queueResult(ModalResult::Ok);
    QCOMPARE(execModal(&first), 1);
    QDialog forgotten;
    forgotten.setWindowTitle(QStringLiteral("Forgotten"));
    QTest::ignoreMessage(QtWarningMsg, "execModal: no queued answer for QDialog \"Forgotten\"");
    QCOMPARE(execModal(&forgotten), 0);
    QVERIFY(ModalSeam::lastShown().unanswered);
}

void TestModalSeam::unarmedIsPlainExec()
{
    QVERIFY(!ModalSeam::armed());
    QDialog dialog;
    // With nothing queued execModal() blocks, so this timer, fired from the dialog's own event
    // loop, has to close it.
    QTimer::singleShot(0, &dialog, [] {
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            modal->done(5);
    });
    QCOMPARE(execModal(&dialog), 5);
    QVERIFY(!ModalSeam::lastShown().unanswered);
}

void TestModalSeam::answerWaitsForAShowHandlerThatWaits()
{
    WaitingShowDialog dialog;
    bool loadedWhenAnswered = false;
    bool visibleWhenAnswered = false;
    // Both states are copied at the moment of the answer; after execModal() loaded would be true
    // whatever the order was.
    ModalSeam::queueAction([&](QDialog *shown) {
        loadedWhenAnswered = dialog.loaded;
        visibleWhenAnswered = shown->isVisible();
        shown->done(ModalResult::Ok);
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QVERIFY(loadedWhenAnswered);
    QVERIFY(visibleWhenAnswered);
}

// A show handler that waits for the server runs a local event loop; the answer must not come in the
// middle of it, while the dialog is half filled.
void TestModalSeam::answerWaitsForShowHandlerThatWaits()
{
    // Unlike WaitingShowDialog this one is already visible while it waits, so visibility cannot
    // tell that it is ready.
    class LoadingDialog : public QDialog
    {
    public:
        bool loaded = false;
        void setVisible(bool visible) override
        {
            // Read before the base call, which makes isVisible() true.
            const bool showing = visible && !isVisible();
            QDialog::setVisible(visible);
            if (showing) {
                // Marks the show handler as running until the block ends, after loaded is set, so
                // the answer is held back during wait.exec().
                ModalSeam::ShowHandlerScope busy(this);
                QEventLoop wait;
                QTimer::singleShot(50, &wait, &QEventLoop::quit);
                wait.exec();
                loaded = true;
            }
        }
    };
    LoadingDialog dialog;
    bool loadedWhenAnswered = false;
    ModalSeam::queueAction([&](QDialog *dlg) {
        loadedWhenAnswered = dialog.loaded;
        dlg->done(ModalResult::Ok);
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QVERIFY(loadedWhenAnswered);
}

QTEST_MAIN(TestModalSeam)
#include "tst_modalseam.moc"
