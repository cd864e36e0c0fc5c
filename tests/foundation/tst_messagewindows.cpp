/*
 * Checks two message windows: a plain notice that sizes itself to its text, and a popup that can
 * be told not to appear again. Windows are driven by actions queued on ModalSeam before the
 * blocking call. The popup looks up its key in the user data store before showing, and writes to
 * the store when it is answered with the box ticked; an in-memory store stands in here, counts the
 * calls and can be made to throw. Each test gets a new store, so silencing one message cannot leak
 * into the next test.
 */
#include "foundation/AppExceptionHandler.h"
#include "foundation/FakePhraseTable.h"
#include "foundation/ModalSeam.h"
#include "foundation/UserData.h"
#include "foundation/XPButton.h"
#include "foundation/frmPopupQVMessage.h"
#include "foundation/frmShowQVMessage.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <stdexcept>

namespace {

// The server's per-user store, in memory, with faults on demand.
class FakeUserDataStore : public UserDataStore
{
public:
    QByteArray getUserData(const QString &category, const QString &name) override
    {
        ++gets;
        if (failGet)
            throw std::runtime_error("Session expired");
        // An unknown key gives an empty array, not an error; the popup takes that as "not
        // silenced".
        return values.value({category, name});
    }
    QStringList getUserDataCategory(const QString &category) override
    {
        QStringList names;
        // The map is ordered by category and then by name, so the names of a category come out
        // sorted.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key().first == category)
                names << it.key().second;
        }
        return names;
    }
    void setUserData(const QString &category, const QString &name, const QByteArray &stuff) override
    {
        ++sets;
        if (failSet)
            throw std::runtime_error("Session expired");
        values.insert({category, name}, stuff);
    }
    void deleteUserData(const QString &category, const QString &name) override
    {
        values.remove({category, name});
    }

    QMap<QPair<QString, QString>, QByteArray> values;
    int gets = 0;
    int sets = 0;
    bool failGet = false;
    bool failSet = false;
};

// Builds an action that sets the tick box and then clicks the named button. The tick has to come
// first, since the click is what reads it and ends the dialog. Only the pointer to the name is
// captured, so the string must live until the action has run; literals do, a temporary would not.
ModalSeam::Action answerWith(const char *button, bool tick)
{
    return [button, tick](QDialog *dlg) {
        auto *popup = qobject_cast<TfrmPopupQVMessage *>(dlg);
        QVERIFY(popup);
        popup->ckDoNotShowAgain()->setChecked(tick);
        QTest::mouseClick(namedControl<QPushButton>(dlg, button), Qt::LeftButton);
    };
}

int showPopup(const QString &key, bool yesNo, bool suppressedYes = true)
{
    // A new window for each call, so if a later call stays silent the reason must lie in the store
    // and not in state kept by the window.
    TfrmPopupQVMessage popup;
    popup.MessageKey = key;
    popup.MessageText = QStringLiteral("Refreshing a smart list can take a while.");
    popup.YesNo = yesNo;
    popup.SuppressedYes = suppressedYes;
    return popup.ShowModal();
}

} // namespace

class TestMessageWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        ModalSeam::reset();
        // The test keeps its own reference to the store it installs, so it can preset values and
        // faults and read the counters while the windows use the same object.
        m_store = std::make_shared<FakeUserDataStore>();
        setUserDataStore(m_store);
    }
    // Undoes the process-wide settings a test may have changed: store, phrase table and exception
    // handler. Leftover answers are a failure, as they mean that a window expected by the test did
    // not appear.
    void cleanup()
    {
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        ModalSeam::reset();
        setUserDataStore(nullptr);
        setPhraseTable(nullptr);
        setAppExceptionHandler({});
    }

    void showMessageSizesToText();
    void showMessageShowsEveryLine();
    void showMessageClosesWithButtonOrEnter();
    void showMessageTranslatesItself();
    void popupPanelsAndText();
    void untickedAnswerStoresNothing();
    void tickedAnswerSilences_data();
    void tickedAnswerSilences();
    void keysAreSilencedIndependently();
    void closeBoxStoresNothing();
    void storedValueTest_data();
    void storedValueTest();
    void failedStoreKeepsTheWindowOpen();
    void failedLookupLeavesShowModal();
    void withoutStoreEverythingShows();

private:
    std::shared_ptr<FakeUserDataStore> m_store;
};

// The window is the label plus a fixed margin of 25 by 75 pixels, so a label of 100 by 20 gives a
// window of 125 by 95. The label may be at most 453 wide; short text stays below that and long
// text wraps, growing in height instead.
void TestMessageWindows::showMessageSizesToText()
{
    QSize shortSize;
    QSize longSize;
    QRect shortLabel;
    QRect longLabel;
    int buttonLeft = 0;
    int buttonWidth = 0;
    // Sizes are copied out while the window is open, because showMessageForm keeps the form to
    // itself.
    ModalSeam::queueAction([&](QDialog *dlg) {
        auto *form = qobject_cast<TfrmShowQVMessage *>(dlg);
        shortSize = form->size();
        shortLabel = form->lblMsg()->geometry();
        buttonLeft = form->btnOk()->x();
        buttonWidth = form->btnOk()->width();
        dlg->done(1);
    });
    showMessageForm(QStringLiteral("Saved."));
    ModalSeam::queueAction([&](QDialog *dlg) {
        auto *form = qobject_cast<TfrmShowQVMessage *>(dlg);
        longSize = form->size();
        longLabel = form->lblMsg()->geometry();
        dlg->done(1);
    });
    showMessageForm(
        QStringLiteral("The server could not complete the request because the session has expired. ")
            .repeated(4));

    QCOMPARE(ModalSeam::shownDialogs().at(0).text, QStringLiteral("Saved."));
    QVERIFY(shortLabel.width() < 453);
    QCOMPARE(shortSize, QSize(shortLabel.width() + 25, shortLabel.height() + 75));
    // Both halves are rounded down separately, as in the expected formula: a window 125 wide with
    // a button 75 wide gives 62 - 37 = 25.
    QCOMPARE(buttonLeft, shortSize.width() / 2 - buttonWidth / 2);

    QVERIFY(longLabel.width() <= 453);
    // A lower bound too, so that wrapping far too early, into a narrow and tall window, would also
    // fail.
    QVERIFY(longLabel.width() > 400);
    QVERIFY(longLabel.height() > shortLabel.height());
    QCOMPARE(longSize, QSize(longLabel.width() + 25, longLabel.height() + 75));
    QCOMPARE(longLabel.topLeft(), QPoint(8, 9));
}

void TestMessageWindows::showMessageShowsEveryLine()
{
    // Random messages of random words; a label that is measured at one width and wrapped at another
    // loses its last line now and then, so many are tried.
    QRandomGenerator random(20241226);
    const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:!?-'0123456789");
    TfrmShowQVMessage form;
    for (int round = 0; round < 2000; ++round) {
        QStringList words;
        // bounded(n) yields 0 to n - 1, so a message has 1 to 90 words of 1 to 12 characters and
        // is never empty.
        const int wordCount = 1 + random.bounded(90);
        for (int w = 0; w < wordCount; ++w) {
            QString word;
            const int length = 1 + random.bounded(12);
            for (int c = 0; c < length; ++c)
                word += letters.at(random.bounded(letters.size()));
            words << word;
        }
        const QString text = words.join(u' ');
        form.lblMsg()->setText(text);
        // The text is set while the form is hidden, and the checks below expect the new size right
        // after show(). Hiding the form at the end of each round gives the next text a fresh show
        // as well.
        form.show();
        const QLabel *shown = form.lblMsg();

        // The same label with room to spare below: whatever it draws below the shown height was cut off.
        QLabel roomy;
        roomy.setFont(shown->font());
        roomy.setTextFormat(shown->textFormat());
        roomy.setAlignment(shown->alignment());
        roomy.setWordWrap(true);
        roomy.setText(text);
        roomy.resize(shown->width(), shown->height() + 60);
        QPalette palette = roomy.palette();
        // Fixed black on white keeps the search for ink independent of the desktop's colours.
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        roomy.setPalette(palette);
        roomy.setAutoFillBackground(true);
        QImage image(roomy.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        roomy.render(&image);
        int lastInkRow = -1;
        // Searches upwards from the bottom and stops at the first row with a dark pixel, which is
        // the lowest one drawn. The value stays -1 if there is none, and that passes the check
        // below.
        for (int y = image.height() - 1; y >= 0 && lastInkRow < 0; --y) {
            // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what makes this cast
            // valid.
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // A threshold rather than pure black, because smoothed glyph edges are grey; very
                // faint ones are not counted.
                if (qGray(row[x]) < 160) {
                    lastInkRow = y;
                    break;
                }
            }
        }
        // Rows count from 0, so with a label 40 high the lowest allowed ink row is 39.
        QVERIFY2(lastInkRow < shown->height(),
                 qPrintable(QStringLiteral("round %1, label %2 x %3, ink down to %4: %5")
                                .arg(round)
                                .arg(shown->width())
                                .arg(shown->height())
                                .arg(lastInkRow)
                                .arg(text)));
        QVERIFY(shown->width() <= 453);
        QCOMPARE(form.size(), QSize(shown->width() + 25, shown->height() + 75));
        form.hide();
    }
}

void TestMessageWindows::showMessageClosesWithButtonOrEnter()
{
    ModalSeam::queueAction([](QDialog *dlg) {
        QTest::mouseClick(qobject_cast<TfrmShowQVMessage *>(dlg)->btnOk(), Qt::LeftButton);
    });
    showMessageForm(QStringLiteral("One"));
    ModalSeam::queueAction([](QDialog *dlg) { QTest::keyClick(dlg, Qt::Key_Return); });
    showMessageForm(QStringLiteral("Two"));
    const QList<ModalSeam::ShownDialog> shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].result, 1);
    QCOMPARE(shown[1].result, 1);
    QVERIFY(!shown[1].unanswered);
}

void TestMessageWindows::showMessageTranslatesItself()
{
    // The button is found under "Ok", in this exact spelling, and keeps its accelerator: the
    // caption becomes "&D'accord".
    ScopedPhraseTable table({{"Korvanta Mailhouse:", "Courrier Korvanta :"}, {"Ok", "D'accord"}});
    QString button;
    ModalSeam::queueAction([&button](QDialog *dlg) {
        button = qobject_cast<TfrmShowQVMessage *>(dlg)->btnOk()->text();
        dlg->done(1);
    });
    showMessageForm(QStringLiteral("Saved."));
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("Courrier Korvanta :"));
    QCOMPARE(button, QStringLiteral("&D'accord"));
}

void TestMessageWindows::popupPanelsAndText()
{
    ScopedPhraseTable table({{"Do not show this message again", "Ne plus afficher ce message"}});
    for (const bool yesNo : {true, false}) {
        // Both start as the opposite of what is expected, so the comparisons fail if the action
        // never runs.
        bool yesNoVisible = !yesNo;
        bool okVisible = yesNo;
        QString tick;
        ModalSeam::queueAction([&](QDialog *dlg) {
            auto *popup = qobject_cast<TfrmPopupQVMessage *>(dlg);
            yesNoVisible = popup->YesNoPanel()->isVisible();
            okVisible = popup->OkPanel()->isVisible();
            tick = popup->ckDoNotShowAgain()->text();
            QCOMPARE(popup->lbMessage()->text(), popup->MessageText);
            dlg->done(2);
        });
        QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), yesNo), 2);
        QCOMPARE(yesNoVisible, yesNo);
        QCOMPARE(okVisible, !yesNo);
        QCOMPARE(tick, QStringLiteral("Ne plus afficher ce message"));
    }
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Refreshing a smart list can take a while."));

    // The tick box reads whole, beside the buttons, never under them.
    ModalSeam::queueAction([](QDialog *dlg) {
        auto *popup = qobject_cast<TfrmPopupQVMessage *>(dlg);
        QCheckBox *tick = popup->ckDoNotShowAgain();
        QVERIFY(tick->width() >= tick->sizeHint().width());
        QVERIFY(dlg->rect().contains(tick->geometry()));
        // These buttons do not sit directly in the dialog's coordinates, so their corners are
        // mapped there before being compared with the tick box.
        for (QPushButton *button : {popup->btnYes(), popup->btnNo()})
            QVERIFY(!QRect(button->mapTo(dlg, QPoint(0, 0)), button->size()).intersects(tick->geometry()));
        dlg->done(2);
    });
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), true), 2);
}

// Without the tick the answer is returned but not remembered. The second call looks in the store
// again and shows the window again, hence two reads, two windows and no write.
void TestMessageWindows::untickedAnswerStoresNothing()
{
    ModalSeam::queueAction(answerWith("btnYes", false));
    QCOMPARE(showPopup(QStringLiteral("SmartlistRefresh"), true), 6);
    QCOMPARE(m_store->sets, 0);
    QVERIFY(m_store->values.isEmpty());

    ModalSeam::queueAction(answerWith("btnNo", false));
    QCOMPARE(showPopup(QStringLiteral("SmartlistRefresh"), true), 7);
    QCOMPARE(ModalSeam::shownCount(), 2); // shown again
    QCOMPARE(m_store->gets, 2);
}

// Column "answered" is the result of the visible window, "silenced" that of the next call with the
// same key. For a question the silent result depends on SuppressedYes alone and not on what the
// user once clicked: in the last row the user says No (7), yet later calls return 6. A notice
// returns 1 either way.
void TestMessageWindows::tickedAnswerSilences_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answered");
    QTest::addColumn<bool>("suppressedYes");
    QTest::addColumn<int>("silenced");

    QTest::newRow("notice") << false << "btnOk" << 1 << true << 1;
    QTest::newRow("notice ignores SuppressedYes") << false << "btnOk" << 1 << false << 1;
    QTest::newRow("question, yes, suppressed yes") << true << "btnYes" << 6 << true << 6;
    QTest::newRow("question, yes, suppressed no") << true << "btnYes" << 6 << false << 7;
    QTest::newRow("question, no, suppressed yes") << true << "btnNo" << 7 << true << 6;
}

void TestMessageWindows::tickedAnswerSilences()
{
    QFETCH(bool, yesNo);
    QFETCH(QString, button);
    QFETCH(int, answered);
    QFETCH(bool, suppressedYes);
    QFETCH(int, silenced);

    // Held in a local because the queued action keeps only the pointer; it must outlive the
    // showPopup call below.
    const QByteArray name = button.toLatin1();
    ModalSeam::queueAction(answerWith(name.constData(), true));
    QCOMPARE(showPopup(QStringLiteral("TimezoneWarning"), yesNo), answered);
    // The stored value is the key, a CR LF and the marker text, filed under category WDIAG with
    // the key as name.
    QCOMPARE(m_store->values.value({QStringLiteral("WDIAG"), QStringLiteral("TimezoneWarning")}),
             QByteArray("TimezoneWarning\r\nDont Show"));

    // Silenced now: no window, the answer comes from the caller's SuppressedYes.
    QCOMPARE(showPopup(QStringLiteral("TimezoneWarning"), yesNo, suppressedYes), silenced);
    QCOMPARE(ModalSeam::shownCount(), 1);
}

void TestMessageWindows::keysAreSilencedIndependently()
{
    ModalSeam::queueAction(answerWith("btnYes", true));
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), true), 6);
    ModalSeam::queueAction(answerWith("btnNo", false));
    QCOMPARE(showPopup(QStringLiteral("SmartlistRefresh"), true), 7);
    // No answer is queued for this call: the message is silenced, and SuppressedYes is false, so 7
    // comes back without a window and the count stays at 2.
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), true, false), 7);
    QCOMPARE(ModalSeam::shownCount(), 2);
    QCOMPARE(m_store->getUserDataCategory(QStringLiteral("WDIAG")),
             QStringList{QStringLiteral("ImporterWarning")});
}

// Closing the window is no answer, so even a ticked box is ignored and the result is 2. The second
// call proves it by needing an answer of its own.
void TestMessageWindows::closeBoxStoresNothing()
{
    ModalSeam::queueAction([](QDialog *dlg) {
        qobject_cast<TfrmPopupQVMessage *>(dlg)->ckDoNotShowAgain()->setChecked(true);
        dlg->close();
    });
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), true), 2);
    QCOMPARE(m_store->sets, 0);
    ModalSeam::queueResult(1);
    showPopup(QStringLiteral("ImporterWarning"), false);
    QCOMPARE(ModalSeam::shownCount(), 2); // still active
}

// A message is silenced when "Dont Show" occurs anywhere in the stored bytes, with exact case.
// "Dont Showing" therefore counts and "dont show" does not. The last row has a byte above 127 in
// front of the marker, which must not disturb the search.
void TestMessageWindows::storedValueTest_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("silenced");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("written by us") << QByteArray("Key\r\nDont Show") << true;
    QTest::newRow("anywhere in the value") << QByteArray("xx Dont Showing yy") << true;
    QTest::newRow("case counts") << QByteArray("Key\r\ndont show") << false;
    QTest::newRow("other text") << QByteArray("Key\r\nShow") << false;
    QTest::newRow("8-bit bytes around it") << QByteArray("K\xE9y\r\nDont Show") << true;
}

void TestMessageWindows::storedValueTest()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, silenced);
    m_store->values.insert({QStringLiteral("WDIAG"), QStringLiteral("Key")}, stored);
    // Queued only when a window should appear; otherwise the unused answer would fail cleanup. The
    // queued 6 differs from the 7 that a silenced question gives with SuppressedYes false, so the
    // result tells which path was taken.
    if (!silenced)
        ModalSeam::queueResult(6);
    QCOMPARE(showPopup(QStringLiteral("Key"), true, false), silenced ? 7 : 6);
    QCOMPARE(ModalSeam::shownCount(), silenced ? 0 : 1);
    QCOMPARE(TfrmPopupQVMessage::isSilencedValue(stored), silenced);
}

// One showPopup call uses both queued answers. The first ticks the box and clicks Yes; the write
// throws, the error is reported once and the window stays open. The second clicks No without the
// tick, needs no write and ends the same window with 7.
void TestMessageWindows::failedStoreKeepsTheWindowOpen()
{
    QStringList reported;
    collectAppFailures(reported);
    m_store->failSet = true;
    bool openAfterFailure = false;
    ModalSeam::queueAction([&openAfterFailure](QDialog *dlg) {
        answerWith("btnYes", true)(dlg);
        openAfterFailure = dlg->isVisible();
    });
    ModalSeam::queueAction(answerWith("btnNo", false));
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), true), 7);
    QVERIFY(openAfterFailure);
    QCOMPARE(reported, QStringList{QStringLiteral("Session expired")});
    QVERIFY(m_store->values.isEmpty());
}

// A failing read is treated differently from a failing write: there is no window yet to keep open,
// so the exception passes through ShowModal to the caller and nothing is shown.
void TestMessageWindows::failedLookupLeavesShowModal()
{
    m_store->failGet = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, showPopup(QStringLiteral("ImporterWarning"), true));
    QCOMPARE(ModalSeam::shownCount(), 0);
}

// With no store the tick has nowhere to go, so the popup still closes normally with 1 and the same
// key shows a window again next time.
void TestMessageWindows::withoutStoreEverythingShows()
{
    setUserDataStore(nullptr);
    ModalSeam::queueAction(answerWith("btnOk", true));
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), false), 1);
    ModalSeam::queueResult(1);
    QCOMPARE(showPopup(QStringLiteral("ImporterWarning"), false), 1);
    QCOMPARE(ModalSeam::shownCount(), 2);
}

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
