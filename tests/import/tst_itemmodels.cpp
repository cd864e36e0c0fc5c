// Every item model of the console under Qt's model tester, through the changes its windows make: a
// model that tells its views wrong counts, parents or change signals fails here before a view crashes.

#include "import/sources/FieldPickerGrid.h"
#include "import/wizard/PreviewGridModel.h"
#include "lists/ListPickerViews.h"
#include "lists/manager/ListsModels.h"
#include "lists/results/ListQueryResults.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace QVWebServices;
using listdialogs::ArrayListModel;

namespace {

// Feeds small hand-made records to the item models while a QAbstractItemModelTester is attached to
// each. The tester listens to the model's signals and checks its structure again on every change,
// and Mode::QtTest turns what it finds into test failures. It is therefore attached before the
// changes under test, and the explicit row and column counts only add the expected numbers.
std::shared_ptr<QVList> list(int id, const QString &name)
{
    auto item = std::make_shared<QVList>();
    item->ID = id;
    item->Name = name;
    return item;
}

// Fields are values by position, matched to the columns of the page; a list shorter than the
// columns leaves the last cells without a value.
std::shared_ptr<QVRecipientRecord> record(int id, const QStringList &fields)
{
    auto item = std::make_shared<QVRecipientRecord>();
    item->RecipientID = id;
    item->Fields = fields;
    return item;
}

// Two field types are in play: RecordsGridModel takes QVListField, while the field picker's model
// takes the QVField made by the next helper.
std::shared_ptr<QVListField> listField(int id, const QString &name)
{
    auto item = std::make_shared<QVListField>();
    item->ID = id;
    item->Name = name;
    return item;
}

std::shared_ptr<QVField> field(int id, const QString &name)
{
    auto item = std::make_shared<QVField>();
    item->ID = id;
    item->Name = name;
    return item;
}

using Mode = QAbstractItemModelTester::FailureReportingMode;

} // namespace

// Each slot is a test with a model and tester of its own. The tester is declared after the model,
// so it is destroyed first and never watches a dead model.
class TestItemModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsView()
    {
        ListsViewModel model;
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        model.setLists({list(1, QStringLiteral("Customers")), list(2, QStringLiteral("Staff"))});
        QCOMPARE(model.rowCount(), 2);
        model.setLists({});
        QCOMPARE(model.rowCount(), 0);
        // A null entry still counts as a row, so reading its data must cope with a missing list.
        model.setLists({list(3, QStringLiteral("Prospects")), nullptr});
        QCOMPARE(model.rowCount(), 2);
    }

    void recordsGrid()
    {
        RecordsGridModel model;
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        model.setPage({listField(1, QStringLiteral("Email")), listField(2, QStringLiteral("City"))},
                      {record(10, {QStringLiteral("a@x"), QStringLiteral("Oslo")}),
                       record(11, {QStringLiteral("b@x")})},
                      99901, 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 2);
        // The second record holds fewer values than there are fields; then a page of other fields.
        QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString());
        // One call takes the rows from 2 to 0 and the columns from 2 to 1, so both changes must be
        // signalled together.
        model.setPage({listField(3, QStringLiteral("Name"))}, {}, 1, 0);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 1);
    }

    void arrayList()
    {
        QStringList names{QStringLiteral("a"), QStringLiteral("b")};
        // Both callbacks read names by reference, so the data changes outside the model. Calling
        // refresh after each change is what lets it tell its views.
        ArrayListModel model([&] { return int(names.size()); },
                             [&](int row, int role) {
                                 return role == Qt::DisplayRole ? QVariant(names.value(row)) : QVariant();
                             });
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        names << QStringLiteral("c");
        model.refresh();
        QCOMPARE(model.rowCount(), 3);
        names.clear();
        model.refresh();
        QCOMPARE(model.rowCount(), 0);
    }

    void queryResults()
    {
        QueryResultsModel model;
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        model.setColumns({QStringLiteral("Email"), QStringLiteral("City")}, 0);
        model.setRecords({record(1, {QStringLiteral("a@x"), QStringLiteral("Oslo")}),
                          record(2, {QStringLiteral("b@x"), QStringLiteral("Rome")})},
                         21);
        QCOMPARE(model.rowCount(), 2);
        model.recordChanged(1);
        model.clearRecords();
        QCOMPARE(model.rowCount(), 0);
        model.setColumns({QStringLiteral("Email")}, 0);
        QCOMPARE(model.columnCount(), 2); // the key mark's column before the result columns
    }

    void previewGrid()
    {
        PreviewGridModel model;
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        // The second record has one value for two columns, so the tester also reads a cell that
        // has no value behind it.
        model.setPreview({QStringLiteral("Email"), QStringLiteral("City")},
                         {{QStringLiteral("a@x"), QStringLiteral("Oslo")}, {QStringLiteral("b@x")}});
        // Moves the key to the second column and then to -1, which names no column.
        model.setKeyColumn(1);
        model.setKeyColumn(-1);
        model.setPreview({}, {});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    void fieldPicker()
    {
        TColumnAnalysis analysis;
        analysis.Header = QStringLiteral("E-mail");
        analysis.Scores = {{1, 0.9}, {2, 0.1}};
        TFieldPickerModel model({field(1, QStringLiteral("Email")), field(2, QStringLiteral("City")),
                                 field(3, QStringLiteral("Zip"))},
                                analysis, {{2, 1}}, {QStringLiteral("Text")});
        QAbstractItemModelTester tester(&model, Mode::QtTest);
        // Each column is hit twice in a row, so the second call starts from the state the first
        // one left.
        for (int column = 0; column < model.columnCount(); ++column) {
            model.grdFieldsMouseDown(column);
            model.grdFieldsMouseDown(column);
        }
        QCOMPARE(model.rowCount(), 3);
        // Field 3 has no score in the analysis and must still have a row; which row is left open.
        QVERIFY(model.rowOf(3) >= 0);
    }
};

QTEST_MAIN(TestItemModels)
#include "tst_itemmodels.moc"
