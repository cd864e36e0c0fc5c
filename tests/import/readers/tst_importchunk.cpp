/*
 * Checks the buffer in which an import collects its fields: the bytes it holds, its index of
 * records and fields, and how its memory grows. A test makes a list as indexed or flat and as
 * 8-bit or UTF-16, adds fields, closes records with EndRecord and compares the buffer or the
 * counters. A field is followed by its terminator, a NUL byte or the character U+0D0A, and nothing
 * marks the end of a record, so padding to the column limit is what keeps records aligned. The
 * lists are local to their test and share no state.
 */
#include "import/readers/ImportChunk.h"

#include <QTest>

namespace {

QByteArray bytes(const TQVFieldList &list)
{
    // The length is passed because the buffer holds NUL terminators, at which a C string would
    // end.
    return QByteArray(list.Buffer(), list.Used());
}

QByteArray wide(const char16_t *text)
{
    const QString s = QString::fromUtf16(text);
    // QString::size counts UTF-16 units, so the byte length is twice that; the bytes are in the
    // order of the host.
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

class TestImportChunk : public QObject
{
    Q_OBJECT

private slots:
    void startsWithMarkAndClearKeepsIt()
    {
        TQVFieldList list(false, true);
        QCOMPARE(bytes(list), QByteArray("\xFF\xFE", 2));
        list.AddWideField(u"abc");
        list.EndRecord();
        // Clear drops the field and the record but leaves the two bytes of the mark, so a list
        // used again for the next chunk starts as a new one does.
        list.Clear();
        QCOMPARE(list.Used(), 2);
        QCOMPARE(bytes(list), QByteArray("\xFF\xFE", 2));
        QCOMPARE(list.RecordCount(), 0);

        TQVFieldList ansi(false, false);
        QCOMPARE(ansi.Used(), 0);
    }

    void wireBytes_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("fields"); // "|" ends a record
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("two records") << false << 2 << QStringList{"a", "b", "|", "c", "", "|"}
                                     << QByteArray("a\0b\0c\0\0", 7);
        QTest::newRow("padded") << false << 3 << QStringList{"x", "|"} << QByteArray("x\0\0\0", 4);
        // Two bytes of mark, two for x and three terminators of two bytes make 10; U+0D0A lies in
        // the buffer as 0A 0D.
        QTest::newRow("padded unicode")
            << true << 3 << QStringList{"x", "|"} << QByteArray("\xFF\xFEx\0\x0A\x0D\x0A\x0D\x0A\x0D", 10);
        QTest::newRow("extra dropped")
            << false << 2 << QStringList{"a", "b", "c", "|"} << QByteArray("a\0b\0", 4);
        QTest::newRow("empty record padded") << false << 2 << QStringList{"|"} << QByteArray("\0\0", 2);
        QTest::newRow("empty record, no limit") << false << 0 << QStringList{"|"} << QByteArray();
        QTest::newRow("unicode field with CR LF")
            << true << 0 << QStringList{"a\r\nb", "|"}
            << QByteArray("\xFF\xFE") + wide(u"a\r\nb") + QByteArray("\x0A\x0D");
    }

    void wireBytes()
    {
        QFETCH(bool, unicode);
        QFETCH(int, limit);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, expected);
        TQVFieldList list(true, unicode);
        list.SetColumnLimit(limit);
        for (const QString &f : fields) {
            if (f == u"|")
                list.EndRecord();
            else if (unicode)
                list.AddWideField(f);
            else
                list.AddAnsiField(f.toLatin1());
        }
        QCOMPARE(bytes(list), expected);
    }

    void dropsFieldsBeyondTheLimitUncounted()
    {
        TQVFieldList list(true, false);
        list.SetColumnLimit(2);
        list.AddAnsiField("a");
        list.AddAnsiField("b");
        list.AddAnsiField("c");
        // The count is already 2 before EndRecord: the third field is refused as it is added, not
        // cut off when the record closes.
        QCOMPARE(list.FieldsInRecord(), 2);
        list.EndRecord();
        QCOMPARE(list.MaxFields(), 2);
        QCOMPARE(list.FieldCount(0), 2);
    }

    void indexAndGetField()
    {
        TQVFieldList list(true, false);
        list.AddAnsiField("a");
        list.AddAnsiField("\x80\xE9"); // Windows-1252
        list.EndRecord();
        list.EndRecord(); // an empty record is indexed too
        QCOMPARE(list.RecordCount(), 2);
        QCOMPARE(list.FieldCount(0), 2);
        QCOMPARE(list.FieldCount(1), 0);
        // The field number comes before the record number. Byte 80 is read back as the euro sign,
        // which it is in Windows-1252 but not in Latin-1.
        QCOMPARE(list.GetField(1, 0), QStringLiteral("€é"));
        QCOMPARE(list.GetField(5, 0), QString());
        QCOMPARE(list.GetField(0, 1), QString());

        TQVFieldList flat(false, false);
        flat.AddAnsiField("a");
        flat.EndRecord();
        // A list made without the index answers with an empty string and a count of 0, though the
        // field's bytes are in its buffer.
        QCOMPARE(flat.GetField(0, 0), QString());
        QCOMPARE(flat.FieldCount(0), 0);

        TQVFieldList wideList(true, true);
        wideList.AddWideField(u"Łódź");
        wideList.EndRecord();
        QCOMPARE(wideList.GetField(0, 0), QStringLiteral("Łódź"));
    }

    // The server splits fields at the terminator, so such a field would shift every later value.
    void refusesTheTerminatorInsideAField()
    {
        TQVFieldList list(false, false);
        list.AddAnsiField("ok");
        list.EndRecord();
        list.AddAnsiField("x");
        const qsizetype used = list.Used();
        try {
            list.AddAnsiField(QByteArrayView("a\0b", 3));
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            // Both numbers count from 1: one record is closed, and x is the first field of the
            // second.
            QCOMPARE(e.record(), 2);
            QCOMPARE(e.column(), 2);
            QVERIFY(e.message().contains(u"Record 2, field 2"));
        }
        QCOMPARE(list.Used(), used);

        TQVFieldList wideList(false, true);
        QVERIFY_THROWS_EXCEPTION(EImportFileError, wideList.AddWideField(QString(QChar(0x0D0A))));
        QCOMPARE(wideList.Used(), 2);
    }

    void averagesAndExpectation()
    {
        TQVFieldList list(false, false);
        list.AddAnsiField("ab");
        list.AddAnsiField("c");
        list.EndRecord();
        QCOMPARE(list.AvgRecordFields(), 1); // (2 + 1 + 0) div 2
        QCOMPARE(list.AvgRecordChars(), 2);  // (3 + 1 + 0) div 2
        QCOMPARE(list.RecordsExpected(), 1); // 5 div 2 x 1 + 0, less this record
        // Reserve asks for room beyond what is used, so the new capacity is the 5 bytes in use
        // plus 100000.
        list.Reserve(100000);
        QCOMPARE(list.Capacity(), list.Used() + 100000);
    }

    // Estimates from a huge file neither wrap nor ask for more than one more block at once.
    void growthIsSaturatingAndBounded_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("avgChars");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("growth");
        const qint64 mib = qint64(1) << 20;
        QTest::newRow("small estimate") << qint64(4096) << qint64(10) << qint64(3) << qint64(2048);
        // 100 x 30000 = 3000000 lies between half the capacity, 2097152, and the whole, 4194304,
        // and is taken as it is.
        QTest::newRow("fitting estimate") << 4 * mib << qint64(100) << qint64(30000) << qint64(3000000);
        QTest::newRow("over 32 bits") << 4 * mib << qint64(3000000000) << qint64(3000000000) << 4 * mib;
        QTest::newRow("over 64 bits")
            << 8 * mib << qint64(1) << std::numeric_limits<qint64>::max() << 8 * mib;
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(0) << qint64(256);
    }

    void growthIsSaturatingAndBounded()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, avgChars);
        QFETCH(qint64, expected);
        QFETCH(qint64, growth);
        QCOMPARE(TQVFieldList::growthFor(capacity, avgChars, expected, false), growth);
    }

    void chunkMemoryStaysNearItsLimit()
    {
        TQVFieldList list(false, true);
        list.SetColumnLimit(4);
        qint64 peak = 0;
        const QString field(37, u'x');
        for (int chunk = 0; chunk < 5; ++chunk) {
            list.Clear();
            list.Reserve(1000000);
            // A field takes 37 x 2 + 2 = 76 bytes and a record 304, so the loop passes the limit
            // by less than one record: 3290 records give 1000162 bytes with the mark.
            while (list.Used() < 1000000) {
                for (int f = 0; f < 4; ++f)
                    list.AddWideField(field);
                list.EndRecord();
            }
            peak = std::max<qint64>(peak, list.Capacity());
        }
        QVERIFY2(peak <= 2 * 1000000 + (1 << 20), qPrintable(QString::number(peak)));
    }
};

QTEST_GUILESS_MAIN(TestImportChunk)
#include "tst_importchunk.moc"
