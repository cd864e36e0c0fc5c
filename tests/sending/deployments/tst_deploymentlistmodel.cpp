// The deployment manager's list model: the kind icons and the "no results" row, the cell texts, the
// typed sort of every column style, and the search the Find buttons run.
#include "sending/deployments/DeploymentColumns.h"
#include "sending/deployments/DeploymentListModel.h"

#include <QtTest>

using namespace QVWebServices;

namespace {

// Catalogue entries used below.
constexpr int IdColumn = 0;
constexpr int CreativeColumn = 2;
constexpr int SubjectColumn = 11;
constexpr int CreatedColumn = 12;
constexpr int StartedColumn = 14;
constexpr int ScheduledColumn = 16;
constexpr int PercentColumn = 26;
constexpr int ThrottleColumn = 27;
constexpr int DuplicatesColumn = 32;

// Day 0 of the serial date count, the value of a date that is empty but was sent. It is a valid
// QDateTime and so differs from a default-constructed one; the model has to treat both as blank
// where a date is optional.
const QDateTime noDate(QDate(1899, 12, 30), QTime(0, 0));

// Builds a deployment that has been created but neither started nor scheduled. Tests overwrite
// just the fields they are about.
std::shared_ptr<QVDeployment> deployment(qint32 id, const QString &creative = {})
{
    auto d = std::make_shared<QVDeployment>();
    d->ID = id;
    d->CreativeName = creative;
    d->Created = QDateTime(QDate(2024, 1, 1), QTime(9, 30));
    d->Started = noDate;
    d->Schedule = noDate;
    return d;
}

// Reads one column as shown, top to bottom. View columns are not catalogue numbers: view column 0
// holds the kind icon and caption, and the entries given to setColumns() follow from 1 in the
// order given.
QStringList column(const DeploymentListModel &model, int viewColumn)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, viewColumn).data().toString());
    return texts;
}

// Lists the row IDs in their current order, which is how the sort tests see the arrangement
// without depending on cell texts.
QList<qint32> ids(const DeploymentListModel &model)
{
    QList<qint32> result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.deploymentId(row));
    return result;
}

} // namespace

class TestDeploymentListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindIcons();
    void emptyResultShowsOneRow();
    void cellTexts();
    void sortsByTypedKeys_data();
    void sortsByTypedKeys();
    void sortSurvivesNewResultAndColumns();
    void search_data();
    void search();
};

void TestDeploymentListModel::kindIcons()
{
    DeploymentListModel model;
    model.setColumns({IdColumn});
    auto oneOff = deployment(1);
    oneOff->OneOff = true;
    auto regular = deployment(2);
    auto recurringOneOff = deployment(3);
    recurringOneOff->OneOff = true;
    // An empty schedule object is enough: its presence marks the deployment as recurring, with no
    // field of it filled in.
    recurringOneOff->RecurrenceSchedule = std::make_shared<QVDeploymentSchedule>();
    model.setDeployments({oneOff, regular, recurringOneOff}, QStringLiteral("no results"));
    const auto image = [&](int row) {
        return model.index(row, 0).data(DeploymentListModel::ImageIndexRole).toInt();
    };
    QCOMPARE(image(0), int(DeploymentListModel::OneOffImage));
    QCOMPARE(image(1), int(DeploymentListModel::RegularImage));
    // The recurrence wins, and the one-off blank caption is not set.
    QCOMPARE(image(2), int(DeploymentListModel::RecurringImage));
    // The one-off's caption is a single space, not an empty string, so it can be told from the
    // other two kinds.
    QCOMPARE(column(model, 0), (QStringList{QStringLiteral(" "), QString(), QString()}));
    QCOMPARE(model.index(1, 0).data(DeploymentListModel::DeploymentIdRole).toInt(), 2);
    QVERIFY(!model.isNoResults());
}

void TestDeploymentListModel::emptyResultShowsOneRow()
{
    DeploymentListModel model;
    model.setColumns({IdColumn, CreativeColumn});
    model.setDeployments({deployment(1)}, QStringLiteral("no results"));
    // The model is filled first, so the single row checked below must come from the empty result
    // replacing the old rows.
    model.setDeployments({}, QStringLiteral("no results"));
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(model.isNoResults());
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("no results"));
    QCOMPARE(model.index(0, 0).data(DeploymentListModel::ImageIndexRole).toInt(),
             int(DeploymentListModel::NoResultsImage));
    // The placeholder row stands for no deployment: its ID is -1 and its pointer is null, so
    // callers must check before they use the selected row.
    QCOMPARE(model.deploymentId(0), -1);
    QVERIFY(!model.deploymentAt(0));
    // Sorting the one row changes nothing and breaks nothing.
    model.sort(1, Qt::DescendingOrder);
    QCOMPARE(model.rowCount(), 1);
}

void TestDeploymentListModel::cellTexts()
{
    DeploymentListModel model;
    model.setColumns(
        {IdColumn, CreatedColumn, StartedColumn, ScheduledColumn, PercentColumn, ThrottleColumn});
    auto started = deployment(7);
    started->Created = QDateTime(QDate(2024, 2, 3), QTime(0, 0));
    started->Started = QDateTime(QDate(2024, 2, 3), QTime(10, 15, 20));
    // A null date, unlike the noDate set by the helper. Both must give a blank cell, here in row 0
    // and for the other deployment in row 1.
    started->Schedule = QDateTime(); // not sent at all
    started->PercentDone = 9;
    started->Throttle = QStringLiteral("3600/hr");
    auto waiting = deployment(8);
    waiting->Created = noDate; // a Created of 0 is still shown
    model.setDeployments({started, waiting}, QString());
    // Six chosen entries plus the kind column in front. So entry i of the list, counted from 0, is
    // found in view column i + 1 below.
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("7"));
    // Midnight leaves the time out.
    QCOMPARE(model.index(0, 2).data().toString(), deploymentDateText(started->Created));
    // Checked apart from the comparison above, which uses the model's own kind of formatting and
    // would agree even if both showed 00:00.
    QVERIFY(!model.index(0, 2).data().toString().contains(u':'));
    QVERIFY(model.index(0, 3).data().toString().contains(QStringLiteral("10:15:20")));
    QCOMPARE(model.index(0, 4).data().toString(), QString());
    QCOMPARE(model.index(0, 5).data().toString(), QStringLiteral("9%"));
    QCOMPARE(model.index(0, 6).data().toString(), QStringLiteral("3600/hr"));
    // Not started, not scheduled: blank; created: shown.
    QCOMPARE(model.index(1, 3).data().toString(), QString());
    QCOMPARE(model.index(1, 4).data().toString(), QString());
    // The same day 0 that leaves Started and Schedule blank is shown for Created, so the blank
    // rule depends on the column and not on the value alone.
    QVERIFY(!model.index(1, 2).data().toString().isEmpty());
    // Section 5 is the percent entry, fifth in the list given to setColumns().
    QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("%Done"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
}

// Each row uses values whose order as text differs from their typed order, or that hold empty or
// equal keys, so a plain text sort would fail.
void TestDeploymentListModel::sortsByTypedKeys_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QList<std::shared_ptr<QVDeployment>>>("rows");
    QTest::addColumn<QList<qint32>>("ascending");

    QList<std::shared_ptr<QVDeployment>> rows;
    for (qint32 id : {10, 9, 100})
        rows.append(deployment(id));
    // As text these would come out as 10, 100, 9.
    QTest::newRow("ID as numbers") << IdColumn << rows << QList<qint32>{9, 10, 100};

    // The table already holds its own copy of the list, and new deployments are made for the next
    // case, so reusing the variable leaves earlier rows intact.
    rows.clear();
    for (auto [id, percent] : {std::pair{1, 10}, {2, 9}, {3, 100}, {4, 0}}) {
        rows.append(deployment(id));
        rows.last()->PercentDone = percent;
    }
    QTest::newRow("9% before 10%") << PercentColumn << rows << QList<qint32>{4, 2, 1, 3};

    rows.clear();
    const QList<QDateTime> starts{QDateTime(QDate(2024, 3, 1), QTime(9, 0)), noDate,
                                  QDateTime(QDate(2023, 12, 31), QTime(23, 0)),
                                  QDateTime(QDate(2024, 3, 1), QTime(0, 0))};
    for (int i = 0; i < starts.size(); ++i) {
        rows.append(deployment(i + 1));
        rows.last()->Started = starts.at(i);
    }
    // Day 0 sorts before real dates. On 1 March midnight precedes 09:00, although its cell shows
    // no time.
    QTest::newRow("dates by value, empty first") << StartedColumn << rows << QList<qint32>{2, 3, 4, 1};

    rows.clear();
    for (auto [id, subject] : {std::pair{1, "beta"}, {2, "Alpha"}, {3, "alpha2"}, {4, "Beta"}}) {
        rows.append(deployment(id));
        rows.last()->Subject = QString::fromLatin1(subject);
    }
    // "beta" and "Beta" are equal keys, so deployment 1 stays ahead of 4 as it arrived. "Alpha"
    // comes before "alpha2" because it is the shorter of two texts that otherwise match.
    QTest::newRow("texts without case, stable") << SubjectColumn << rows << QList<qint32>{2, 3, 1, 4};

    rows.clear();
    for (auto [id, throttle] : {std::pair{1, "1000/hr"}, {2, ""}, {3, "900/hr"}}) {
        rows.append(deployment(id));
        rows.last()->Throttle = QString::fromLatin1(throttle);
    }
    // The leading number decides: 900 comes before 1000, while as text "1000/hr" would be first.
    // An empty throttle sorts ahead of both.
    QTest::newRow("throttle by its number") << ThrottleColumn << rows << QList<qint32>{2, 3, 1};

    rows.clear();
    for (auto [id, dupes] : {std::pair{1, 12}, {2, 3}, {3, 120}}) {
        rows.append(deployment(id));
        rows.last()->DuplicatesSuppressed = dupes;
    }
    QTest::newRow("duplicates as numbers") << DuplicatesColumn << rows << QList<qint32>{2, 1, 3};
}

void TestDeploymentListModel::sortsByTypedKeys()
{
    QFETCH(int, entry);
    QFETCH(QList<std::shared_ptr<QVDeployment>>, rows);
    QFETCH(QList<qint32>, ascending);
    DeploymentListModel model;
    // The ID entry is already present, so when it is the one under test another entry fills the
    // second place and the sort goes to view column 1 instead of 2.
    model.setColumns({IdColumn, entry == IdColumn ? CreativeColumn : entry});
    model.setDeployments(rows, QString());
    const int viewColumn = entry == IdColumn ? 1 : 2;
    model.sort(viewColumn, Qt::AscendingOrder);
    QCOMPARE(ids(model), ascending);
    QCOMPARE(model.sortColumn(), viewColumn);
    model.sort(viewColumn, Qt::DescendingOrder);
    // Mirroring the list is valid only for distinct keys. For the subjects it would give 4, 1, 3,
    // 2 and so demand that the equal "Beta" and "beta" change places.
    QList<qint32> descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Equal keys keep their order either way; only the text case has them.
    if (entry != SubjectColumn)
        QCOMPARE(ids(model), descending);
    // The sort role answers the typed key, not the text.
    const QVariant key = model.index(0, viewColumn).data(DeploymentListModel::SortKeyRole);
    // Dates are keyed by their day number as a double and texts by a string. The remaining styles
    // may use a 64-bit integer or a double, so either is accepted.
    switch (deployColumnInfo(entry).sort) {
    case DeploySortStyle::Date:
        QCOMPARE(key.typeId(), QMetaType::Double);
        break;
    case DeploySortStyle::Alphabetic:
        QCOMPARE(key.typeId(), QMetaType::QString);
        break;
    default:
        QVERIFY(key.typeId() == QMetaType::LongLong || key.typeId() == QMetaType::Double);
    }
}

void TestDeploymentListModel::sortSurvivesNewResultAndColumns()
{
    DeploymentListModel model;
    model.setColumns({IdColumn, PercentColumn});
    auto make = [](qint32 id, qint32 percent) {
        auto d = deployment(id);
        d->PercentDone = percent;
        return d;
    };
    model.setDeployments({make(1, 50), make(2, 5)}, QString());
    model.sort(2, Qt::DescendingOrder);
    QCOMPARE(ids(model), (QList<qint32>{1, 2}));
    // A new result comes in the server's order and is sorted as before.
    model.setDeployments({make(3, 1), make(4, 99), make(5, 20)}, QString());
    // No sort() call comes between: the percentages 99, 20 and 1 must already be in descending
    // order when setDeployments() returns.
    QCOMPARE(ids(model), (QList<qint32>{4, 5, 3}));
    QCOMPARE(model.sortColumn(), 2);
    QCOMPARE(model.sortOrder(), Qt::DescendingOrder);
    // The sorted entry moves with its column when another column comes before it.
    model.setColumns({IdColumn, CreativeColumn, PercentColumn});
    // Percent was view column 2 and is now 3. The model has to remember the catalogue entry it
    // sorts by; a remembered position would now point at the creative name.
    QCOMPARE(model.sortColumn(), 3);
    QCOMPARE(ids(model), (QList<qint32>{4, 5, 3}));
    // A column no longer shown sorts nothing.
    model.setColumns({IdColumn});
    QCOMPARE(model.sortColumn(), -1);
}

// Rows are found in the four deployments built by the test: "Autumn sale", "Spring sale", an
// accented sale and "spring again", in rows 0 to 3. A search that finds nothing gives -1.
void TestDeploymentListModel::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("row");
    // Rows 1 and 3 both match; from row 0 the first one is returned.
    QTest::newRow("letters without case") << QStringLiteral("SPRING") << 0 << 1;
    QTest::newRow("from a later row") << QStringLiteral("spring") << 2 << 3;
    // The only match is in row 0, above the start, so it must not be found.
    QTest::newRow("no wrap to the top") << QStringLiteral("autumn") << 1 << -1;
    QTest::newRow("only A to Z fold") << QStringLiteral("\u00e9t\u00e9") << 0 << -1;
    QTest::newRow("accented text as it stands") << QStringLiteral("\u00c9T\u00c9") << 0 << 2;
    QTest::newRow("number cell") << QStringLiteral("104") << 0 << 3;
    QTest::newRow("one-off blank caption") << QStringLiteral(" ") << 0 << 0;
    QTest::newRow("never across two cells") << QStringLiteral("101autumn") << 0 << -1;
    // An empty string is contained in every text, so this needs a rule of its own or row 0 would
    // be returned.
    QTest::newRow("empty text matches nothing") << QString() << 0 << -1;
    // There are four rows; a start of 9 must end the search without reading a row.
    QTest::newRow("start past the end") << QStringLiteral("spring") << 9 << -1;
}

void TestDeploymentListModel::search()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, row);
    DeploymentListModel model;
    model.setColumns({IdColumn, CreativeColumn});
    auto autumn = deployment(101, QStringLiteral("Autumn sale"));
    // Gives row 0 the blank caption in its kind column, which makes that column part of what is
    // searched.
    autumn->OneOff = true;
    model.setDeployments({autumn, deployment(102, QStringLiteral("Spring sale")),
                          deployment(103, QStringLiteral("\u00c9T\u00c9 sale")),
                          deployment(104, QStringLiteral("spring again"))},
                         QString());
    QCOMPARE(model.findRow(text, start), row);
}

QTEST_MAIN(TestDeploymentListModel)
#include "tst_deploymentlistmodel.moc"
