/*
 * Tests the list of reply-to addresses and its editor against a sandbox server, comparing the
 * screen with what the server stores. The sandbox is started and logged in to once; init() then
 * restores the demo data and the session for each case. runManager() shows the list modally, and
 * an editor opened from it is worked by a further action queued just before the click that opens
 * it. stored(), storedDefault() and idOf() read the server's state directly, so they do not repeat
 * what a dialog believes. The last case calls the service without a dialog.
 */
#include "sending/dialogs/InboundAddresses.h"
#include "sending/dialogs/frmInboundCreate.h"
#include "sending/dialogs/frmInboundManager.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/FakePhraseTable.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "lists/ItemClicks.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;

namespace {

// Used to start the sandbox and to log in, so both sides agree on it.
const QString Password = QStringLiteral("Demo-pass1");
// init() puts it into the client's settings on the server and into those of the session. Many
// expected texts spell it out, so a change here must be made there as well.
const QString Domain = QStringLiteral("in.demo-company.example");
constexpr qint32 DemoClient = 1;

// One stored address as the sandbox holds it, copied under its lock.
struct Stored
{
    qint32 id = 0;
    QString email;
    // Pairs of event code and forward address in stored order. Lists compare in order, so the
    // cases can check the sequence too.
    QList<QPair<int, QString>> forwards;
};

// Kinds in the editor's order: Replies, Unsubscribes, Auto Replies, Hard, Soft and Spam Bounces, Mailbox
// Full.
enum Kind
{
    // The values are positions, starting at 0, in inboundForwardKinds() and for forwardBox() and
    // forwardEdit(). They are not the codes sent to the server: Replies is position 0 but is
    // stored as event 37.
    Replies,
    Unsubscribes,
    AutoReplies,
    HardBounces,
    SoftBounces,
    SpamBounces,
    MailboxFull
};

QStringList lineTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// A partly checked box would count as unchecked.
QList<bool> lineChecks(const QListWidget *list)
{
    QList<bool> checks;
    for (int i = 0; i < list->count(); ++i)
        checks.append(list->item(i)->checkState() == Qt::Checked);
    return checks;
}

// A click on the line's check box, where a user toggles it.
void clickLineCheck(QListWidget *list, int row)
{
    // The rectangle is in the coordinates of the viewport, which is why the click goes to the
    // viewport and not to the list. The row must exist, since its item is used without a check.
    const QRect rect = list->visualItemRect(list->item(row));
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = rect;
    // The style works out a place for the check box only if told that the item has one; the text
    // is given as well so that the layout resembles the painted line.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list->item(row)->text();
    // Asking the style for the position keeps the click on the box whatever style the tests run
    // with.
    const QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
}

// A click on the line's text, which selects it and leaves its check alone.
void clickLineText(QListWidget *list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    // Ten pixels in from the right edge is well away from the check box at the start of the line.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
}

// Matches the whole text with its case and gives -1 if no line has it.
int lineOf(const QListWidget *list, const QString &email)
{
    return int(lineTexts(list).indexOf(email));
}

} // namespace

class TestReplyTo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void managerListsTheServersAddresses();
    void serverTextsArePlainAndUntranslated();
    void checkingALineMakesItTheDefaultAtOnce();
    void doneNeedsADefault();
    void editingKeepsTheDefaultAsItIs_data();
    void editingKeepsTheDefaultAsItIs();
    void editorShowsTheStoredAddress_data();
    void editorShowsTheStoredAddress();
    void createPutsTheMailboxInTheDomain_data();
    void createPutsTheMailboxInTheDomain();
    void editorControlsFollowTheirBoxes();
    void saveStopsOnAnEmptyField_data();
    void saveStopsOnAnEmptyField();
    void cancelChangesNothing();
    void deleteAsksFirst();
    void serverFaultLeavesTheLastLoad();
    void clientWithoutInboundDomainUsesTheDefaultDomain();
    void withoutProxyNothingIsListed();
    void helpShowsTheSameText();
    void sandboxKeepsMailboxesHonest();

private:
    QList<Stored> stored(qint32 client = DemoClient) const;
    qint32 storedDefault(qint32 client = DemoClient) const;
    qint32 idOf(const QString &email) const;
    // Shows the manager modally: the action works on it while it is up; it is closed afterwards.
    void runManager(TfrmInboundManager &manager, const std::function<void(TfrmInboundManager &)> &action);

    std::unique_ptr<SandboxServer> m_sandbox;
    // The demo data as it was before the first case. Copying it copies shared pointers to the
    // addresses, so the objects behind them must not be changed by a case.
    qv::sandbox::SandboxReplyToData m_demoData;
    QStringList m_failures;
    QString m_token;
};

// The steps build on one another: the snapshot is taken before any case can change the data, and
// the token needs a running server. A failed start ends the function here, before the pointer is
// used.
void TestReplyTo::initTestCase()
{
    m_sandbox = startSandbox(QString(), Password);
    QVERIFY(m_sandbox);
    m_demoData = m_sandbox->withState([](SandboxState &state) { return state.replyTo; });
    // One log-in for all cases: the sandbox lets the account have one session at a time.
    m_token = sandboxToken(*m_sandbox, Password);
}

// Each case gets fresh server data, a fresh session and empty seams. The session is reset before
// its path, token and settings are filled in, as the reset would otherwise discard them, and the
// service is created once path and token are there.
void TestReplyTo::init()
{
    // Every case starts from the demo data again (deep copies, so no case changes another's).
    m_sandbox->withState([this](SandboxState &state) {
        // After this assignment the state still shares its address objects with m_demoData; the
        // loops below separate them.
        state.replyTo = m_demoData;
        for (auto &client : state.replyTo.clients) {
            for (auto &address : client.addresses) {
                // Copying an address copies the pointers to its forward events, not the events.
                // The list is therefore emptied and refilled with copies; otherwise an edited rule
                // would show up in m_demoData and in later cases.
                auto copy = std::make_shared<QVInboundAddress>(*address);
                copy->ForwardEvents.clear();
                for (const auto &event : address->ForwardEvents)
                    copy->ForwardEvents.append(std::make_shared<QVInboundEventForward>(*event));
                // The loop variable is a reference, so this replaces the pointer in the server's
                // state and leaves the one in m_demoData alone.
                address = copy;
            }
        }
        // Set again for each case because one of them clears the domain on the server.
        state.client->Settings->InboundDomain = Domain;
    });
    ModalSeam::reset();
    Session().reset();
    collectAppFailures(m_failures);
    Session().WebServiceBasePath = m_sandbox->basePath();
    Session().CurrentUser.Token = m_token;
    CreateSendMessageService();
    // The session has a settings object of its own. The dialogs read the domain from it, while the
    // server checks against the settings in its state, so the same domain has to go into both.
    Session().ClientSettings = std::make_shared<QVClientSettings>();
    Session().ClientSettings->InboundDomain = Domain;
}

// Clears the global state a case may have set. The handler comes first because it writes into a
// member of this object.
void TestReplyTo::cleanup()
{
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    resetSessionHooks();
}

// Copies plain values while the state is locked, so the result stays valid and unchanged when a
// dialog later alters the server. An unknown client gives an empty list.
QList<Stored> TestReplyTo::stored(qint32 client) const
{
    return m_sandbox->withState([client](SandboxState &state) {
        QList<Stored> result;
        for (const auto &address : state.replyTo.clients.value(client).addresses) {
            Stored s{address->ID, address->Email, {}};
            for (const auto &event : address->ForwardEvents)
                s.forwards.append({event->EventId, event->Email});
            result.append(s);
        }
        return result;
    });
}

// -1 means that the client has no default address.
qint32 TestReplyTo::storedDefault(qint32 client) const
{
    return m_sandbox->withState(
        [client](SandboxState &state) { return state.replyTo.clients.value(client).defaultId; });
}

// Looks up an address of the demo client by its exact text, so the cases need not know the IDs in
// the demo data. -1 stands for not found.
qint32 TestReplyTo::idOf(const QString &email) const
{
    for (const Stored &s : stored()) {
        if (s.email == email)
            return s.id;
    }
    return -1;
}

// The action is copied into the queued lambda and the manager is held by reference, which is sound
// because execModal returns before either caller variable ends.
void TestReplyTo::runManager(TfrmInboundManager &manager,
                             const std::function<void(TfrmInboundManager &)> &action)
{
    ModalSeam::queueAction([&manager, action](QDialog *) {
        action(manager);
        // A case may close the manager itself. If it does not, or if a failed check left the
        // action early, it is closed here; otherwise execModal would wait without end.
        if (manager.isVisible())
            manager.done(ModalResult::Cancel);
    });
    execModal(&manager);
}

void TestReplyTo::managerListsTheServersAddresses()
{
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        QCOMPARE(m.windowTitle(), QStringLiteral("Reply-To Addresses"));
        QCOMPARE(m.size(), QSize(300, 299));
        // The lines keep the order in which the server sends the addresses, so a row number is
        // also an index into m.Addresses and stored().
        QCOMPARE(lineTexts(m.lvinbound()), (QStringList{QStringLiteral("replies@in.demo-company.example"),
                                                        QStringLiteral("offers@news.in.demo-company.example"),
                                                        QStringLiteral("bounces@in.demo-company.example"),
                                                        QStringLiteral("info@demo-company.example")}));
        QCOMPARE(lineChecks(m.lvinbound()), (QList<bool>{true, false, false, false}));
        QCOMPARE(m.DefaultAddressID, idOf(QStringLiteral("replies@in.demo-company.example")));
        QCOMPARE(m.Addresses.size(), 4);
        // Nothing is selected yet: edit and delete do nothing.
        m.SpeedButton2()->click();
        m.SpeedButton1()->click();
        // The manager itself is the one dialog shown, so neither the editor nor the question
        // before deleting came up.
        QCOMPARE(ModalSeam::shownCount(), 1);
    });
    QCOMPARE(stored().size(), 4);
    QVERIFY(m_failures.isEmpty());
}

// An address is data and not interface text: it must appear letter for letter, neither rendered as
// markup nor looked up among the phrases.
void TestReplyTo::serverTextsArePlainAndUntranslated()
{
    const QString marked = QStringLiteral("<b>sales</b>@in.demo-company.example");
    m_sandbox->withState([&](SandboxState &state) {
        auto address = std::make_shared<QVInboundAddress>();
        address->ID = 99;
        address->Email = marked;
        state.replyTo.clients[DemoClient].addresses.append(address);
    });
    // A phrase that happens to equal an address must not replace it.
    const ScopedPhraseTable phrases{
        {marked, QStringLiteral("übersetzt")},
        {QStringLiteral("Reply-To Addresses"), QStringLiteral("Antwortadressen")}};
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        // Proves that the phrase table is in use. Without this the untouched address below could
        // simply mean that nothing is translated.
        QCOMPARE(m.windowTitle(), QStringLiteral("Antwortadressen"));
        QCOMPARE(lineTexts(m.lvinbound()).last(), marked);
        // Row 4 is the added address, after the four of the demo data.
        clickLineText(m.lvinbound(), 4);
        // Queued before the click, because the editor is modal and the click does not return while
        // it is open.
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmInboundCreate *>(dialog);
            QVERIFY(editor);
            QCOMPARE(editor->edFrom()->text(), QStringLiteral("<b>sales</b>"));
            // A label guesses its format by default and would render markup, so the plain format
            // has to be set explicitly.
            QCOMPARE(editor->lbldomain()->textFormat(), Qt::PlainText);
            // In the editor XPButton2 cancels.
            editor->findChild<TXPButton *>(QStringLiteral("XPButton2"))->click();
        });
        m.SpeedButton2()->click();
    });
    QVERIFY(m_failures.isEmpty());
}

// A check mark in this list is a choice of one and is saved by the click itself, not by Done. The
// case follows it through a click on another line, a click on the line already checked and the
// space bar, looking at the server after each.
void TestReplyTo::checkingALineMakesItTheDefaultAtOnce()
{
    const qint32 offers = idOf(QStringLiteral("offers@news.in.demo-company.example"));
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        clickLineCheck(m.lvinbound(), 1);
        QCOMPARE(lineChecks(m.lvinbound()), (QList<bool>{false, true, false, false}));
        // On the server before Done, with the address and its rules unchanged.
        QCOMPARE(storedDefault(), offers);
        QCOMPARE(stored().at(1).email, QStringLiteral("offers@news.in.demo-company.example"));
        QCOMPARE(stored().at(1).forwards.size(), 2);

        // Clicking the checked line's box leaves it the default.
        clickLineCheck(m.lvinbound(), 1);
        // The second click does not toggle the mark off, so the client cannot lose its default
        // that way.
        QCOMPARE(lineChecks(m.lvinbound()), (QList<bool>{false, true, false, false}));
        QCOMPARE(storedDefault(), offers);

        // The space bar checks as the mouse does.
        m.lvinbound()->setFocus();
        // The space bar acts on the current line, so the row is chosen first. This alone does not
        // check it.
        m.lvinbound()->setCurrentRow(3);
        QTest::keyClick(m.lvinbound(), Qt::Key_Space);
        QCOMPARE(lineChecks(m.lvinbound()), (QList<bool>{false, false, false, true}));
        QCOMPARE(storedDefault(), idOf(QStringLiteral("info@demo-company.example")));

        m.XPButton1()->click();
        QVERIFY(!m.isVisible());
    });
    // Done closes with Ok here, as a default exists.
    QCOMPARE(manager.result(), int(ModalResult::Ok));
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::doneNeedsADefault()
{
    // Changed on the server before the manager is created, so its first load already finds no
    // default.
    m_sandbox->withState([](SandboxState &state) { state.replyTo.clients[DemoClient].defaultId = -1; });
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        QCOMPARE(m.DefaultAddressID, -1);
        QVERIFY(!lineChecks(m.lvinbound()).contains(true));
        ModalSeam::queueResult(ModalResult::Ok);
        m.XPButton1()->click();
        QVERIFY(m.isVisible());
        QVERIFY(ModalSeam::lastShown().text.contains(
            QStringLiteral("Please check the reply-to address you would like to use as default")));
        // Escape asks the same.
        ModalSeam::queueResult(ModalResult::Ok);
        // Without a default the Escape key is held back like Done, so the window cannot be left
        // that way either.
        QTest::keyClick(&m, Qt::Key_Escape);
        QVERIFY(m.isVisible());
        // The manager, the message after Done and the message after Escape.
        QCOMPARE(ModalSeam::shownCount(), 3);

        // Checking a line stores it as the default at once, and with that the same button closes
        // the window.
        clickLineCheck(m.lvinbound(), 2);
        m.XPButton1()->click();
        QVERIFY(!m.isVisible());
    });
    QCOMPARE(storedDefault(), idOf(QStringLiteral("bounces@in.demo-company.example")));
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::editingKeepsTheDefaultAsItIs_data()
{
    QTest::addColumn<int>("checkFirst"); // the line checked in the manager before editing, -1 none
    QTest::addColumn<int>("edit");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("the default") << -1 << 0 << true;
    QTest::newRow("another") << -1 << 2 << false;
    // The default changed in this window: the editor must know the new one, or an update would
    // take it away again (or give it back to the old one).
    QTest::newRow("the default checked here") << 2 << 2 << true;
    QTest::newRow("the former default after checking another") << 2 << 0 << false;
}

void TestReplyTo::editingKeepsTheDefaultAsItIs()
{
    QFETCH(int, checkFirst);
    QFETCH(int, edit);
    QFETCH(bool, isDefault);
    TfrmInboundManager manager(nullptr);
    qint32 expectedDefault = storedDefault();
    runManager(manager, [&](TfrmInboundManager &m) {
        if (checkFirst >= 0) {
            clickLineCheck(m.lvinbound(), checkFirst);
            expectedDefault = m.Addresses.at(checkFirst)->ID;
        }
        // Kept before the update, because the list is read again afterwards and m.Addresses is
        // filled anew.
        const qint32 edited = m.Addresses.at(edit)->ID;
        clickLineText(m.lvinbound(), edit);
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmInboundCreate *>(dialog);
            QVERIFY(editor);
            // The global pointer refers to the editor while it is open and is null again once the
            // click below has returned.
            QCOMPARE(frmInboundCreate.data(), editor);
            QCOMPARE(editor->Editing, true);
            QCOMPARE(editor->AddressIsDefault, isDefault);
            QCOMPARE(editor->btndone()->text(), QStringLiteral("Update"));
            // A real change, so the update has something to carry besides the default flag.
            clickCheck(editor->forwardBox(SoftBounces));
            editor->forwardEdit(SoftBounces)->setText(QStringLiteral("soft@demo-company.example"));
            editor->btndone()->click();
            QVERIFY(!editor->isVisible());
        });
        m.SpeedButton2()->click();
        QVERIFY(frmInboundCreate.isNull());
        // An edited default stays the default; after editing another address the default is the
        // one from before.
        QCOMPARE(storedDefault(), isDefault ? edited : expectedDefault);
        // 27 is the event code stored for soft bounces.
        QVERIFY(
            stored().at(edit).forwards.contains(qMakePair(27, QStringLiteral("soft@demo-company.example"))));
        // The list was read again and still checks the default.
        QList<bool> expectedChecks;
        // The expectation is built from the addresses now in the manager, in their order, so it
        // holds for whichever line is the default.
        for (const auto &address : m.Addresses)
            expectedChecks.append(address->ID == storedDefault());
        QCOMPARE(lineChecks(m.lvinbound()), expectedChecks);
        QCOMPARE(m.DefaultAddressID, storedDefault());
    });
    QVERIFY(m_failures.isEmpty());
}

// An address is split into mailbox, subdomain and domain. If it lies in the client's domain, the
// label shows that domain with a leading dot and whatever stands between "@" and the domain is the
// subdomain. If not, the label shows the whole foreign domain without a dot and the subdomain
// stays empty.
void TestReplyTo::editorShowsTheStoredAddress_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("subdomain");
    QTest::addColumn<QString>("domainLabel");
    QTest::newRow("in the domain") << QStringLiteral("help@in.demo-company.example") << QStringLiteral("help")
                                   << QString() << QStringLiteral(".in.demo-company.example");
    QTest::newRow("one-label subdomain")
        << QStringLiteral("help@news.in.demo-company.example") << QStringLiteral("help")
        << QStringLiteral("news") << QStringLiteral(".in.demo-company.example");
    // A subdomain may itself contain a dot: "a.b" is kept whole and not cut at its first label.
    QTest::newRow("two-label subdomain")
        << QStringLiteral("help@a.b.in.demo-company.example") << QStringLiteral("help")
        << QStringLiteral("a.b") << QStringLiteral(".in.demo-company.example");
    // The comparison ignores case, but mailbox and subdomain are shown as stored. The label takes
    // the spelling of the client's domain.
    QTest::newRow("domain in capitals")
        << QStringLiteral("Help@News.IN.Demo-Company.example") << QStringLiteral("Help")
        << QStringLiteral("News") << QStringLiteral(".in.demo-company.example");
    // Kept from before the client's domain changed: shown with its own domain, sent back unchanged.
    QTest::newRow("outside, one dot") << QStringLiteral("help@other.example") << QStringLiteral("help")
                                      << QString() << QStringLiteral("other.example");
    QTest::newRow("outside, several dots")
        << QStringLiteral("help@mail.other.example") << QStringLiteral("help") << QString()
        << QStringLiteral("mail.other.example");
    QTest::newRow("parent of the domain")
        << QStringLiteral("help@demo-company.example") << QStringLiteral("help") << QString()
        << QStringLiteral("demo-company.example");
    // Ends with the same letters as the domain, but "xin" is another label. The match therefore
    // needs a dot or the "@" in front of the domain, not just an equal ending.
    QTest::newRow("ends like the domain")
        << QStringLiteral("help@xin.demo-company.example") << QStringLiteral("help") << QString()
        << QStringLiteral("xin.demo-company.example");
}

void TestReplyTo::editorShowsTheStoredAddress()
{
    QFETCH(QString, email);
    QFETCH(QString, mailbox);
    QFETCH(QString, subdomain);
    QFETCH(QString, domainLabel);
    m_sandbox->withState([&](SandboxState &state) {
        auto address = std::make_shared<QVInboundAddress>();
        // An ID given by the case, so the address can be recognized after the update.
        address->ID = 500;
        address->Email = email;
        auto event = std::make_shared<QVInboundEventForward>();
        // The code for spam bounces, so SpamBounces is the one box that may be checked in the
        // editor.
        event->EventId = 28;
        event->Email = QStringLiteral("spam@demo-company.example");
        address->ForwardEvents = {event};
        state.replyTo.clients[DemoClient].addresses.append(address);
    });
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        // Finds the line by its text, which also shows that the manager lists the address as
        // stored.
        clickLineText(m.lvinbound(), lineOf(m.lvinbound(), email));
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmInboundCreate *>(dialog);
            QVERIFY(editor);
            QCOMPARE(editor->windowTitle(), QStringLiteral("Create Reply-To Address"));
            QCOMPARE(editor->size(), QSize(624, 312));
            QCOMPARE(editor->edFrom()->text(), mailbox);
            QCOMPARE(editor->edSubDomain()->text(), subdomain);
            QCOMPARE(editor->cbSubDomain()->isChecked(), !subdomain.isEmpty());
            QCOMPARE(editor->lbldomain()->text(), domainLabel);
            // An existing address is fixed when edited; what can be changed are its forwards. The
            // subdomain box is disabled for the same reason.
            QVERIFY(editor->edFrom()->isReadOnly());
            QVERIFY(editor->edSubDomain()->isReadOnly());
            QVERIFY(!editor->cbSubDomain()->isEnabled());
            for (int kind = Replies; kind <= MailboxFull; ++kind) {
                QCOMPARE(editor->forwardBox(kind)->isChecked(), kind == SpamBounces);
                QCOMPARE(editor->forwardEdit(kind)->isEnabled(), kind == SpamBounces);
            }
            QCOMPARE(editor->forwardEdit(SpamBounces)->text(), QStringLiteral("spam@demo-company.example"));
            // Saves without having touched anything. The address is put together again from its
            // parts, and the checks at the end show that it comes out exactly as it was, capitals
            // and foreign domain included.
            editor->btndone()->click();
        });
        m.SpeedButton2()->click();
    });
    const Stored after = stored().last();
    QCOMPARE(after.id, 500);
    QCOMPARE(after.email, email);
    QCOMPARE(after.forwards, (QList<QPair<int, QString>>{{28, QStringLiteral("spam@demo-company.example")}}));
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::createPutsTheMailboxInTheDomain_data()
{
    QTest::addColumn<bool>("useSubdomain");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in the domain") << false << QStringLiteral("sales@in.demo-company.example");
    QTest::newRow("in a subdomain") << true << QStringLiteral("sales@offers.in.demo-company.example");
}

// A new address is made of mailbox, "@", the optional subdomain and the client's domain. The label
// shows the domain with a leading dot even when no subdomain is used; that dot must not end up in
// the address.
void TestReplyTo::createPutsTheMailboxInTheDomain()
{
    QFETCH(bool, useSubdomain);
    QFETCH(QString, expected);
    // Remembered because creating an address must not make it the default.
    const qint32 defaultBefore = storedDefault();
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmInboundCreate *>(dialog);
            QVERIFY(editor);
            QVERIFY(!editor->Editing);
            QCOMPARE(editor->btndone()->text(), QStringLiteral("&Create"));
            QCOMPARE(editor->lbldomain()->text(), QStringLiteral(".in.demo-company.example"));
            QTest::keyClicks(editor->edFrom(), QStringLiteral("sales"));
            if (useSubdomain) {
                clickCheck(editor->cbSubDomain());
                QTest::keyClicks(editor->edSubDomain(), QStringLiteral("offers"));
            }
            // Checked out of order: they still go in the table's order.
            clickCheck(editor->forwardBox(MailboxFull));
            QTest::keyClicks(editor->forwardEdit(MailboxFull), QStringLiteral("full@demo-company.example"));
            clickCheck(editor->forwardBox(Replies));
            QTest::keyClicks(editor->forwardEdit(Replies), QStringLiteral("team@demo-company.example"));
            // Filled, then unchecked: not sent.
            clickCheck(editor->forwardBox(AutoReplies));
            QTest::keyClicks(editor->forwardEdit(AutoReplies), QStringLiteral("auto@demo-company.example"));
            clickCheck(editor->forwardBox(AutoReplies));
            editor->btndone()->click();
            QVERIFY(!editor->isVisible());
        });
        m.btnAddVar()->click();
        // The list has been read again after the editor closed, and the new address comes last.
        QCOMPARE(lineTexts(m.lvinbound()).last(), expected);
        QCOMPARE(lineChecks(m.lvinbound()).last(), false);
    });
    const Stored created = stored().last();
    QCOMPARE(created.email, expected);
    // 37 is Replies and 29 Mailbox Full. Full was filled in first but is stored second, and the
    // address typed for automatic replies is missing because its box was cleared again.
    QCOMPARE(created.forwards,
             (QList<QPair<int, QString>>{{37, QStringLiteral("team@demo-company.example")},
                                         {29, QStringLiteral("full@demo-company.example")}}));
    QCOMPARE(storedDefault(), defaultBefore);
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::editorControlsFollowTheirBoxes()
{
    // The editor is used without the manager here; it needs nothing from it to create an address.
    TfrmInboundCreate editor(nullptr);
    ModalSeam::queueAction([&](QDialog *) {
        QVERIFY(!editor.edSubDomain()->isEnabled());
        for (int kind = Replies; kind <= MailboxFull; ++kind) {
            QVERIFY(!editor.forwardEdit(kind)->isEnabled());
            // The box carries the event code of its kind, taken from the same table, so box, code
            // and position cannot drift apart unnoticed.
            QCOMPARE(controlTag(editor.forwardBox(kind)), inboundForwardKinds().at(kind).code);
        }
        clickCheck(editor.cbSubDomain());
        QVERIFY(editor.edSubDomain()->isEnabled());
        // The background is set by the dialog along with the enabled state: white when the field
        // can be used and grey when it cannot.
        QCOMPARE(editor.edSubDomain()->palette().color(QPalette::Base), QColor(Qt::white));
        QTest::keyClicks(editor.edSubDomain(), QStringLiteral("news"));
        clickCheck(editor.cbSubDomain());
        QVERIFY(!editor.edSubDomain()->isEnabled());
        // Clearing the box also empties the subdomain. The forward fields below behave otherwise
        // and keep their text, so checking them again brings it back.
        QCOMPARE(editor.edSubDomain()->text(), QString());
        QCOMPARE(editor.edSubDomain()->palette().color(QPalette::Base), QColor(0xD8, 0xDC, 0xE2));

        clickCheck(editor.forwardBox(HardBounces));
        QVERIFY(editor.forwardEdit(HardBounces)->isEnabled());
        QTest::keyClicks(editor.forwardEdit(HardBounces), QStringLiteral("hard@demo-company.example"));
        clickCheck(editor.forwardBox(HardBounces));
        QVERIFY(!editor.forwardEdit(HardBounces)->isEnabled());
        QCOMPARE(editor.forwardEdit(HardBounces)->text(), QStringLiteral("hard@demo-company.example"));
        // Only the field that belongs to the clicked box was switched; its neighbour stays off.
        QVERIFY(!editor.forwardEdit(SoftBounces)->isEnabled());
        // Escape keeps what was typed; Cancel is the way out.
        QTest::keyClick(&editor, Qt::Key_Escape);
        QVERIFY(editor.isVisible());
        // The Escape key did not close the editor, so the action has to do it, or execModal would
        // not return.
        editor.findChild<TXPButton *>(QStringLiteral("XPButton2"))->click();
    });
    QCOMPARE(execModal(&editor), int(ModalResult::Cancel));
    QCOMPARE(stored().size(), 4);
}

// The mailbox is checked before the forwards, and the forwards in the order of the table. In the
// last row Spam Bounces is clicked before Unsubscribes, yet Unsubscribes gets the focus because it
// comes first in the table.
void TestReplyTo::saveStopsOnAnEmptyField_data()
{
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QList<int>>("filled"); // checked kinds with an address
    QTest::addColumn<QList<int>>("empty");  // checked kinds without one
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::newRow("no mailbox") << QString() << QList<int>{Replies} << QList<int>{}
                                << QStringLiteral("You must enter a from address to create.")
                                << QStringLiteral("edFrom");
    QTest::newRow("one empty among filled")
        << QStringLiteral("sales") << QList<int>{Replies, HardBounces, MailboxFull} << QList<int>{SoftBounces}
        << QStringLiteral("You must enter a forward address to create.") << QStringLiteral("txtSoftBounces");
    QTest::newRow("the first empty one takes the focus")
        << QStringLiteral("sales") << QList<int>{} << QList<int>{SpamBounces, Unsubscribes}
        << QStringLiteral("You must enter a forward address to create.") << QStringLiteral("txtUnsubscribes");
}

void TestReplyTo::saveStopsOnAnEmptyField()
{
    QFETCH(QString, mailbox);
    QFETCH(QList<int>, filled);
    QFETCH(QList<int>, empty);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    // init() does not reset the call counts of the sandbox, so the case compares with the count at
    // its start and not with zero.
    const qint32 callsBefore = m_sandbox->withState(
        [](SandboxState &state) { return state.callCounts.value(QStringLiteral("CreateInboundAddress")); });
    TfrmInboundCreate editor(nullptr);
    ModalSeam::queueAction([&](QDialog *) {
        // The focus is part of what is checked, so the editor is made the active window before
        // anything is typed.
        editor.activateWindow();
        QTest::keyClicks(editor.edFrom(), mailbox);
        for (int kind : filled) {
            clickCheck(editor.forwardBox(kind));
            QTest::keyClicks(editor.forwardEdit(kind), QStringLiteral("x@demo-company.example"));
        }
        for (int kind : empty)
            clickCheck(editor.forwardBox(kind));
        // The complaint is a message box of its own and blocks the click below until it is
        // answered.
        ModalSeam::queueResult(ModalResult::Ok);
        editor.btndone()->click();
        QVERIFY(editor.isVisible());
        QVERIFY(ModalSeam::lastShown().text.contains(message));
        // The widget is compared by its object name; the test for null keeps a missing focus from
        // crashing the case, and the comparison then fails instead.
        QCOMPARE(editor.focusWidget() ? editor.focusWidget()->objectName() : QString(), focused);
        editor.findChild<TXPButton *>(QStringLiteral("XPButton2"))->click();
    });
    execModal(&editor);
    QCOMPARE(stored().size(), 4);
    // Together with the unchanged list this shows that the refusal comes from the editor, before a
    // request is sent.
    QCOMPARE(m_sandbox->withState([](SandboxState &state) {
        return state.callCounts.value(QStringLiteral("CreateInboundAddress"));
    }),
             callsBefore);
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::cancelChangesNothing()
{
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        clickLineText(m.lvinbound(), 1);
        ModalSeam::queueAction([&](QDialog *dialog) {
            auto *editor = qobject_cast<TfrmInboundCreate *>(dialog);
            QVERIFY(editor);
            // This address already forwards replies, so the click clears the box: saved, it would
            // remove a rule.
            clickCheck(editor->forwardBox(Replies));
            editor->findChild<TXPButton *>(QStringLiteral("XPButton2"))->click();
        });
        m.SpeedButton2()->click();
        QCOMPARE(lineTexts(m.lvinbound()).size(), 4);
    });
    QCOMPARE(stored().at(1).forwards.size(), 2);
    // The rule for replies, event 37, is still there and still first.
    QCOMPARE(stored().at(1).forwards.first().first, 37);
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::deleteAsksFirst()
{
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        // The default address is deleted on purpose, to see what becomes of the default.
        clickLineText(m.lvinbound(), 0);
        // The answer is queued before the click, because the question is asked inside it. No must
        // leave the server as it was.
        ModalSeam::queueResult(ModalResult::No);
        m.SpeedButton1()->click();
        QCOMPARE(ModalSeam::lastShown().text,
                 QStringLiteral("Are you sure you would like to delete: replies@in.demo-company.example"));
        QCOMPARE(stored().size(), 4);

        clickLineText(m.lvinbound(), 0);
        ModalSeam::queueResult(ModalResult::Yes);
        m.SpeedButton1()->click();
        QCOMPARE(lineTexts(m.lvinbound()), (QStringList{QStringLiteral("offers@news.in.demo-company.example"),
                                                        QStringLiteral("bounces@in.demo-company.example"),
                                                        QStringLiteral("info@demo-company.example")}));
        // The default went with it.
        QCOMPARE(storedDefault(), -1);
        // No other address moves up: the manager and the server both stand at -1, no line is
        // checked, and the user has to choose a new default.
        QCOMPARE(m.DefaultAddressID, -1);
        QVERIFY(!lineChecks(m.lvinbound()).contains(true));
    });
    QCOMPARE(stored().size(), 3);
    QVERIFY(m_failures.isEmpty());
}

// Covers two failures one after the other: a change to an address that no longer exists, and a
// request with a session that the server has forgotten. After either, the window must go on
// showing what it last loaded.
void TestReplyTo::serverFaultLeavesTheLastLoad()
{
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        // Another console deletes the address meanwhile; checking it fails on the server.
        const qint32 bounces = m.Addresses.at(2)->ID;
        // Changes the server behind the window's back, so m.Addresses still has the deleted
        // address.
        m_sandbox->withState([bounces](SandboxState &state) {
            state.replyTo.clients[DemoClient].addresses.removeIf(
                [bounces](const auto &a) { return a->ID == bounces; });
        });
        clickLineCheck(m.lvinbound(), 2);
        QCOMPARE(m_failures.size(), 1);
        QCOMPARE(lineChecks(m.lvinbound()), (QList<bool>{true, false, false, false}));
        QCOMPARE(m.DefaultAddressID, idOf(QStringLiteral("replies@in.demo-company.example")));
        QCOMPARE(storedDefault(), m.DefaultAddressID);

        // A failed read leaves the lines as they were.
        const auto sessions =
            m_sandbox->withState([](SandboxState &state) { return std::exchange(state.sessions, {}); });
        clickLineText(m.lvinbound(), 1);
        // The deletion is confirmed, so it gets as far as the server and fails there.
        ModalSeam::queueResult(ModalResult::Yes);
        m.SpeedButton1()->click();
        QCOMPARE(m_failures.size(), 2);
        // All cases share one log-in, so the sessions taken away above must be put back or the
        // following cases would be refused too.
        m_sandbox->withState([&](SandboxState &state) { state.sessions = sessions; });
        // Four lines remain although the server now holds three addresses: the list was neither
        // emptied nor loaded in part.
        QCOMPARE(lineTexts(m.lvinbound()).size(), 4);
    });
    // These failures were expected. The list is a member shared by all cases, so they are removed
    // before the next one looks at it.
    m_failures.clear();
}

// If the client has no domain of its own, the editor puts the default mail domain into the
// session's settings and works with that.
void TestReplyTo::clientWithoutInboundDomainUsesTheDefaultDomain()
{
    Session().ClientSettings->InboundDomain.clear();
    // Cleared on the server too, or it would still check the new address against the demo domain
    // and refuse it.
    m_sandbox->withState([](SandboxState &state) { state.client->Settings->InboundDomain.clear(); });
    TfrmInboundCreate editor(nullptr);
    // Already true before the editor is shown, so the constructor does it.
    QCOMPARE(Session().ClientSettings->InboundDomain, defaultMailDomain());
    ModalSeam::queueAction([&](QDialog *) {
        QCOMPARE(editor.lbldomain()->text(), u'.' + defaultMailDomain());
        QTest::keyClicks(editor.edFrom(), QStringLiteral("sales"));
        editor.btndone()->click();
    });
    QCOMPARE(execModal(&editor), int(ModalResult::Ok));
    QCOMPARE(stored().last().email, QStringLiteral("sales@") + defaultMailDomain());
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::withoutProxyNothingIsListed()
{
    // Without a service there is nothing to ask. The manager must then come up empty, and the
    // absence is not reported as a failure.
    Session().SendMessageService.reset();
    TfrmInboundManager manager(nullptr);
    QCOMPARE(manager.lvinbound()->count(), 0);
    QVERIFY(manager.Addresses.isEmpty());
    QVERIFY(m_failures.isEmpty());
}

void TestReplyTo::helpShowsTheSameText()
{
    // The text begins with the title of the box, followed by a blank line, as the seam records
    // both together.
    const QString expectedStart =
        QStringLiteral("Help\n\nThe \"Sender Email\" is used as the \"Reply-to\" address in "
                       "your deployment. This is the address were emails");
    TfrmInboundManager manager(nullptr);
    runManager(manager, [&](TfrmInboundManager &m) {
        // Answers the help box of the manager, opened by XPButton2.
        ModalSeam::queueResult(ModalResult::Ok);
        m.XPButton2()->click();
        ModalSeam::queueAction([&](QDialog *dialog) {
            ModalSeam::queueResult(ModalResult::Ok);
            // The names of the buttons are swapped between the two windows: in the editor
            // XPButton1 gives help and XPButton2 cancels.
            dialog->findChild<TXPButton *>(QStringLiteral("XPButton1"))->click();
            dialog->findChild<TXPButton *>(QStringLiteral("XPButton2"))->click();
        });
        m.btnAddVar()->click();
    });
    const QList<ModalSeam::ShownDialog> shown = ModalSeam::shownDialogs();
    // In order of appearance: the manager, its help, the editor and the editor's help. That makes
    // the two help texts entries 1 and 3.
    QCOMPARE(shown.size(), 4);
    const QString managerHelp = shown.at(1).text;
    QVERIFY2(managerHelp.startsWith(expectedStart), qPrintable(managerHelp));
    QVERIFY(managerHelp.contains(QStringLiteral("\"sales@offers.in.demo-company.example\"")));
    QVERIFY(managerHelp.contains(QStringLiteral("The subdomain is optional.")));
    // Three blank lines separate four blocks of text, the title being the first.
    QCOMPARE(managerHelp.count(QStringLiteral("\n\n")), 3);
    QCOMPARE(shown.at(3).text, managerHelp);
    QVERIFY(m_failures.isEmpty());
}

// Checks the rules of the sandbox itself, by calling the service directly. The editor would stop
// some of these requests before they were sent, and the other cases rely on the server refusing
// them.
void TestReplyTo::sandboxKeepsMailboxesHonest()
{
    QVSession &s = Session();
    const auto proxy = s.SendMessageService;
    const QString token = s.SessionToken();
    const auto forward = [](int code, const QString &email) {
        auto event = std::make_shared<QVInboundEventForward>();
        event->EventId = code;
        event->Email = email;
        return event;
    };
    // Turns a call into a yes or no: any standard exception counts as a fault, so the kind of
    // fault is not checked.
    const auto faultOf = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const std::exception &) {
            return true;
        }
        return false;
    };
    // Outside the domain, a second "@", a duplicate, an unknown kind, a kind twice, an empty forward.
    QVERIFY(
        faultOf([&] { proxy->CreateInboundAddress(token, QStringLiteral("x@other.example"), false, {}); }));
    QVERIFY(faultOf([&] {
        proxy->CreateInboundAddress(token, QStringLiteral("x@y@in.demo-company.example"), false, {});
    }));
    // An address is a duplicate even if it differs in capitals from the stored one.
    QVERIFY(faultOf([&] {
        proxy->CreateInboundAddress(token, QStringLiteral("Replies@IN.demo-company.example"), false, {});
    }));
    QVERIFY(faultOf([&] {
        proxy->CreateInboundAddress(token, QStringLiteral("a@in.demo-company.example"), false,
                                    {forward(38, QStringLiteral("f@x.example"))});
    }));
    // The code is the same in both entries while the addresses differ, so it is the repeated kind
    // that is refused.
    QVERIFY(faultOf([&] {
        proxy->CreateInboundAddress(
            token, QStringLiteral("a@in.demo-company.example"), false,
            {forward(5, QStringLiteral("f@x.example")), forward(5, QStringLiteral("g@x.example"))});
    }));
    QVERIFY(faultOf([&] {
        proxy->CreateInboundAddress(token, QStringLiteral("a@in.demo-company.example"), false,
                                    {forward(5, QString())});
    }));
    QVERIFY(faultOf([&] { proxy->DeleteInboundAddress(token, 12345); }));
    // None of the refused calls left an address behind.
    QCOMPARE(stored().size(), 4);

    // A kept address outside the domain may be updated as it stands, but nothing may move out.
    const qint32 info = idOf(QStringLiteral("info@demo-company.example"));
    // This address lies outside the domain, where creating it would be refused; sending it back
    // unchanged is allowed, so its forwards can still be edited.
    proxy->UpdateInboundAddress(token, info, QStringLiteral("info@demo-company.example"), false, {});
    const qint32 replies = idOf(QStringLiteral("replies@in.demo-company.example"));
    QVERIFY(faultOf(
        [&] { proxy->UpdateInboundAddress(token, replies, QStringLiteral("r@other.example"), true, {}); }));
    // The refused update also asked to be the default, and the default is as before.
    QCOMPARE(storedDefault(), replies);

    // Created as default, then updated as not default: the client has no default left.
    const qint32 id =
        proxy->CreateInboundAddress(token, QStringLiteral("new@x.in.demo-company.example"), true, {});
    // Filled in by the call below, which returns the addresses and hands back the ID of the
    // default through this reference.
    qint32 defaultID = 0;
    // The four demo addresses and the one just created.
    QCOMPARE(proxy->GetInboundAddresses(token, defaultID).size(), 5);
    QCOMPARE(defaultID, id);
    // The flag is taken literally: false on the current default removes it. This is why the editor
    // has to know whether its address is the default.
    proxy->UpdateInboundAddress(token, id, QStringLiteral("new@x.in.demo-company.example"), false, {});
    proxy->GetInboundAddresses(token, defaultID);
    QCOMPARE(defaultID, -1);

    // The system administrator's own account holds a mailbox and no default.
    const QString adminPassword = QStringLiteral("Admin-pass1");
    // A second sandbox with a log-in of its own, so the shared one and its single session are left
    // alone.
    auto admin = startSandbox(QString(), {{QStringLiteral("admin"), adminPassword}});
    QVERIFY(admin);
    const QString adminToken = sandboxToken(*admin, adminPassword, QStringLiteral("admin"));
    // Needs its own proxy, made from the base path of the second sandbox, because the one in the
    // session talks to the first.
    const ArrayOfQVInboundAddress adminAddresses =
        GetQVSendMessageSoap(admin->basePath())->GetInboundAddresses(adminToken, defaultID);
    QCOMPARE(adminAddresses.size(), 1);
    QCOMPARE(defaultID, -1);
}

// The plain widget main is enough here. The moc file has to follow, since the test class is
// declared in this source file.
QTEST_MAIN(TestReplyTo)
#include "tst_replyto.moc"
