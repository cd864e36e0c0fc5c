// The sandbox's billing calls: the client sets with their clients, and the deployments of the chosen
// clients that started in the range.

#include "SandboxServer.h"
#include "server/FaultDetail.h"
#include "server/QVWebServices.h"
#include "server/soap/SoapErrors.h"
#include "support/FaultCode.h"
#include "support/SandboxLogin.h"

#include <QTest>

using namespace QVWebServices;

// Every test talks to a sandbox server of its own, which init starts with a demo and an admin
// login and cleanup stops. The proxy is built on that server's base path, and each billing call
// takes a token first, so a test chooses its caller by the token it passes: m_token for the admin,
// or one it fetches for the demo login.
class TestSandboxBilling : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = startSandbox({}, {{sandboxDemoLogin, QStringLiteral("Demo-pass1")},
                                     {QStringLiteral("admin"), QStringLiteral("Admin-pass1")}});
        // A null server ends init here, before the next lines dereference it.
        QVERIFY(m_server);
        m_token = sandboxToken(*m_server, QStringLiteral("Admin-pass1"), QStringLiteral("admin"));
        m_proxy = GetQVClientManagerSoap(m_server->basePath(), nullptr);
    }
    void cleanup() { m_server.reset(); }

    void deploymentsOfTheRangeForKnownClients()
    {
        const ArrayOfQVClientSet sets = m_proxy->GetClientSets(m_token);
        QVERIFY(!sets.isEmpty());
        QVERIFY(!sets.first()->Clients.isEmpty());
        const qint32 own = sets.first()->Clients.first()->ID;

        // 987654 is asked for beside a known client, and one entry must come back: an ID without a
        // client adds no empty entry.
        const ArrayOfQVClientDeployments all =
            m_proxy->GetClientDeployments(m_token, {987654, own}, 2000, 1, 1, 2100, 12, 31);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first()->ClientID, own);
        // at(5) below relies on this size check.
        QVERIFY(all.first()->Deployments.size() > 10);

        // One day's deployments are exactly those that started on that day, ends included.
        const QDate day = all.first()->Deployments.at(5)->Started.date();
        const auto oneDay = m_proxy->GetClientDeployments(m_token, {own}, day.year(), day.month(), day.day(),
                                                          day.year(), day.month(), day.day());
        QCOMPARE(oneDay.size(), 1);
        qsizetype expected = 0;
        // The comparison adds 0 or 1, so the expected count comes from the wide range's own list,
        // not from a fixed number.
        for (const auto &d : all.first()->Deployments)
            expected += d->Started.date() == day;
        QCOMPARE(oneDay.first()->Deployments.size(), expected);

        // A start after the end is no fault: the client keeps its entry, with no deployments in
        // it.
        const auto reversed = m_proxy->GetClientDeployments(m_token, {own}, 2100, 1, 1, 2000, 1, 1);
        QCOMPARE(reversed.size(), 1);
        QVERIFY(reversed.first()->Deployments.isEmpty());
    }

    // Every client's sets, seats and deployments are for the system administrator alone.
    void onlyASystemAdministratorSeesBilling()
    {
        // The demo login gets a real token, so the refusal is about its rights and not about a bad
        // token.
        const QString demo = sandboxToken(*m_server, QStringLiteral("Demo-pass1"));
        const int denied = int(QVExceptionType::QVET_ACCESSDENIED);
        QCOMPARE(faultCode([&] { m_proxy->GetClientSets(demo); }), denied);
        QCOMPARE(faultCode([&] { m_proxy->GetClientDeployments(demo, {1}, 2000, 1, 1, 2100, 12, 31); }),
                 denied);
    }

    void anImpossibleDateIsRefused()
    {
        try {
            // 30 February does not exist, while the end date is valid, so only the start can cause
            // the fault.
            m_proxy->GetClientDeployments(m_token, {1}, 2026, 2, 30, 2026, 3, 1);
            QFAIL("no fault");
        } catch (const qv::soap::ERemotableException &fault) {
            QCOMPARE(ReadFaultDetail(fault.detail()).Code, int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
        }
    }

private:
    std::unique_ptr<qv::sandbox::SandboxServer> m_server;
    QString m_token;
    std::shared_ptr<QVClientManagerSoap> m_proxy;
};

QTEST_GUILESS_MAIN(TestSandboxBilling)
#include "tst_sandbox_billing.moc"
