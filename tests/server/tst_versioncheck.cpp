/*
 * Runs the client version check against a scripted server and checks what it leaves in the shared
 * session and in the panel texts. Each test builds its own fixture, scripts the ClientUpdate
 * answer, makes the call, and then reads the session, the recorded requests or the panels. A
 * server fault has to come out of the call as an exception.
 */
#include "server/SessionFixture.h"

#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapErrors.h"

#include <QTest>

using namespace QVWebServices;

class TestVersionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("no_proxy", "127.0.0.1,localhost"); }
    void updateRequired();
    void noUpdate();
    void faultPassesToCaller();
};

void TestVersionCheck::updateRequired()
{
    SessionFixture f;
    // A stale value, so the check below passes only if the call overwrites it.
    Session().ClientUpdateURL = QStringLiteral("left over");
    f.server.on(QStringLiteral("ClientUpdate"))
        .respondWith(
            QVAuthenticateSoap::ClientUpdateResponse{true, QStringLiteral("https://updates.example/new")});

    CheckClientVersion();

    QVERIFY(Session().ClientUpdateRequired);
    QCOMPARE(Session().ClientUpdateURL, QStringLiteral("https://updates.example/new"));
    const auto requests = f.server.requests(QStringLiteral("ClientUpdate"));
    // Checked before first() is used, which needs a list that is not empty.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().parameter(QStringLiteral("CurrentVersion")).text, GetFileVersion());
    QVERIFY(f.panels.saw(2, QStringLiteral("Checking Version")));
    // Before login the user's name is empty, so the text ends with a blank.
    QCOMPARE(f.panels.last.value(0), QStringLiteral(" Version Check Completed "));
}

void TestVersionCheck::noUpdate()
{
    SessionFixture f;
    // Starts at the opposite of the expected result, because a call that left the flag alone must
    // not pass.
    Session().ClientUpdateRequired = true;
    Session().CurrentUser.Login = QStringLiteral("jane");
    f.server.on(QStringLiteral("ClientUpdate"))
        .respondWith(QVAuthenticateSoap::ClientUpdateResponse{false, {}});

    CheckClientVersion();

    QVERIFY(!Session().ClientUpdateRequired);
    QVERIFY(Session().ClientUpdateURL.isEmpty());
    QCOMPARE(f.panels.last.value(0), QStringLiteral(" Version Check Completed jane"));
}

void TestVersionCheck::faultPassesToCaller()
{
    SessionFixture f;
    f.server.on(QStringLiteral("ClientUpdate")).fault(QStringLiteral("Server busy"), 1);
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, CheckClientVersion());
    // The completion text is not written after a failure.
    QVERIFY(!f.panels.saw(0, QStringLiteral("Version Check Completed")));
}

QTEST_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
