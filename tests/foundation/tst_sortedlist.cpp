/*
 * Tests two containers: a linked list that is read through its own cursor, and a list sorted by
 * 32-bit key that finds cells by bisection. The linked list tests follow the cursor through
 * appending, reading to the end and clearing. The sorted list tests fix where a key is found or
 * inserted, which of several equal keys a call acts on, and what absent keys give back. A long
 * random run then compares the sorted list with a std::multimap.
 */
#include "foundation/SortedList.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>

namespace {

using Numbers = TSortedList<qintptr>;

// Reads by index, not by key, so the result shows the order in which the cells are stored.
QList<qintptr> valuesInOrder(const Numbers &list)
{
    QList<qintptr> out;
    for (qsizetype i = 0; i < list.Count(); ++i)
        out.append(list.GetValueAt(i));
    return out;
}

// Reads from wherever the cursor stands, not from the head, and leaves it at the end. The value
// that comes with the final false is added too, so a list of 0, 2, 4 gives 0, 2, 4, 0.
QList<qsizetype> readAll(TLinkedList &list)
{
    QList<qsizetype> out;
    // Starting at -1 shows that the closing 0 was written by Next and was not simply left over.
    qsizetype value = -1;
    while (list.Next(value))
        out.append(value);
    out.append(value); // the value given with the final false
    return out;
}

} // namespace

class TestSortedList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkedListReadsInOrder();
    void linkedListClearStartsAfresh();
    void linkedListAppendWhileReading();
    void linkedListManyNodes();

    void emptySortedList();
    void find_data();
    void find();
    void keepsKeyOrder();
    void duplicates();
    void setValue();
    void deleteKey();
    void clearLeavesValuesAlone();
    void matchesReference();
};

void TestSortedList::linkedListReadsInOrder()
{
    TLinkedList list;
    QCOMPARE(list.Count(), 0);
    QVERIFY(!list.Head() && !list.Tail() && !list.Cursor());
    for (qsizetype v : {0, 2, 4})
        list.Append(v);
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Head()->Value, 0);
    QCOMPARE(list.Tail()->Value, 4);
    // The first append to an empty list also sets the cursor, so reading can start without a
    // separate rewind.
    QCOMPARE(list.Cursor(), list.Head());
    QCOMPARE(readAll(list), (QList<qsizetype>{0, 2, 4, 0}));
    QVERIFY(!list.Cursor());
    // Reading does not consume the nodes.
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Head()->Next->Value, 2);
}

void TestSortedList::linkedListClearStartsAfresh()
{
    TLinkedList list;
    list.Append(1);
    list.Append(2);
    qsizetype value;
    // Moves the cursor off the head, so Clear has a partly read list to reset.
    QVERIFY(list.Next(value));
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QVERIFY(!list.Head() && !list.Tail() && !list.Cursor());
    QVERIFY(!list.Next(value));
    QCOMPARE(value, 0);
    // After Clear the list counts as new: this append sets the cursor again, unlike an append to a
    // list that was read to its end.
    list.Append(7);
    QCOMPARE(readAll(list), (QList<qsizetype>{7, 0}));
}

void TestSortedList::linkedListAppendWhileReading()
{
    TLinkedList list;
    list.Append(1);
    list.Append(2);
    qsizetype value;
    QVERIFY(list.Next(value));
    QCOMPARE(value, 1);
    // Appends do not move the cursor; nodes appended before reading ends are still read.
    list.Append(3);
    QCOMPARE(readAll(list), (QList<qsizetype>{2, 3, 0}));
    // Once reading is finished the cursor stays finished.
    list.Append(4);
    // The cursor became null when reading ended and the list was not empty, so the append left it
    // null. The new node is counted and is the tail, but Next does not reach it.
    QVERIFY(!list.Next(value));
    QCOMPARE(list.Count(), 4);
    QCOMPARE(list.Tail()->Value, 4);
}

void TestSortedList::linkedListManyNodes()
{
    TLinkedList list;
    // Leaving the test also releases this long chain, so a release that recursed once per node
    // would risk running out of stack.
    const qsizetype count = 100000;
    for (qsizetype i = 0; i < count; ++i)
        list.Append(i * 3);
    QCOMPARE(list.Count(), count);
    qsizetype expected = 0;
    qsizetype seen = 0;
    // Counting the nodes as well as comparing their values catches a chain that ends early.
    for (const TLinkedList::Node *n = list.Head(); n; n = n->Next, expected += 3, ++seen)
        QCOMPARE(n->Value, expected);
    QCOMPARE(seen, count);
    QCOMPARE(list.Tail()->Value, (count - 1) * 3);
    QVERIFY(!list.Tail()->Next);
}

void TestSortedList::emptySortedList()
{
    TSortedList<> list;
    qsizetype index = -1;
    // The extreme keys are included because comparing keys by subtraction would overflow on them.
    for (qint32 key : {0, -5, 17, INT_MIN, INT_MAX}) {
        QVERIFY(!list.Find(key, index));
        QCOMPARE(index, 0);
        QCOMPARE(list.GetValue(key), nullptr);
        // Starts as a non-null pointer, so the null checked below must come from the failed
        // lookup.
        void *value = &index;
        QVERIFY(!list.TryGetValue(key, value));
        QCOMPARE(value, nullptr);
    }
    QCOMPARE(list.Count(), 0);
    list.Delete(3);
    QCOMPARE(list.Count(), 0);
}

void TestSortedList::find_data()
{
    // The index is the key's position when it is found and otherwise the place where it would be
    // inserted. For 25 that is 3, between 20 at 2 and 30 at 3; above all keys it equals the count,
    // 5.
    QTest::addColumn<qint32>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qsizetype>("index");

    // Keys -20, 10, 20, 30, 40.
    QTest::newRow("below all") << qint32(INT_MIN) << false << qsizetype(0);
    QTest::newRow("first") << qint32(-20) << true << qsizetype(0);
    QTest::newRow("between first and second") << qint32(0) << false << qsizetype(1);
    QTest::newRow("middle") << qint32(20) << true << qsizetype(2);
    QTest::newRow("between") << qint32(25) << false << qsizetype(3);
    QTest::newRow("last") << qint32(40) << true << qsizetype(4);
    QTest::newRow("above all") << qint32(INT_MAX) << false << qsizetype(5);
}

void TestSortedList::find()
{
    QFETCH(qint32, key);
    QFETCH(bool, found);
    QFETCH(qsizetype, index);

    Numbers list;
    // The keys are added out of order, so the expected indexes hold only if Add sorts them.
    for (qint32 k : {30, -20, 40, 10, 20})
        list.Add(k, k * 10);
    qsizetype at = -1;
    QCOMPARE(list.Find(key, at), found);
    QCOMPARE(at, index);
    // An absent key gives 0. No key here is 0, so this cannot be mistaken for a stored value.
    QCOMPARE(list.GetValue(key), found ? qintptr(key) * 10 : 0);
}

void TestSortedList::keepsKeyOrder()
{
    Numbers list;
    for (qint32 k : {5, 1, 3, -7, 0})
        list.Add(k, k);
    QCOMPARE(list.Count(), 5);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{-7, 0, 1, 3, 5}));
    // The order is -7, 0, 1, 3, 5, so index 1 is the cell of key 0; the change must show both by
    // key and by index.
    list.SetValueAt(1, 99);
    QCOMPARE(list.GetValue(0), 99);
    QCOMPARE(list.GetValueAt(1), 99);
}

void TestSortedList::duplicates()
{
    Numbers list;
    list.Add(5, 1);
    // Add does not replace an equal key but makes a second cell; replacing is what SetValue does.
    list.Add(5, 2);
    QCOMPARE(list.Count(), 2);
    // The new cell goes before the equal cell the bisection met.
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{2, 1}));
    list.Add(5, 3);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{3, 2, 1}));
    // Three equal keys: the bisection meets the middle one.
    QCOMPARE(list.GetValue(5), 2);
    list.Add(4, 40);
    list.Add(6, 60);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{40, 3, 2, 1, 60}));
    // Of the five cells the bisection meets the middle one first, index 2 with the value 2. Delete
    // removes just that cell and leaves the other two with key 5.
    list.Delete(5);
    QCOMPARE(list.Count(), 4);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{40, 3, 1, 60}));
}

void TestSortedList::setValue()
{
    Numbers list;
    list.Add(1, 10);
    list.Add(3, 30);
    list.SetValue(3, 33);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.GetValue(3), 33);
    // Setting an absent key inserts it in key order, here between 1 and 3.
    list.SetValue(2, 20);
    QCOMPARE(list.Count(), 3);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{10, 20, 33}));
    qintptr value = 0;
    QVERIFY(list.TryGetValue(2, value));
    QCOMPARE(value, 20);
}

void TestSortedList::deleteKey()
{
    Numbers list;
    for (qint32 k : {1, 2, 3})
        list.Add(k, k);
    list.Delete(7);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{1, 2, 3}));
    list.Delete(2);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(valuesInOrder(list), (QList<qintptr>{1, 3}));
    QCOMPARE(list.GetValue(2), 0);
    // Removes the first and then the last remaining cell, down to an empty list.
    list.Delete(1);
    list.Delete(3);
    QCOMPARE(list.Count(), 0);
}

void TestSortedList::clearLeavesValuesAlone()
{
    // The list holds pointers it does not own: clearing it must leave the objects to their owner.
    auto objects = std::make_unique<QList<int>>(QList<int>{11, 22});
    TSortedList<int *> list;
    // The pointers lead into the QList, which must not grow while they are in use. It is declared
    // before the sorted list and so outlives it.
    list.Add(2, &(*objects)[1]);
    list.Add(1, &(*objects)[0]);
    QCOMPARE(*list.GetValue(1), 11);
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.GetValue(1), nullptr);
    QCOMPARE(*objects, (QList<int>{11, 22}));
    list.Add(3, &(*objects)[0]);
    QCOMPARE(list.Count(), 1);
}

void TestSortedList::matchesReference()
{
    // Random adds, sets and deletes against a multimap: same keys with the same counts, in order.
    QRandomGenerator rng(2024);
    // value = key * 1000000 + round, round below 1000000: the key is the floor of value / 1000000.
    auto keyOf = [](qintptr value) {
        // Division alone truncates towards zero, which is wrong for negative keys. Key -3 in round
        // 5 gives -2999995; the inner part brings the remainder to 5, and -3000000 / 1000000 is
        // -3, not -2.
        return qint32((value - ((value % 1000000) + 1000000) % 1000000) / 1000000);
    };
    Numbers list;
    std::multimap<qint32, qintptr> reference;
    for (int round = 0; round < 20000; ++round) {
        const qint32 key = qint32(rng.bounded(200)) - 100;
        const qintptr value = qintptr(key) * 1000000 + round;
        switch (rng.bounded(4)) {
        case 0:
        case 1:
            list.Add(key, value);
            reference.emplace(key, value);
            break;
        case 2:
            // With equal keys it is open which cell gets the new value, so the reference keeps its
            // old one. Only keys and their counts are compared.
            list.SetValue(key, value);
            if (reference.find(key) == reference.end())
                reference.emplace(key, value);
            break;
        default:
            // Delete removes one cell at most, so the reference erases by iterator; erasing by key
            // would drop all equal entries.
            list.Delete(key);
            if (auto it = reference.find(key); it != reference.end())
                reference.erase(it);
            break;
        }
        if (list.Count() != qsizetype(reference.size()))
            QFAIL(qPrintable(QStringLiteral("round %1: count %2, want %3")
                                 .arg(round)
                                 .arg(list.Count())
                                 .arg(reference.size())));
    }
    // Each value carries its key, so the value order shows the key order.
    auto it = reference.begin();
    // The counts matched after each round, so the iterator cannot run past the end here.
    for (qsizetype i = 0; i < list.Count(); ++i, ++it) {
        QCOMPARE(keyOf(list.GetValueAt(i)), it->first);
    }
    // Keys were drawn from -100 to 99, so both ends of this range are sure to be absent.
    for (qint32 key = -101; key <= 100; ++key) {
        qintptr value = 0;
        const bool present = reference.count(key) > 0;
        QCOMPARE(list.TryGetValue(key, value), present);
        if (present)
            QCOMPARE(keyOf(value), key);
    }
}

QTEST_GUILESS_MAIN(TestSortedList)
#include "tst_sortedlist.moc"
