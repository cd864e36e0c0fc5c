/*
 * Runs login, password change and logout against a scripted SOAP server and checks what is sent,
 * what the session keeps and what the user would see. SessionFixture provides the server, the
 * session and the recorded status panels; HostLog stands in for the main window's hooks, and
 * ModalSeam answers message boxes. The number in a server fault decides how AuthenticateUser()
 * goes on: it may report the error, ask for a new password or offer to end another session, and
 * some of these paths send a second request. Server answers, hooks and queued results therefore
 * have to be in place before the call under test.
 */
#include "server/SessionFixture.h"

#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"

#include <QTest>

using namespace QVWebServices;
using qv::test::SoapScript;

namespace {

using AuthRequest = QVAuthenticateSoap::AuthenticateExRequest;
using AuthResponse = QVAuthenticateSoap::AuthenticateExResponse;

// The truth values are spelled in different ways on purpose ("FALSE", "1", "0", "true"), so a
// parser that knows a single spelling fails. The first arg() fills %1 and the second %2, although
// %2 comes first in the text.
QString policyText(int minimumLength, bool upper)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?><QVPasswordPolicy>"
               "<ClientID>3</ClientID><IsUpperCaseRequired>%2</IsUpperCaseRequired>"
               "<IsLowerCaseRequired>FALSE</IsLowerCaseRequired><IsDigitRequired>1</IsDigitRequired>"
               "<IsSpecialCharRequired>0</IsSpecialCharRequired><PasswordAge>30</PasswordAge>"
               "<MinimumLength>%1</MinimumLength><MaximumLength>20</MaximumLength>"
               "<PasswordHistoryMax>-4</PasswordHistoryMax>"
               "<IsPreviousPasswordsAllowed>true</IsPreviousPasswordsAllowed></QVPasswordPolicy>")
        .arg(minimumLength)
        .arg(upper ? QStringLiteral("True") : QStringLiteral("false"));
}

// What the main window's hooks saw, in order.
struct HostLog
{
    QStringList events;
    QList<std::shared_ptr<QVPasswordPolicy>> policies;
    // The answer the password window would give. A test can change it before the login starts.
    QString nextPassword = QStringLiteral("NewPass1!");

    // The hooks hold a pointer to this object, so it has to stay alive and must not be moved for
    // as long as a hook may be called.
    void install()
    {
        SessionHooks &hooks = sessionHooks();
        hooks.stopProgress = [this] { events << QStringLiteral("stopProgress"); };
        hooks.startProgress = [this]() -> TfrmProgress * {
            events << QStringLiteral("startProgress");
            // There is no progress window in these tests, so the login code has to get by with a
            // null pointer.
            return nullptr;
        };
        hooks.handleAppException = [this](std::exception_ptr error) {
            // An exception_ptr can only be looked into by throwing it again. Errors of the SOAP
            // runtime are logged with their message, everything else as "report:?".
            try {
                std::rethrow_exception(error);
            } catch (const qv::soap::ESoapError &e) {
                events << QStringLiteral("report:") + e.message();
            } catch (...) {
                events << QStringLiteral("report:?");
            }
        };
        hooks.askNewPassword = [this](const QString &login, std::shared_ptr<QVPasswordPolicy> policy) {
            events << QStringLiteral("askNewPassword:") + login;
            policies << policy;
            return nextPassword;
        };
    }
};

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void hashText();
    void loginSuccess();
    void wrongPassword();
    void newPasswordRequired();
    void invalidPasswordReportsThenAsks();
    void anotherSessionActive_data();
    void anotherSessionActive();
    void transportFailureReachesCaller();
    void withoutPasswordWindowNoRetry();

    void parseFaultDetail_data();
    void parseFaultDetail();

    void validateNewPassword_data();
    void validateNewPassword();

    void logout_data();
    void logout();
};

void TestLogin::initTestCase()
{
    // Keeps a proxy set in the environment from catching requests meant for the local test server.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

void TestLogin::hashText()
{
    QCOMPARE(HashText(QStringLiteral("abc")), QStringLiteral("nwT0GoSFFBYgUOPWjBp6u0QdwrU"));
    // Empty text stays empty and is not hashed, so a request without a new password carries an
    // empty field.
    QCOMPARE(HashText(QString()), QString());
}

void TestLogin::loginSuccess()
{
    SessionFixture f;
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-42")});
    // One second of slack on both sides: a login at 12:00:00.9 whose time is sent as 12:00:00
    // would otherwise seem to lie before the start of the test.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("secret"), false, {});

    const auto request = f.server.lastRequest().requestAs<AuthRequest>();
    QCOMPARE(request.Login, QStringLiteral("alice"));
    QCOMPARE(request.Password, HashText(QStringLiteral("secret")));
    // As long as the hash of "abc" in hashText(), although the password has twice as many
    // characters.
    QCOMPARE(request.Password.size(), 27);
    QCOMPARE(request.NewPassword, QString());
    QCOMPARE(request.BumpExisting, false);
    QCOMPARE(request.PasswordFormat, QVPasswordFormat::QVPF_SHA1);
    QVERIFY(request.LocalTime >= before && request.LocalTime <= QDateTime::currentDateTime().addSecs(1));
    // Searches the raw request, so the plain password would be found in whatever element it was
    // sent.
    QVERIFY(!f.server.lastRequest().body.contains("secret"));

    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-42"));
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().CurrentUser.Login, QStringLiteral("alice"));
    QVERIFY(f.panels.saw(2, QStringLiteral("Requesting Authentication")));
    QVERIFY2(f.panels.last.value(0).contains(QLatin1String("User: alice")),
             qPrintable(f.panels.last.value(0)));
}

void TestLogin::wrongPassword()
{
    SessionFixture f;
    HostLog host;
    host.install();
    // Starts out as logged in with a token, or the checks below could not tell a value that was
    // cleared or kept from one that was never set.
    Session().CurrentUser.Token = QStringLiteral("earlier");
    Session().LoggedIn = true;
    f.server.on(QStringLiteral("AuthenticateEx")).fault(QStringLiteral("Login failed"), 18);

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("wrong"), false, {});

    QVERIFY(!Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("earlier")); // kept after a failure
    // The order counts: the progress display is stopped before the error is reported. Nothing
    // starts it again, because no retry follows.
    QCOMPARE(host.events,
             (QStringList{QStringLiteral("stopProgress"), QStringLiteral("report:Login failed")}));
    QCOMPARE(f.server.requestCount(QStringLiteral("AuthenticateEx")), 1);
    QVERIFY(f.panels.last.value(2).contains(QLatin1String("Authentication Failed")));
}

void TestLogin::newPasswordRequired()
{
    SessionFixture f;
    HostLog host;
    host.install();
    // The first request gets the fault with the policy, the second one succeeds. A login that does
    // not retry never reaches the second answer.
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("Change your password"), 20, policyText(8, true))
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-new")});

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("old"), false, {});

    QCOMPARE(host.events, (QStringList{QStringLiteral("stopProgress"), QStringLiteral("startProgress"),
                                       QStringLiteral("askNewPassword:alice")}));
    // The policy from the fault reached the new-password window.
    QCOMPARE(host.policies.size(), 1);
    // Checked before the pointer is used, so a policy that got lost fails the test and does not
    // crash it.
    QVERIFY(host.policies.at(0));
    QCOMPARE(host.policies.at(0)->MinimumLength, 8);
    QVERIFY(host.policies.at(0)->IsUpperCaseRequired);
    // Compares the pointers: the window and the session share one policy object.
    QCOMPARE(Session().PasswordPolicy, host.policies.at(0));

    const auto requests = f.server.requests(QStringLiteral("AuthenticateEx"));
    QCOMPARE(requests.size(), 2);
    const auto retry = requests.at(1).requestAs<AuthRequest>();
    // The retry sends the old password again as proof of identity, with the new one in a field of
    // its own. Both are hashed.
    QCOMPARE(retry.Password, HashText(QStringLiteral("old")));
    QCOMPARE(retry.NewPassword, HashText(QStringLiteral("NewPass1!")));
    QCOMPARE(retry.BumpExisting, false);
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-new"));
}

void TestLogin::invalidPasswordReportsThenAsks()
{
    SessionFixture f;
    HostLog host;
    host.install();
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("Server was unable to process request. ---> The new password is not valid"), 16)
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-16")});

    // The new password is handed in from the start this time, so the first request already carries
    // it and the server turns it down.
    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("old"), false, QStringLiteral("weak"));

    // One event more than in newPasswordRequired(): this fault is also reported to the user before
    // a new password is asked for.
    QCOMPARE(host.events.size(), 4);
    QCOMPARE(host.events.at(0), QStringLiteral("stopProgress"));
    // Compares the prefix alone, which leaves open how much of the server's wording is shown.
    QVERIFY(host.events.at(1).startsWith(QLatin1String("report:")));
    QCOMPARE(host.events.at(2), QStringLiteral("startProgress"));
    QCOMPARE(host.events.at(3), QStringLiteral("askNewPassword:alice"));
    // Looks at the first request, since the retry carries the password from the window and no
    // longer "weak".
    QCOMPARE(f.server.requests(QStringLiteral("AuthenticateEx")).at(0).requestAs<AuthRequest>().NewPassword,
             HashText(QStringLiteral("weak")));
    QVERIFY(Session().LoggedIn);
}

void TestLogin::anotherSessionActive_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes: the other session is ended") << int(ModalResult::Yes);
    QTest::newRow("no: nothing more") << int(ModalResult::No);
}

void TestLogin::anotherSessionActive()
{
    QFETCH(int, answer);
    SessionFixture f;
    HostLog host;
    host.install();
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("In use"), 21)
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-bumped")});
    // Queued beforehand because the question comes up inside AuthenticateUser(), where the test
    // cannot step in.
    ModalSeam::queueResult(answer);

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("pw"), false, {});

    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(
        QLatin1String("The account you specified is currently in use. Would you like to logout the active "
                      "session so that you can login?")));
    const auto requests = f.server.requests(QStringLiteral("AuthenticateEx"));
    if (answer == ModalResult::Yes) {
        QCOMPARE(requests.size(), 2);
        const auto retry = requests.at(1).requestAs<AuthRequest>();
        // This flag sets the retry apart from the first request and tells the server to end the
        // other session. The password is the same, and nobody is asked for a new one.
        QCOMPARE(retry.BumpExisting, true);
        QCOMPARE(retry.Password, HashText(QStringLiteral("pw")));
        QVERIFY(Session().LoggedIn);
        // The progress display is stopped for the question and started again only because a second
        // request follows.
        QCOMPARE(host.events, (QStringList{QStringLiteral("stopProgress"), QStringLiteral("startProgress")}));
    } else {
        QCOMPARE(requests.size(), 1);
        QVERIFY(!Session().LoggedIn);
        QCOMPARE(host.events, QStringList{QStringLiteral("stopProgress")}); // no report, no window
    }
}

void TestLogin::transportFailureReachesCaller()
{
    SessionFixture f;
    HostLog host;
    host.install();
    // Set so that the check below can notice a change; wrongPassword() shows that a server fault
    // does reset this flag.
    Session().LoggedIn = true;
    f.server.on(QStringLiteral("AuthenticateEx")).httpError(502, "Bad Gateway");

    // An HTTP error is not an answer to the login, so it leaves AuthenticateUser() as an exception
    // and does not go to the report hook.
    QVERIFY_THROWS_EXCEPTION(qv::soap::EHttpStatusError,
                             AuthenticateUser(QStringLiteral("alice"), QStringLiteral("pw"), false, {}));
    QVERIFY(Session().LoggedIn); // untouched
    // Not even the progress display was stopped, so that is left to whoever catches the exception.
    QVERIFY(host.events.isEmpty());
}

void TestLogin::withoutPasswordWindowNoRetry()
{
    SessionFixture f;
    // The same fault as in newPasswordRequired(), but this test installs no HostLog to supply a
    // new password. The login ends after one request and without an exception.
    f.server.on(QStringLiteral("AuthenticateEx")).fault(QStringLiteral("Change your password"), 20);

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("pw"), false, {});

    QCOMPARE(f.server.requestCount(QStringLiteral("AuthenticateEx")), 1);
    QVERIFY(!Session().LoggedIn);
}

void TestLogin::parseFaultDetail_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("minimumLength"); // -1: no policy
    // The code is found in the detail even when no policy comes with it.
    QTest::newRow("code only") << qv::test::TestSoapServer::faultDetail(17) << 17 << -1;
    QTest::newRow("code and policy") << qv::test::TestSoapServer::faultDetail(20, policyText(8, false)) << 20
                                     << 8;
    // A detail without a type gives code 0, here as well as in the "no type" row.
    QTest::newRow("empty detail") << QByteArray("<detail/>") << 0 << -1;
    // The type may stand on the detail element itself and not just on an element inside it.
    QTest::newRow("type on the root") << QByteArray("<detail type=\"21\"></detail>") << 21 << -1;
    QTest::newRow("no type") << QByteArray("<detail><error/></detail>") << 0 << -1;
    QTest::newRow("a DTD is not read")
        << QByteArray("<!DOCTYPE detail [<!ENTITY x \"20\">]><detail><error type=\"20\"/></detail>") << 0
        << -1;
}

void TestLogin::parseFaultDetail()
{
    QFETCH(QByteArray, detail);
    QFETCH(int, code);
    QFETCH(int, minimumLength);
    SessionFixture f;
    // Logout merely serves as a carrier here: any call that fails with this detail would produce
    // the exception to be parsed.
    f.server.on(QStringLiteral("Logout")).faultWithDetail(QStringLiteral("x"), detail);
    try {
        Session().AuthenticateService->Logout(QStringLiteral("t"));
        QFAIL("no fault");
    } catch (const qv::soap::ERemotableException &error) {
        // The leading :: is needed because the test method of the same name hides the free
        // function inside this class. Besides returning the code, the call stores a policy it
        // finds in the session, which the checks below rely on.
        QCOMPARE(::parseFaultDetail(error), code);
    } catch (const qv::soap::ESoapError &error) {
        // The runtime itself refuses a detail with a DTD.
        QVERIFY2(detail.contains("DOCTYPE"), qPrintable(error.message()));
    }
    if (minimumLength < 0) {
        // The other rows must leave the session without a policy, so a missing one is not replaced
        // by a default object.
        QVERIFY(!Session().PasswordPolicy);
    } else {
        const auto policy = Session().PasswordPolicy;
        QVERIFY(policy);
        QCOMPARE(policy->MinimumLength, minimumLength);
        // These values are the fixed ones from policyText(). They cover each spelling of true and
        // false used there, and -4 shows that a negative number keeps its sign.
        QCOMPARE(policy->ClientID, 3);
        QCOMPARE(policy->IsUpperCaseRequired, false);
        QCOMPARE(policy->IsLowerCaseRequired, false);
        QCOMPARE(policy->IsDigitRequired, true);
        QCOMPARE(policy->IsSpecialCharRequired, false);
        QCOMPARE(policy->PasswordAge, 30);
        QCOMPARE(policy->MaximumLength, 20);
        QCOMPARE(policy->PasswordHistoryMax, -4);
        QCOMPARE(policy->IsPreviousPasswordsAllowed, true);
    }
}

void TestLogin::validateNewPassword_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    // A letter in this column switches one rule on; an empty text requires no class at all.
    QTest::addColumn<QString>("flags"); // U L D S: required classes
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("lines");

    const QString same = QStringLiteral("Password must be different from username.");
    const QString upper = QStringLiteral("Password must contain at least one upper case character.");
    const QString lower = QStringLiteral("Password must contain at least one lower case character.");
    const QString digit = QStringLiteral("Password must contain at least one digit (0-9).");
    const QString special =
        QStringLiteral("Password must contain at least one special character (~!@#$%^&*()-+ ).");

    QTest::newRow("no policy, differs") << "bob"
                                        << "x"
                                        << "" << 0 << 0 << QStringList();
    // An empty password passes when no rule asks for anything, so refusing it is not this
    // function's task.
    QTest::newRow("no policy, empty password") << "bob"
                                               << ""
                                               << "" << 0 << 0 << QStringList();
    // Every broken rule adds its line, and the comparison with the login comes first.
    QTest::newRow("equal to login and no upper case") << "bob"
                                                      << "bob"
                                                      << "U" << 0 << 0 << QStringList{same, upper};
    QTest::newRow("login comparison is case-sensitive") << "bob"
                                                        << "Bob"
                                                        << "U" << 0 << 0 << QStringList();
    // Both characters are letters with a case, yet neither counts as upper or lower: the classes
    // cover the plain Latin letters only.
    QTest::newRow("every class missing, in order")
        << "bob"
        << "\u00c9\u00e9"
        << "ULDS" << 0 << 0 << QStringList{upper, lower, digit, special};
    // The blank is part of the special set, as the closing characters of the message show.
    QTest::newRow("blank counts as special") << "bob"
                                             << "Ab1 "
                                             << "ULDS" << 0 << 0 << QStringList();
    QTest::newRow("punctuation outside the set is not special") << "bob"
                                                                << "Ab1."
                                                                << "S" << 0 << 0 << QStringList{special};
    // 11 characters against a maximum of 10. The next row has exactly 10 and passes, so the limit
    // itself is allowed.
    QTest::newRow("too long") << "bob"
                              << "abcdefghijk"
                              << "" << 0 << 10
                              << QStringList{QStringLiteral("Password cannot have more than 10 characters.")};
    QTest::newRow("exactly the maximum") << "bob"
                                         << "abcdefghij"
                                         << "" << 0 << 10 << QStringList();
    QTest::newRow("too short") << "bob"
                               << "abc"
                               << "" << 8 << 0
                               << QStringList{
                                      QStringLiteral("Password cannot have fewer than 8 characters.")};
    // Taken literally, a maximum of -5 would refuse every password, so such values have to be
    // skipped.
    QTest::newRow("limits of 0 or less are off") << "bob"
                                                 << "abc"
                                                 << "" << -1 << -5 << QStringList();
}

void TestLogin::validateNewPassword()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, flags);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QStringList, lines);
    QVWebServices::QVPasswordPolicy policy;
    policy.IsUpperCaseRequired = flags.contains(QLatin1Char('U'));
    policy.IsLowerCaseRequired = flags.contains(QLatin1Char('L'));
    policy.IsDigitRequired = flags.contains(QLatin1Char('D'));
    policy.IsSpecialCharRequired = flags.contains(QLatin1Char('S'));
    policy.MinimumLength = minimum;
    policy.MaximumLength = maximum;

    // Each line ends in a carriage return and line feed, the last one too. With no lines the
    // expected text is empty.
    QString expected;
    for (const QString &line : lines)
        expected += line + QStringLiteral("\r\n");
    // Old text must be gone afterwards, even if the password breaks no rule, so the function has
    // to overwrite the argument and not append to it.
    QString messages = QStringLiteral("stale");
    ValidateNewPassword(login, password, policy, messages);
    QCOMPARE(messages, expected);
}

void TestLogin::logout_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("accepted") << QStringLiteral("ok");
    QTest::newRow("server fault ignored") << QStringLiteral("fault");
    QTest::newRow("connection failure ignored") << QStringLiteral("drop");
}

void TestLogin::logout()
{
    QFETCH(QString, how);
    SessionFixture f;
    f.logIn(QStringLiteral("tok-out"));
    // One script for the three cases: a normal answer, a fault from the server, or a connection
    // that is cut without an answer.
    SoapScript &script = f.server.on(QStringLiteral("Logout"));
    if (how == QLatin1String("ok"))
        script.respond({});
    else if (how == QLatin1String("fault"))
        script.fault(QStringLiteral("Token invalid"), 17);
    else
        script.dropConnection();

    // Must return normally in all three cases; an exception that got out would fail the test.
    LogoutSession();

    // One attempt is enough: a failed logout is not sent again.
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
    QCOMPARE(f.server.lastRequest().requestAs<QVAuthenticateSoap::LogoutRequest>().Token,
             QStringLiteral("tok-out"));
    QVERIFY(f.panels.saw(2, QStringLiteral("Logging Out")));
    // The panel reports completion even after a fault or a lost connection, so the text does not
    // tell whether the server accepted the logout.
    QVERIFY(f.panels.last.value(1).contains(QLatin1String("Logout Completed")));
    // Nothing of the session is cleared.
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-out"));
    QVERIFY(Session().LoggedIn);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
