/*
 * Checks the list manager's plain logic without a window or server: building the category tree,
 * reading and writing comma-separated text, page arithmetic, field values and the choice of
 * category to send. Most tests pass small literal inputs to one or two free functions and compare
 * the whole result. The tree tests go through two helpers: categories turns ID pairs into input
 * objects, and shape turns the resulting nodes back into short strings, so the expected order and
 * parents can be read in one line.
 */
#include "lists/manager/ListsLogic.h"

#include <QTest>

using namespace QVWebServices;

using Links = QList<QPair<qint32, qint32>>;

namespace {

// Builds one category per pair and keeps the order, on which the tree results depend. The name is
// derived from the ID, so a test can tell whether a node kept the right name.
ArrayOfQVListCategory categories(const Links &idAndParent)
{
    ArrayOfQVListCategory result;
    for (const auto &[id, parent] : idAndParent) {
        auto c = std::make_shared<QVListCategory>();
        c->ID = id;
        c->Name = QStringLiteral("C%1").arg(id);
        c->ParentID = parent;
        result.append(c);
    }
    return result;
}

// Each node as "id<parentId" in the order added (0 for the root).
QStringList shape(const QList<CategoryNode> &nodes)
{
    // A node's parent is an index into the same list, negative for the root, so it has to be
    // looked up to get an ID. With nodes 1, 2, 3 and parents -1, 0, 1 the result is "1<0", "2<1",
    // "3<2".
    QStringList result;
    for (const CategoryNode &node : nodes)
        result.append(
            QStringLiteral("%1<%2").arg(node.id).arg(node.parent >= 0 ? nodes.at(node.parent).id : 0));
    return result;
}

} // namespace

// The tests share no state, and the slots ending in _data feed rows to the slots of the same name.
class TestListsLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoryTree_data();
    void categoryTree();
    void bigChainBuildsWithoutRecursion();
    void parseDelimitedString_data();
    void parseDelimitedString();
    void expandedText();
    void paging_data();
    void paging();
    void fieldValuesByRow();
    void categoryToSendMustBeLoaded();
};

void TestListsLogic::categoryTree_data()
{
    QTest::addColumn<Links>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << Links{} << QStringList{};
    QTest::newRow("top level in order") << Links{{1, 0}, {2, 0}} << QStringList{"1<0", "2<0"};
    // Category 12 comes before its parent 40, so 40 is added just ahead of it. When the input
    // reaches 40 itself, it is already there and is not added again.
    QTest::newRow("child before parent: parent added at the child")
        << Links{{3, 0}, {12, 40}, {7, 0}, {40, 0}, {13, 40}}
        << QStringList{"3<0", "40<0", "12<40", "7<0", "13<40"};
    // From 3 the way up is 2, then 1. They are added from the top down, so a parent's index exists
    // before a child refers to it.
    QTest::newRow("grandchild first adds ancestors nearest last")
        << Links{{3, 2}, {2, 1}, {1, 0}} << QStringList{"1<0", "2<1", "3<2"};
    // Nothing has ID 99, so 5 moves to the root, but its own child 6 stays below it.
    QTest::newRow("missing parent hangs under the root")
        << Links{{1, 0}, {5, 99}, {6, 5}} << QStringList{"1<0", "5<0", "6<5"};
    QTest::newRow("self parent is under the root") << Links{{4, 4}} << QStringList{"4<0"};
    // 1, 2 and 3 point at each other in a ring, so none of them can be placed below another and
    // all three go to the root. 9 points at 2 but is not in the ring, so it stays under 2.
    QTest::newRow("cycle members under the root, a branch into the cycle keeps its parent")
        << Links{{1, 2}, {2, 3}, {3, 1}, {9, 2}, {8, 0}} << QStringList{"1<0", "2<0", "3<0", "9<2", "8<0"};
    // Both categories with ID 5 stay in the result as separate nodes.
    QTest::newRow("duplicate IDs: children find the first")
        << Links{{5, 0}, {5, 0}, {6, 5}} << QStringList{"5<0", "5<0", "6<5"};
}

void TestListsLogic::categoryTree()
{
    QFETCH(Links, input);
    QFETCH(QStringList, expected);
    const QList<CategoryNode> nodes = buildCategoryNodes(categories(input));
    QCOMPARE(shape(nodes), expected);
    for (const CategoryNode &node : nodes)
        QCOMPARE(node.name, QStringLiteral("C%1").arg(node.id));
}

void TestListsLogic::bigChainBuildsWithoutRecursion()
{
    // A chain of 200,000 listed child first, closed into a cycle at the top: no stack is deep enough
    // for a recursive build, and every node still comes out once.
    Links input;
    const int count = 200000;
    // Gives 200000 the parent 1, 199999 the parent 200000, and so on down to 1 with the parent 2.
    // The very first entry therefore already leads through the whole ring.
    for (int i = count; i >= 1; --i)
        input.append({i, i == count ? 1 : i + 1});
    const QList<CategoryNode> nodes = buildCategoryNodes(categories(input));
    QCOMPARE(nodes.size(), qsizetype(count));
    for (const CategoryNode &node : nodes)
        QCOMPARE(node.parent, -1); // every one of them is a member of the one cycle
}

void TestListsLogic::parseDelimitedString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("expected");
    // Empty text gives one empty item, not an empty list.
    QTest::newRow("empty") << QString() << "," << QStringList{""};
    QTest::newRow("usual") << "-1,12,40,7"
                           << "," << QStringList{"-1", "12", "40", "7"};
    // Empty items are kept, so an item's position still equals the number of commas before it.
    QTest::newRow("adjacent commas") << "1,,2"
                                     << "," << QStringList{"1", "", "2"};
    QTest::newRow("no trimming") << " 1 , 2"
                                 << "," << QStringList{" 1 ", " 2"};
    QTest::newRow("trailing comma") << "1,"
                                    << "," << QStringList{"1", ""};
    // Only commas separate: with another delimiter the text after the last comma is not an item.
    QTest::newRow("the comma whatever the delimiter") << "1,2;3"
                                                      << ";" << QStringList{"1"};
}

void TestListsLogic::parseDelimitedString()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, expected);
    QCOMPARE(ParseDelimitedString(text, delimiter), expected);
}

void TestListsLogic::expandedText()
{
    // Writing and reading are not exact inverses. An empty list becomes empty text, but empty text
    // reads back as one item, 0, and so does the gap in "-1,12,,7".
    QCOMPARE(expandedCategoriesText({-1, 12, 40, 7}), QByteArray("-1,12,40,7"));
    QCOMPARE(expandedCategoriesText({}), QByteArray());
    QCOMPARE(expandedCategoriesFromText("-1,12,,7"), (QList<qint32>{-1, 12, 0, 7}));
    QCOMPARE(expandedCategoriesFromText(QByteArray()), (QList<qint32>{0}));
}

void TestListsLogic::paging_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rowsOnPage");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("buttons"); // first, prev, next, last as 0/1

    // An empty list still starts at row 1, which gives "1 to 0 of 0 ". The trailing space is part
    // of the expected text.
    QTest::newRow("empty list") << 0 << 1 << 0 << "1 to 0 of 0 "
                                << "0000";
    QTest::newRow("exactly one page") << 100 << 1 << 100 << "1 to 100 of 100 "
                                      << "0000";
    QTest::newRow("250 page 1") << 250 << 1 << 100 << "1 to 100 of 250 "
                                << "0011";
    // Pages hold 100 rows, so page 2 starts at (2 - 1) * 100 + 1 = 101 and ends at 200. Rows lie
    // on both sides, so all four buttons are on.
    QTest::newRow("250 page 2") << 250 << 2 << 100 << "101 to 200 of 250 "
                                << "1111";
    QTest::newRow("250 last page") << 250 << 3 << 50 << "201 to 250 of 250 "
                                   << "1100";
    // A short last page: 99 rows from 101 end at 199, the total, so next and last are off.
    QTest::newRow("second page with 99") << 199 << 2 << 99 << "101 to 199 of 199 "
                                         << "1100";
}

void TestListsLogic::paging()
{
    QFETCH(int, total);
    QFETCH(int, page);
    QFETCH(int, rowsOnPage);
    QFETCH(QString, counter);
    QFETCH(QString, buttons);
    RecordsPage state;
    // updateRowCount receives only the row count and the total, so the page number has to be set
    // by the caller.
    state.PageNumber = page;
    updateRowCount(state, rowsOnPage, total);
    QCOMPARE(rowCountText(state), counter);
    const PageButtons b = pageButtons(state);
    QCOMPARE(QStringLiteral("%1%2%3%4").arg(int(b.first)).arg(int(b.prev)).arg(int(b.next)).arg(int(b.last)),
             buttons);

    RecordsPage of250;
    of250.TotalRows = 250;
    QCOMPARE(lastPageNumber(of250), 3);
    QCOMPARE(lastPageCount(of250), 50);
    // An exact multiple must not add an empty page: 200 rows make 2 pages with 100 on the last,
    // while 250 rows make 3 with 50 on the last.
    of250.TotalRows = 200;
    QCOMPARE(lastPageNumber(of250), 2);
    QCOMPARE(lastPageCount(of250), 100);
}

void TestListsLogic::fieldValuesByRow()
{
    ArrayOfQVListField fields;
    // Two fields share the name "Name", so only the position can tell which value belongs to 12
    // and which to 13.
    for (auto [id, name] : {std::pair{11, "Email"}, std::pair{12, "Name"}, std::pair{13, "Name"}}) {
        auto f = std::make_shared<QVListField>();
        f->ID = id;
        f->Name = QString::fromLatin1(name);
        fields.append(f);
    }
    const ArrayOfQVFieldValue values = buildFieldValues(fields, {"a@b.c", QStringLiteral("Zoë"), "second"});
    QCOMPARE(values.size(), 3);
    QCOMPARE(values.at(1)->FieldID, 12);
    QCOMPARE(values.at(1)->Value, QStringLiteral("Zoë"));
    QCOMPARE(values.at(2)->FieldID, 13);
    QCOMPARE(values.at(2)->Value, QStringLiteral("second"));
    // BValue holds the text as UTF-16, low byte first: 5A 00, 6F 00, EB 00. The length 6 must be
    // given, because otherwise the literal would end at its first zero byte.
    QCOMPARE(values.at(1)->BValue, QByteArray("Z\0o\0\xEB\0", 6));
    // Fewer rows than fields: the rest are empty.
    QCOMPARE(buildFieldValues(fields, {"x"}).at(2)->Value, QString());
}

void TestListsLogic::categoryToSendMustBeLoaded()
{
    ArrayOfQVCategory combo;
    for (qint32 id : {4, 5}) {
        auto c = std::make_shared<QVCategory>();
        c->ID = id;
        combo.append(c);
    }
    // Only ID 5 is loaded, while the combo offers 4 and 5. The lambda is called on the spot so
    // that the list can be const.
    const ArrayOfQVListCategory loaded = [] {
        ArrayOfQVListCategory result;
        auto c = std::make_shared<QVListCategory>();
        c->ID = 5;
        result.append(c);
        return result;
    }();
    // The second argument is a combo row: row 1 is ID 5 and is loaded. Row 0 is ID 4, which is not
    // loaded; -1 means no selection and 2 is past the end, and these three give no value.
    QCOMPARE(categoryToSend(combo, 1, loaded), std::optional<qint32>(5));
    QCOMPARE(categoryToSend(combo, 0, loaded), std::nullopt);
    QCOMPARE(categoryToSend(combo, -1, loaded), std::nullopt);
    QCOMPARE(categoryToSend(combo, 2, loaded), std::nullopt);
}

// Needs no QApplication, as nothing here creates a widget.
QTEST_GUILESS_MAIN(TestListsLogic)
#include "tst_listslogic.moc"
