// The user and group manager window and its dialogs against the sandbox: groups made and deleted after
// a question that names them, a save fault that brings the dialog back with what was typed, the new
// user's wizard with its logins under the password policy, and the rules for a user who is not an
// administrator.

#include "AdminFixture.h"
#include "SandboxServer.h"
#include "admin/users/frmGroupProp.h"
#include "admin/users/frmLoginProp.h"
#include "admin/users/frmUserMan.h"
#include "admin/users/frmUserProp.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace adminfixture;
using qv::sandbox::SandboxServer;

namespace {

// Both accounts are made with these when the sandbox starts. The admin's is also needed to get a
// token in logAs.
const QString demoPassword = QStringLiteral("Demo-pass1");
const QString adminPassword = QStringLiteral("Admin-pass1");

// Searches the whole tree, children included, and returns the first item whose column 0 or column
// 1 equals the text exactly. Both columns count because group trees carry the name in the first
// and the user list in the second. With no match the result is null, so callers that go on to use
// the node either check it or rely on having created it just before.
QTreeWidgetItem *nodeNamed(QTreeWidget *tree, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text || (*it)->text(1) == text)
            return *it;
    }
    return nullptr;
}

// Queues work for a modal dialog that is still to open. The caller names the dialog class, since
// it cannot be deduced from a lambda. Queue it before the click that opens the dialog: that click
// does not return until the dialog is closed, so the action itself has to press OK or Cancel.
template <class D> void act(std::function<void(D *)> action)
{
    // The action is copied into the queued lambda because act has returned by the time the dialog
    // opens. Locals that the caller's lambda captures by reference must still exist during the
    // click.
    ModalSeam::queueAction([action](QDialog *dialog) {
        auto *typed = qobject_cast<D *>(dialog);
        // A failed check here leaves just this lambda: the test is marked as failed with the
        // object name of the dialog that did appear, and the action is not run on the wrong class.
        QVERIFY2(typed, qPrintable(dialog->objectName()));
        action(typed);
    });
}

} // namespace

// Drives the real window through its buttons and reads results from three places: the window's
// trees, the texts that ModalSeam recorded and the sandbox's own state. Each test gets a new
// server and an administrator's token from init, then calls open for a window. Faults that reach
// the application handler are collected in m_failures, so a test can tell a handled fault from
// none.
class TestUserManWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = startSandbox(
            {}, {{QStringLiteral("demo"), demoPassword}, {QStringLiteral("admin"), adminPassword}});
        QVERIFY(m_server);
        // The session is shared by the whole process, so it has to be pointed at this test's
        // server. Dropping the services keeps one left by an earlier test from being used with the
        // new address.
        Session().WebServiceBasePath = m_server->basePath();
        Session().AuthenticateService.reset();
        Session().UserManagerService.reset();
        Session().ListManagerService.reset();
        logAs(QStringLiteral("admin"), adminPassword);
        collectAppFailures(m_failures);
    }
    void cleanup()
    {
        // The window is destroyed while the handler and the server it works with still exist; the
        // server goes last.
        m_window.reset();
        ModalSeam::reset();
        setAppExceptionHandler({});
        m_server.reset();
    }

    void groupsAreMadeAndDeletedAfterANamedQuestion()
    {
        // The new group lands below the node that is current when the button is pressed, which the
        // parent check further down relies on.
        TfrmUserMan &w = open();
        QCOMPARE(w.tvGroups->topLevelItem(0)->text(0), QStringLiteral("(All Users)"));
        QTreeWidgetItem *company = nodeNamed(w.tvGroups, QStringLiteral("Demo Company"));
        QVERIFY(company);
        // The all-users node lists everyone once.
        QCOMPARE(w.lvUsers->topLevelItemCount(),
                 int(w.UserManager->Users().size()) - 1); // admin is in no group

        w.tvGroups->setCurrentItem(company);
        act<TfrmGroupProp>([](TfrmGroupProp *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("New User Group"));
            d->NameEdit->setText(QStringLiteral("Team X"));
            d->OKBtn->click();
        });
        w.btnAddGroup->click();
        QTreeWidgetItem *team = nodeNamed(w.tvGroups, QStringLiteral("Team X"));
        QVERIFY(team);
        QCOMPARE(team->parent(), company);

        // Top-level groups are never deleted, not even by an administrator.
        w.tvGroups->setCurrentItem(company);
        ModalSeam::queueResult(ModalResult::Ok);
        w.btnDeleteGroup->click();
        QVERIFY(ModalSeam::lastShown().text.contains(
            QStringLiteral("You may not delete a group of which you are a member.")));

        // Answering No leaves the selection where it was, so the second press asks about the same
        // group. After Yes the tree is searched by name again, because the team pointer may no
        // longer refer to a living item.
        w.tvGroups->setCurrentItem(team);
        ModalSeam::queueResult(ModalResult::No);
        w.btnDeleteGroup->click();
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Team X")));
        QVERIFY(nodeNamed(w.tvGroups, QStringLiteral("Team X")));
        ModalSeam::queueResult(ModalResult::Yes);
        w.btnDeleteGroup->click();
        QVERIFY(!nodeNamed(w.tvGroups, QStringLiteral("Team X")));
        // Looks at the server's own groups, since a tree without the node would not prove that the
        // deletion was sent.
        QVERIFY(m_server->withState([](auto &state) {
            return std::none_of(state.userAdmin.groups.cbegin(), state.userAdmin.groups.cend(),
                                [](const auto &g) { return g->Name == QLatin1String("Team X"); });
        }));
        QVERIFY(m_failures.isEmpty());
    }

    void aSaveFaultBringsTheGroupDialogBackWithWhatWasTyped()
    {
        TfrmUserMan &w = open();
        // The ID is kept because the sandbox's groups are removed by ID further down, not by name.
        const qint32 team =
            w.UserManager->CreateGroup(QStringLiteral("Team Y"), {}, false, w.UserManager->RootGroups.first())
                ->ID;
        // The group was made through the manager and not with the button, so the window is
        // initialised again before its node is looked up.
        w.Init(m_token);
        w.tvGroups->setCurrentItem(nodeNamed(w.tvGroups, QStringLiteral("Team Y")));
        // The group goes on the server behind the window's back: saving it fails.
        m_server->withState([&](auto &state) {
            // Taken from both the group map and the order list, so that the two still agree with
            // each other.
            state.userAdmin.groups.remove(team);
            return state.userAdmin.groupOrder.removeAll(team);
        });
        // Two actions are queued for one click. The first meets the dialog as opened and presses
        // OK, the save fails, and the second meets the dialog that comes back. Both must be in
        // place beforehand, as the click ends after the second one cancels.
        act<TfrmGroupProp>([](TfrmGroupProp *d) {
            d->NameEdit->setText(QStringLiteral("Renamed"));
            d->DescEdit->setText(QStringLiteral("typed"));
            d->OKBtn->click();
        });
        QString reopenedWith;
        act<TfrmGroupProp>([&](TfrmGroupProp *d) {
            reopenedWith = d->NameEdit->text() + QLatin1Char('/') + d->DescEdit->text();
            d->CancelBtn->click();
        });
        w.btnEditGroup->click();
        QCOMPARE(m_failures.size(), 1);
        QCOMPARE(reopenedWith, QStringLiteral("Renamed/typed"));
        QVERIFY(nodeNamed(w.tvGroups, QStringLiteral("Team Y"))); // nothing changed in the window
    }

    void aNewUserGetsLoginsUnderThePasswordPolicy()
    {
        TfrmUserMan &w = open();
        w.UserManager->CreateGroup(QStringLiteral("Team Z"), {}, false, w.UserManager->RootGroups.first());
        w.Init(m_token);
        w.tvGroups->setCurrentItem(nodeNamed(w.tvGroups, QStringLiteral("Team Z")));
        // Eight small letters: no capital and no digit, so the policy's message has to mention
        // both. The good one has a capital, digits and a hyphen.
        const QString weak = QStringLiteral("weakpass");
        const QString good = QStringLiteral("Zed-pass12");
        QStringList messages;
        QString reopened;
        // The flags are set inside dialogs and checked after the click. Starting as false, they
        // also fail the test when an action never ran.
        bool masked = false, warned = false, clearedAfterUse = false;
        // This action runs while the user dialog is open, and queues more actions for the login
        // dialogs that open on top of it. Its OK button works twice: the first press makes the
        // user and moves to the logins page, the last one finishes. Cancel is disabled in between
        // because the user already exists on the server.
        act<TfrmUserProp>([&](TfrmUserProp *d) {
            d->FirstNameEdit->setText(QStringLiteral("Zed"));
            d->LastNameEdit->setText(QStringLiteral("Zimmer"));
            d->TimeOffsetCB->setCurrentIndex(0);
            d->OKBtn->click(); // "Next >": the user is made
            QVERIFY(d->User);
            QVERIFY(!d->CancelBtn->isEnabled());
            QCOMPARE(d->PC->currentWidget(), d->LoginsSheet);

            // First a password the policy refuses, then a good one.
            act<TfrmLoginProp>([&](TfrmLoginProp *l) {
                masked = l->PasswordEdit->echoMode() == QLineEdit::Password &&
                         l->ConfirmPasswordEdit->echoMode() == QLineEdit::Password;
                warned =
                    l->lblInsecure->isVisible() && l->lblInsecure->text().contains(QStringLiteral("https"));
                l->UsernameEdit->setText(QStringLiteral("zed"));
                l->PasswordEdit->setText(weak);
                l->ConfirmPasswordEdit->setText(weak);
                l->OKBtn->click();
            });
            // Order matters: the login dialog, the policy's message and the login dialog again
            // take their entries from the queue in turn.
            ModalSeam::queueResult(ModalResult::Ok); // the policy's message
            act<TfrmLoginProp>([&](TfrmLoginProp *l) {
                // The login name is not typed again. The row that reads "zed" afterwards shows
                // that the dialog kept it.
                l->PasswordEdit->setText(good);
                l->ConfirmPasswordEdit->setText(good);
                l->OKBtn->click();
            });
            d->AddLoginBtn->click();
            // The global pointer has to be empty once the click returns, so no finished dialog
            // with a typed password stays reachable through it.
            clearedAfterUse = !frmLoginProp;
            QCOMPARE(d->LoginLV->topLevelItemCount(), 1);
            QCOMPARE(d->LoginLV->topLevelItem(0)->text(0), QStringLiteral("zed"));
            QCOMPARE(d->LoginLV->topLevelItem(0)->text(1), QString()); // never expires

            // A name that is taken: the server refuses, the dialog comes back as it was left.
            act<TfrmLoginProp>([&](TfrmLoginProp *l) {
                l->UsernameEdit->setText(QStringLiteral("demo"));
                l->PasswordEdit->setText(good);
                l->ConfirmPasswordEdit->setText(good);
                l->OKBtn->click();
            });
            act<TfrmLoginProp>([&](TfrmLoginProp *l) {
                // Records whether the password came back, not the password: true becomes "1",
                // which gives "demo/1". A failed comparison then does not print the password.
                reopened = l->UsernameEdit->text() + QLatin1Char('/') +
                           QString::number(l->PasswordEdit->text() == good);
                l->CancelBtn->click();
            });
            d->AddLoginBtn->click();
            d->OKBtn->click(); // Finish
        });
        w.btnAddUser->click();
        for (const auto &shown : ModalSeam::shownDialogs())
            messages << shown.text;
        QVERIFY(masked);
        QVERIFY(warned);
        QVERIFY(clearedAfterUse);
        QVERIFY(messages.join('\n').contains(QStringLiteral("upper case")));
        QVERIFY(messages.join('\n').contains(QStringLiteral("digit")));
        QCOMPARE(reopened, QStringLiteral("demo/1"));
        // The taken name is the one failure. The policy's refusal is shown as a message and does
        // not count here.
        QCOMPARE(m_failures.size(), 1);
        // Neither password appears in what was shown or reported.
        for (const QString &text : messages + m_failures) {
            QVERIFY(!text.contains(weak));
            QVERIFY(!text.contains(good));
        }
        QVERIFY(nodeNamed(w.lvUsers, QStringLiteral("Zed Zimmer")));
        // The login works.
        QVERIFY(!sandboxToken(*m_server, good, QStringLiteral("zed")).isEmpty());
    }

    void deletingUsersAsksAndNamesThem()
    {
        TfrmUserMan &w = open();
        TGroup *team = w.UserManager->CreateGroup(QStringLiteral("Team W"), {}, false,
                                                  w.UserManager->RootGroups.first());
        TUserDetails details;
        details.FirstName = QStringLiteral("Wanda");
        details.LastName = QStringLiteral("Wolf");
        w.UserManager->CreateUser(details, team);
        w.Init(m_token);
        w.tvGroups->setCurrentItem(nodeNamed(w.tvGroups, QStringLiteral("Team W")));
        QCOMPARE(w.lvUsers->topLevelItemCount(), 1);
        // Deletion works from the selected rows. The selection outlives the No, so the second
        // press concerns the same user.
        w.lvUsers->topLevelItem(0)->setSelected(true);
        ModalSeam::queueResult(ModalResult::No);
        w.btnDeleteUser->click();
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Wanda Wolf")));
        QCOMPARE(w.lvUsers->topLevelItemCount(), 1);
        ModalSeam::queueResult(ModalResult::Yes);
        w.btnDeleteUser->click();
        QCOMPARE(w.lvUsers->topLevelItemCount(), 0);
        QVERIFY(m_failures.isEmpty());
    }

    void aUserWhoIsNotAnAdministratorMayNotChangeItsOwnGroups()
    {
        // Nina belongs to Team N; Team N is her root.
        TUserManager admin(m_token);
        // The test makes its groups and users with a manager of its own while m_token is still the
        // administrator's. Groups have to be loaded first, because RootGroups.first() needs a list
        // that is not empty.
        admin.LoadGroups();
        admin.LoadUsers();
        TGroup *team = admin.CreateGroup(QStringLiteral("Team N"), {}, false, admin.RootGroups.first());
        TGroup *below = admin.CreateGroup(QStringLiteral("Team N1"), {}, false, team);
        TUserDetails details;
        details.FirstName = QStringLiteral("Nina");
        TUser *nina = admin.CreateUser(details, team);
        // The same details are used again with another first name. The last name stays empty for
        // both users.
        details.FirstName = QStringLiteral("Nils");
        admin.CreateUser(details, team);
        admin.CreateLogin(nina, QStringLiteral("nina"), QStringLiteral("Nina-pass1"), false, {}, false);
        // From here m_token is Nina's, and open passes it to the window. Everything that needs an
        // administrator has to be done above.
        logAs(QStringLiteral("nina"), QStringLiteral("Nina-pass1"));
        TfrmUserMan &w = open();
        QVERIFY(!w.UserManager->CurrentUserIsAdmin());
        w.tvGroups->setCurrentItem(nodeNamed(w.tvGroups, QStringLiteral("Team N")));

        ModalSeam::queueResult(ModalResult::Ok);
        w.btnAddUser->click();
        QVERIFY(ModalSeam::lastShown().text.contains(
            QStringLiteral("You may not add users to a group of which you are a member.")));

        // Her own group opens read only.
        QString title;
        act<TfrmGroupProp>([&](TfrmGroupProp *d) {
            title = d->windowTitle();
            QVERIFY(!d->OKBtn->isEnabled());
            d->CancelBtn->click();
        });
        w.btnEditGroup->click();
        QCOMPARE(title, QStringLiteral("User Group Properties(Read Only)"));

        // Another direct member of her group opens read only; she herself may edit, without "Show peers".
        bool otherReadOnly = false, advancedShown = true;
        // Both flags start with the opposite of what is expected, so a loop that misses either row
        // fails. Clearing the selection on each pass leaves exactly one user selected for the edit
        // button.
        for (int i = 0; i < w.lvUsers->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = w.lvUsers->topLevelItem(i);
            w.lvUsers->clearSelection();
            row->setSelected(true);
            const bool self = row->text(1).startsWith(QStringLiteral("Nina"));
            act<TfrmUserProp>([&](TfrmUserProp *d) {
                if (self)
                    advancedShown = d->PC->isTabVisible(d->PC->indexOf(d->AdvSheet));
                else
                    otherReadOnly =
                        d->windowTitle().endsWith(QStringLiteral("(Read Only)")) && !d->OKBtn->isEnabled();
                d->CancelBtn->click();
            });
            w.btnEditUser->click();
        }
        QVERIFY(otherReadOnly);
        QVERIFY(!advancedShown);

        // She may not move herself.
        w.lvUsers->clearSelection();
        // The list shows first name, space, last name. With an empty last name that is "Nina "
        // with the space at its end, and nodeNamed compares exactly.
        nodeNamed(w.lvUsers, QStringLiteral("Nina "))->setSelected(true);
        // Sets the target that a drag would have left and triggers the menu entry directly. The
        // group is looked up again by ID because "below" belongs to the other manager, not to the
        // window's.
        w.DropGroup = w.UserManager->groupById(below->ID);
        ModalSeam::queueResult(ModalResult::Ok);
        w.UserDragMenuMove1->trigger();
        QVERIFY(ModalSeam::lastShown().text.contains(
            QStringLiteral("You may not move yourself to another group.")));
        QVERIFY(m_failures.isEmpty());
    }

    void escapeAsksBeforeTypedWorkIsThrownAway()
    {
        // The dialog stands alone here and is shown without a modal loop, so keys can be sent to
        // it directly and no action has to be queued.
        TfrmGroupProp dialog;
        dialog.InitNew();
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape); // nothing typed: no question
        QVERIFY(!dialog.isVisible());
        QCOMPARE(ModalSeam::shownCount(), 0);
        // Shown again without a new InitNew: the dialog still has its untouched fields, and typing
        // is what makes Escape ask. No keeps the dialog and its text, Yes closes it.
        dialog.show();
        QTest::keyClicks(dialog.NameEdit, QStringLiteral("Typed"));
        ModalSeam::queueResult(ModalResult::No);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("discard")));
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // The scheme alone decides, whatever its case. The row with "https" in the path would catch a
    // plain search for that word, and an empty path counts as unprotected.
    void passwordsTravelProtectedOnlyOverHttps_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<bool>("protects");
        QTest::newRow("https") << "https://mail.example/qvws" << true;
        QTest::newRow("upper case") << "HTTPS://mail.example/qvws" << true;
        QTest::newRow("http") << "http://mail.example/qvws" << false;
        QTest::newRow("https in the path only") << "http://mail.example/https/qvws" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordsTravelProtectedOnlyOverHttps()
    {
        QFETCH(QString, basePath);
        QTEST(basePathProtectsPasswords(basePath), "protects");
    }

private:
    // Switches the user for both the test and the session. Call it before open, which hands
    // m_token to the window. Note that sandboxToken takes the password before the login name.
    void logAs(const QString &login, const QString &password)
    {
        m_token = sandboxToken(*m_server, password, login);
        Session().CurrentUser.Token = m_token;
    }
    // Replaces an earlier window, so a reference from a previous call is no longer valid. The new
    // one lives until cleanup.
    TfrmUserMan &open()
    {
        m_window = std::make_unique<TfrmUserMan>();
        m_window->resize(900, 600);
        m_window->show();
        m_window->Init(m_token);
        return *m_window;
    }

    // Declared before the window, so that member destruction would also end the window first.
    std::unique_ptr<SandboxServer> m_server;
    std::unique_ptr<TfrmUserMan> m_window;
    QString m_token;
    QStringList m_failures;
};

// Provides the application object that widgets need. The moc output is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestUserManWindow)
#include "tst_usermanwindow.moc"
