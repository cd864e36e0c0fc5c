// The deployments along a user's path: the deployment manager opened from the navigation, the
// criteria changed to completed deployments of a date range, which lists exactly the sandbox's
// deployments for them, a sort by a date column and a search in the results.

#include "JourneyFixture.h"

#include "sending/deployments/DeploymentListModel.h"
#include "sending/deployments/DeploymentsModule.h"
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/deployments/frmDeployman.h"

#include "SandboxDeployments.h"

#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

constexpr int DeploymentsModule = 19;

TfrmDeployman *manager()
{
    return qobject_cast<TfrmDeployman *>(JourneyFixture::moduleWindow(DeploymentsModule));
}

[[nodiscard]] bool click(QWidget *control)
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(6, control->height() / 2));
    return true;
}

QList<qint32> listedIds(const DeploymentListModel &model)
{
    QList<qint32> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.deploymentId(row));
    return ids;
}

} // namespace

class TestJourneyDeployments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void criteriaSortAndSearch();
};

void TestJourneyDeployments::cleanup()
{
    MainWindowFixture::reset();
}

void TestJourneyDeployments::criteriaSortAndSearch()
{
    JourneyFixture f;
    registerDeploymentsModule();
    QVERIFY(f.logInAsDemo());
    QVERIFY(f.openModule(DeploymentsModule));
    TfrmDeployman *window = manager();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));

    // Completed deployments created in the five weeks ending a month ago.
    const QDate today =
        f.sandboxState([](SandboxState &state) { return deploymentStore(state).clock.now().date(); });
    const QDate from = today.addDays(-65);
    const QDate to = today.addDays(-31);
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *dialog = qobject_cast<TfrmDeployCriteria *>(shown);
        QVERIFY(dialog);
        dialog->cbFilter()->setFocus();
        QTest::keyClick(dialog->cbFilter(), Qt::Key_Up);
        QCOMPARE(dialog->cbFilter()->currentText(), QStringLiteral("Completed Deployments"));
        QVERIFY(click(dialog->cbSchedule()));
        QVERIFY(click(dialog->rbUserDefined()));
        dialog->dFrom()->SetDate(from);
        dialog->dTo()->SetDate(to);
        QVERIFY(click(dialog->XPButton1()));
    });
    QVERIFY(click(window->XPButton5()));
    QCOMPARE(f.unansweredDialogs(), 0);
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: User Defined Range, Completed Deployments"));

    // Exactly the sandbox's ended deployments created in the range, in its order.
    const QList<qint32> expected = f.sandboxState([&](SandboxState &state) {
        refreshDeployments(state);
        QList<std::pair<QDateTime, qint32>> found;
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            const bool ended = d.status == QVDeploymentStatus::QVDS_COMPLETED ||
                               d.status == QVDeploymentStatus::QVDS_ABORTED ||
                               d.status == QVDeploymentStatus::QVDS_FAILED;
            if (ended && d.created >= QDateTime(from, QTime(0, 0)) &&
                d.created <= QDateTime(to, QTime(23, 59)))
                found.append({d.created, d.id});
        }
        std::sort(found.begin(), found.end());
        QList<qint32> ids;
        for (const auto &entry : found)
            ids.append(entry.second);
        return ids;
    });
    QVERIFY(expected.size() > 100);
    const DeploymentListModel &model = *window->model();
    QCOMPARE(listedIds(model), expected);

    // Created (the fourth column of the default choice) sorted newest first by two clicks.
    QHeaderView *header = window->lvDeployments()->horizontalHeader();
    const int created = 4;
    QCOMPARE(model.headerData(created, Qt::Horizontal).toString(), QStringLiteral("Created"));
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(created) + 10, header->height() / 2));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(listedIds(model).first(), expected.last());
    for (int row = 1; row < model.rowCount(); ++row)
        QVERIFY(model.index(row - 1, created).data(DeploymentListModel::SortKeyRole).toDouble() >=
                model.index(row, created).data(DeploymentListModel::SortKeyRole).toDouble());

    // The ID of a row further down, typed and found.
    const QString wanted = model.index(42, 1).data().toString();
    QTest::keyClicks(window->edFind(), wanted);
    QVERIFY(click(window->XPButton2()));
    const int selected = window->selectedRow();
    QVERIFY(selected >= 0 && selected <= 42);
    bool inRow = false;
    for (int column = 0; column < model.columnCount(); ++column)
        inRow = inRow || model.index(selected, column).data().toString().contains(wanted);
    QVERIFY(inRow);
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyDeployments)
#include "tst_journey_deployments.moc"
