/*
 * Runs summary reports against a sandbox server and compares them with counts made directly over
 * its message history. One server and one login are set up before the first test and shared by all
 * of them. The tests send criteria through the reporting service of the session and only read the
 * sandbox state, so they do not affect each other.
 */
#include "SandboxEvents.h"
#include "SandboxState.h"

#include "server/QVUtils.h"
#include "support/SandboxLogin.h"

#include <QtTest>

#include <cmath>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

const QString password = QStringLiteral("Demo-pass1");

// The operator joins this part to the next one, so the defaults describe a single or last part: no
// operator, no parentheses, counting every logged action.
std::shared_ptr<QVRExpressionPart> part(ArrayOfInt ids, QVROperator op = QVROperator::QVRO_NONE, int open = 0,
                                        int close = 0, QVRCountType count = QVRCountType::QVCT_TOTAL)
{
    auto p = std::make_shared<QVRExpressionPart>();
    p->Operand = std::make_shared<QVROperand>();
    p->Operand->EventIDs = std::move(ids);
    p->Operand->CountType = count;
    p->Operator = op;
    p->OpenPars = open;
    p->ClosePars = close;
    return p;
}

std::shared_ptr<QVRColumn> column(ArrayOfQVRExpressionPart expression)
{
    auto c = std::make_shared<QVRColumn>();
    c->Expression = std::move(expression);
    return c;
}

std::shared_ptr<QVRGroup> group(QVRGroupType type, qint32 parameter = 0)
{
    auto g = std::make_shared<QVRGroup>();
    g->GroupType = type;
    g->Parameter = parameter;
    return g;
}

// Counts over the history by hand: logged actions, messages that logged one of them.
struct Counts
{
    // Keyed by action ID. An action that was never logged reads as 0 through value().
    QHash<qint32, double> total;
    // A message that logged both actions still counts once.
    double uniqueOpenOrClick = 0;
};

} // namespace

class TestSandboxSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, and the order matters: the server must exist before the login,
    // and the tests use the session's token and service. If this method fails, Qt Test skips the
    // tests.
    void initTestCase()
    {
        m_sandbox = startSandbox(QString(), password);
        QVERIFY(m_sandbox);
        logInToSandbox(*m_sandbox, password);
        CreateReportingService();
    }

    void columnsFollowPrecedenceAndParentheses()
    {
        auto criteria = std::make_shared<QVSummaryReportCriteria>();
        criteria->CreativeIDs = {1};
        criteria->Groups = {group(QVRGroupType::QVGT_CREATIVE)};
        using OP = QVROperator;
        // The first two columns differ only in their parentheses. With a = 2, b = 3 and c = 4 they
        // give 14 and 20, so an evaluation from left to right would be caught.
        criteria->Columns = {
            column({part({20}, OP::QVRO_ADD), part({58}, OP::QVRO_MULTIPLY), part({54})}), // a + b * c
            column({part({20}, OP::QVRO_ADD, 1), part({58}, OP::QVRO_MULTIPLY, 0, 1),
                    part({54})}),                               // (a + b) * c
            column({part({58}, OP::QVRO_RATIO), part({20})}),   // b % a
            column({part({58}, OP::QVRO_DIVIDE), part({999})}), // by zero
            column({part({58, 54}, OP::QVRO_NONE, 0, 0, QVRCountType::QVCT_UNIQUEMESSAGES)}),
        };
        // Applies the same filter as the criteria, creative 1, and counts independently of the
        // report code.
        const Counts counts = m_sandbox->withState([](SandboxState &state) {
            Counts c;
            for (const SandboxMessage &m : reportEvents(state).messages()) {
                if (m.creativeId != 1)
                    continue;
                for (const SandboxLoggedEvent &e : m.events)
                    c.total[e.actionId] += 1;
                c.uniqueOpenOrClick += m.logged(58) || m.logged(54) ? 1 : 0;
            }
            return c;
        });
        const double a = counts.total.value(20), b = counts.total.value(58), c = counts.total.value(54);
        // Zero counts would make the comparison hollow: with a = 0 the first two columns give the
        // same number, and the ratio would have no valid divisor.
        QVERIFY(a > 0 && b > 0 && c > 0);
        const auto report = Session().ReportingService->SummaryReport(Session().SessionToken(), criteria);
        QVERIFY(report);
        QCOMPARE(report->SubGroups.size(), 1);
        QCOMPARE(report->SubGroups.first()->ID, 1);
        QCOMPARE(report->SubGroups.first()->Name, QStringLiteral("Spring newsletter"));
        // A ratio is a quotient times 100, and dividing by an action without any count is expected
        // to give 0, not infinity or an error.
        const QList<double> expected{a + b * c, (a + b) * c, b / a * 100, 0, counts.uniqueOpenOrClick};
        QCOMPARE(report->TotalsNumeric.size(), expected.size());
        for (int j = 0; j < expected.size(); ++j)
            QVERIFY2(std::abs(report->TotalsNumeric[j] - expected[j]) < 1e-9, qPrintable(QString::number(j)));
        // With a single creative in the report, its row has to equal the totals.
        QCOMPARE(report->SubGroups.first()->ColumnValuesNumeric, report->TotalsNumeric);
    }

    void levelsNestWithTheirTotalsAndTopDomains()
    {
        auto criteria = std::make_shared<QVSummaryReportCriteria>();
        // The parameter of the domain group is a limit: at most two domains for each deployment.
        criteria->Groups = {group(QVRGroupType::QVGT_DEPLOYMENT), group(QVRGroupType::QVGT_DOMAIN, 2)};
        criteria->Columns = {column({part({1})})};
        const auto report = Session().ReportingService->SummaryReport(Session().SessionToken(), criteria);
        QVERIFY(report && report->SubGroups.size() > 1);
        QCOMPARE(report->Title, QStringLiteral("Deployment"));
        for (const auto &row : report->SubGroups) {
            // A row of the outer level has no values of its own; its numbers are in the totals of
            // the nested group.
            QVERIFY(!row->HasValues && row->ColumnValues.isEmpty());
            QVERIFY(row->ID > 0);
            const auto &inner = row->SubGroup;
            QVERIFY(inner);
            QCOMPARE(inner->Title, QStringLiteral("Domain"));
            QVERIFY(inner->SubGroups.size() <= 2);
            double shown = 0;
            for (const auto &domain : inner->SubGroups) {
                QVERIFY(domain->HasValues);
                QCOMPARE(domain->ID, 0);
                QVERIFY(domain->Name.contains(u'.'));
                shown += domain->ColumnValuesNumeric.value(0);
            }
            // The inner totals cover just the domains that are listed, so messages to domains
            // beyond the limit are missing from them.
            QCOMPARE(inner->TotalsNumeric.value(0), shown);
        }
        // The outer totals count every message of every deployment, top domains or not.
        const double all = m_sandbox->withState([](SandboxState &state) {
            double n = 0;
            for (const SandboxMessage &m : reportEvents(state).messages())
                n += m.logged(1) ? 1 : 0;
            return n;
        });
        // The outer total can therefore exceed the sum of the inner ones. The hand count takes
        // each message once while the column counts logged actions, so the two agree only as long
        // as a message logs action 1 at most once.
        QCOMPARE(report->TotalsNumeric.value(0), all);
    }

    void refusesReportsWithoutColumnsOrGroupings()
    {
        auto criteria = std::make_shared<QVSummaryReportCriteria>();
        criteria->Groups = {group(QVRGroupType::QVGT_CREATIVE)};
        QVERIFY_THROWS_EXCEPTION(
            std::exception, Session().ReportingService->SummaryReport(Session().SessionToken(), criteria));
        // The same criteria object is turned round: first groupings without columns, now columns
        // without groupings.
        criteria->Groups.clear();
        criteria->Columns = {column({part({1})})};
        QVERIFY_THROWS_EXCEPTION(
            std::exception, Session().ReportingService->SummaryReport(Session().SessionToken(), criteria));
    }

private:
    // Owns the server for the whole run, so it outlives every test that talks to it.
    std::unique_ptr<SandboxServer> m_sandbox;
};

QTEST_GUILESS_MAIN(TestSandboxSummary)
#include "tst_sandboxsummary.moc"
