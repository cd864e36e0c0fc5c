/*
 * Checks the field mapping logic without a window or a network: sampling preview values, caching
 * suggestions, ranking scores, resolving conflicts between columns and picking a field by hand. A
 * fake server takes the place of the suggestion service, so a test decides which scores a header
 * gets and can count the requests. Headers and samples go to the suggester, its scores go through
 * the cache, and the outcome is read from the columns' field, enabled and key flags. The usage
 * table, passed in by the caller, counts the columns mapped to a field and has to stay in step
 * with them.
 */
#include "import/sources/FieldMapping.h"

#include <QTest>

using namespace QVWebServices;

namespace {

using Scores = QMap<qint32, double>;

// A suggester answering from a table by header, recording every call.
struct FakeServer
{
    // A header missing here gets an empty score map, which stands for a server with nothing to
    // suggest.
    QHash<QString, Scores> byHeader;
    QList<QPair<QString, QStringList>> calls;
    // The lambda captures this, so the server object must outlive the suggester it hands out.
    // Suggesters taken from one server share its table and its call list.
    FieldSuggester suggester()
    {
        return [this](const QString &header, const QStringList &sample, QVFieldType &type) {
            calls.append({header, sample});
            type = QVFieldType::QVFT_STRING;
            ArrayOfQVSuggestedFieldScore out;
            const Scores scores = byHeader.value(header);
            // QMap iterates by ascending key, so suggestions arrive ordered by field identifier,
            // not by score. Any ranking seen in a test comes from the mapping code.
            for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
                auto s = std::make_shared<QVSuggestedFieldScore>();
                s->FieldID = it.key();
                s->Score = it.value();
                out.append(s);
            }
            return out;
        };
    }
};

ArrayOfQVListImportSourceColumn columnsOf(const QStringList &headers)
{
    ArrayOfQVListImportSourceColumn columns;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        auto c = std::make_shared<QVListImportSourceColumn>();
        c->Header = headers.at(i);
        c->Order = qint32(i);
        c->Enabled = true;
        // A stale mapping to start from: automatic mapping has to replace it or clear it to 0.
        c->FieldID = 99; // mapped before
        columns.append(c);
    }
    return columns;
}

QHash<qint32, std::shared_ptr<QVField>> fields()
{
    QHash<qint32, std::shared_ptr<QVField>> out;
    // 99 is included so that the stale mapping of the columns refers to a known field.
    for (qint32 id : {1, 2, 3, 4, 99}) {
        auto f = std::make_shared<QVField>();
        f->ID = id;
        f->Name = QStringLiteral("f%1").arg(id);
        f->PrimaryKey = id == 1;
        out.insert(id, f);
    }
    return out;
}

} // namespace

class TestFieldMapping : public QObject
{
    Q_OBJECT

private slots:
    void sampleValues()
    {
        // The rows hold repeated values and one short row, {"b"}, which has no second cell.
        // Samples are distinct and in order of first appearance, and the short row adds no blank
        // to column 1.
        const QList<QStringList> rows{{"email", "city"}, {"a", "x"}, {"b"}, {"a", "y"}, {"c", "x"}};
        QCOMPARE(sampleValuesFor(rows, 0, true), (QStringList{"a", "b", "c"}));
        QCOMPARE(sampleValuesFor(rows, 1, true), (QStringList{"x", "y"}));
        // With the last argument false the first row counts as data, so "city" joins the samples.
        QCOMPARE(sampleValuesFor(rows, 1, false), (QStringList{"city", "x", "y"}));
        QCOMPARE(sampleValuesFor({}, 0, true), QStringList());
        // Two values that an 8-bit code page would both turn into "?" stay two.
        QCOMPARE(sampleValuesFor({{u"\u0141"_qs}, {u"\u0142"_qs}}, 0, false).size(), 2);
    }

    void cacheReusedUntilHeaderChanges()
    {
        FakeServer server;
        TMatchCache cache;
        auto columns = columnsOf({"email"});
        // The first call asks the server and fills the cache. The second finds the same header and
        // must not ask again, so the count stays at 1.
        LoadFieldSuggestions(cache, *columns[0], {}, true, server.suggester());
        LoadFieldSuggestions(cache, *columns[0], {}, true, server.suggester());
        QCOMPARE(server.calls.size(), 1);
        // Only the header changes, not the column's position, so entry 0 of the cache is replaced
        // by one for "mail".
        columns[0]->Header = QStringLiteral("mail");
        LoadFieldSuggestions(cache, *columns[0], {}, true, server.suggester());
        QCOMPARE(server.calls.size(), 2);
        QCOMPARE(cache.at(0).Header, QStringLiteral("mail"));
    }

    void ranking()
    {
        TColumnAnalysis a;
        // 0.125 and 0.115 round to 12 (half to even) and tie: the lower identifier ranks higher.
        a.Scores = {{5, 0.125}, {3, 0.115}, {7, 0.9}, {2, 0.05}};
        // Candidates come worst first, so the best match is the last element. Here the rounded
        // scores run 5, 12, 12, 90, and within the tie field 3 ranks above field 5.
        const auto r = rankCandidates(a);
        QList<qint32> ids;
        for (const auto &c : r)
            ids << c.FieldID;
        QCOMPARE(ids, (QList<qint32>{2, 5, 3, 7}));
    }

    void conflicts_data()
    {
        // One score map per column, in column order. The second list gives the field each column
        // should end up with.
        QTest::addColumn<QList<Scores>>("scores");
        QTest::addColumn<QList<qint32>>("fieldIds"); // 0: unmapped
        // Both columns want field 1. The second has 0.9 against 0.8 and keeps it, so the first
        // falls back to field 2.
        QTest::newRow("higher score keeps the field")
            << QList<Scores>{{{1, 0.8}, {2, 0.5}}, {{1, 0.9}, {3, 0.4}}} << QList<qint32>{2, 1};
        // Both score 0.9 for field 1, so their next candidates decide: 0.7 beats 0.5, and the
        // first column moves to field 2 because it loses less.
        QTest::newRow("equal, next candidate better gives way")
            << QList<Scores>{{{1, 0.9}, {2, 0.7}}, {{1, 0.9}, {3, 0.5}}} << QList<qint32>{2, 1};
        QTest::newRow("equal, no other candidate: later gives way")
            << QList<Scores>{{{1, 0.9}}, {{1, 0.9}}} << QList<qint32>{1, 0};
        QTest::newRow("nothing suggested") << QList<Scores>{{{1, 0.9}}, {}} << QList<qint32>{1, 0};
        // Column 0 wins field 1 with 0.9 over 0.8. Column 1 falls back to field 2 at 0.6, loses it
        // to column 2 at 0.7, and has no candidate left.
        QTest::newRow("chain of three")
            << QList<Scores>{{{1, 0.9}, {2, 0.3}}, {{1, 0.8}, {2, 0.6}}, {{2, 0.7}, {3, 0.1}}}
            << QList<qint32>{1, 0, 2};
    }
    void conflicts()
    {
        QFETCH(QList<Scores>, scores);
        QFETCH(QList<qint32>, fieldIds);
        FakeServer server;
        QStringList headers;
        for (qsizetype i = 0; i < scores.size(); ++i) {
            headers << QStringLiteral("h%1").arg(i);
            server.byHeader.insert(headers.last(), scores.at(i));
        }
        auto columns = columnsOf(headers);
        TMatchCache cache;
        // Two uses of the old field. The count must end at 0 even in the chain case, where three
        // columns were mapped to it.
        QHash<qint32, int> usage{{99, 2}};
        autoMapColumns(columns, cache, {}, true, fields(), usage, server.suggester());
        QList<qint32> got;
        for (const auto &c : columns) {
            got << c->FieldID;
            // The fixture enables the columns at first, so an unmapped one must have been switched
            // off by the mapping.
            QCOMPARE(c->Enabled, c->FieldID != 0);
        }
        QCOMPARE(got, fieldIds);
        QCOMPARE(usage.value(99), 0);
        // Without a preview, headers alone were sent.
        for (const auto &call : server.calls)
            QVERIFY(call.second.isEmpty());
    }

    void keyColumnAndProgress()
    {
        FakeServer server;
        // The empty header has its own entry, so a column without a title can still get
        // suggestions.
        server.byHeader = {{"email", {{1, 0.9}}}, {"", {{2, 0.5}}}};
        auto columns = columnsOf({"email", ""});
        TMatchCache cache;
        QHash<qint32, int> usage;
        QStringList texts;
        autoMapColumns(columns, cache, {{"email", ""}, {"a@b.example", "x"}}, true, fields(), usage,
                       server.suggester(), [&](int, const QString &text) { texts << text; });
        // Field 1 is the key field in fields(), and the column mapped to it becomes both key and
        // required.
        QVERIFY(columns[0]->PrimaryKey && columns[0]->Required);
        QVERIFY(!columns[1]->PrimaryKey);
        // A column without a header is named by its position counted from one, so index 1 reads
        // "Column 2".
        QCOMPARE(texts,
                 (QStringList{"Analyzing \"email\"", "Analyzing Column 2", "Determining best matches"}));
        // The first preview row is the header and is left out of the sample.
        QCOMPARE(server.calls.first().second, QStringList{"a@b.example"});
    }

    // A fault mid-way leaves the fields cleared and the rest untouched.
    void serverFault()
    {
        auto columns = columnsOf({"a", "b"});
        TMatchCache cache;
        QHash<qint32, int> usage;
        // Fails on the first request, so the cleared FieldID below shows that clearing does not
        // wait for an answer.
        FieldSuggester failing = [](const QString &, const QStringList &,
                                    QVFieldType &) -> ArrayOfQVSuggestedFieldScore {
            throw std::runtime_error("fault");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 autoMapColumns(columns, cache, {}, true, fields(), usage, failing));
        QCOMPARE(columns[0]->FieldID, 0);
        QVERIFY(columns[0]->Enabled);
    }

    void pickField()
    {
        auto columns = columnsOf({"a", "b"});
        columns[0]->FieldID = 2;
        columns[1]->FieldID = 0;
        QHash<qint32, int> usage{{2, 1}};
        const auto all = fields();
        // The pick moves one use from the old field to the new: field 2 drops from 1 to 0 and
        // field 1 rises from 0 to 1.
        pickFieldForColumn(columns, 0, *all.value(1), usage);
        QCOMPARE(usage.value(2), 0);
        QCOMPARE(usage.value(1), 1);
        QVERIFY(columns[0]->PrimaryKey);
        // This column had no field, so there is no old count to lower. By hand a field may be
        // given to two columns, which automatic mapping avoids.
        pickFieldForColumn(columns, 1, *all.value(1), usage);
        QCOMPARE(usage.value(1), 2);
        QVERIFY(!columns[1]->PrimaryKey); // a key column exists already
    }
};

// Runs on a QCoreApplication, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(TestFieldMapping)
#include "tst_fieldmapping.moc"
