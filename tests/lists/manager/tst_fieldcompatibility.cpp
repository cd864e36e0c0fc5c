/*
 * Checks the verdict and the warning CheckFieldCompatibility gives when a source column is mapped
 * to a list field. The type rules are table driven: a data row pairs one field type with the
 * column types it accepts, and the test runs the whole of allTypes against it, so refusals are
 * covered as well as acceptances. Two smaller tests cover fields that hold one value for the
 * entire list and the exact wording of a type refusal. Nothing here needs an application object,
 * hence the appless main at the end.
 */
#include "lists/manager/FieldCompatibility.h"

#include <QTest>

using namespace QVWebServices;
using FT = QVFieldType;

// addColumn and QFETCH handle values by metatype, so the enum is declared before the first table
// uses it as a column type.
Q_DECLARE_METATYPE(QVWebServices::QVFieldType)

class TestFieldCompatibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typeTable_data();
    void typeTable();
    void listFieldNeedsSingleValue_data();
    void listFieldNeedsSingleValue();
    void incompatibleWarningNamesBothTypes();
};

namespace {

// A type missing from this list is not tried as a column type, so a new enum value has to be added
// here as well as given a row in typeTable_data.
const QList<FT> allTypes{FT::QVFT_EMAIL,   FT::QVFT_STRING,  FT::QVFT_TEXT,
                         FT::QVFT_NUMERIC, FT::QVFT_DATE,    FT::QVFT_BOOLEAN,
                         FT::QVFT_DECIMAL, FT::QVFT_UNICODE, FT::QVFT_PREFERENCE};

QList<FT> allBut(FT excluded)
{
    QList<FT> types = allTypes;
    types.removeAll(excluded);
    return types;
}

} // namespace

// Every column type against every field type: exactly the listed column types are accepted.
void TestFieldCompatibility::typeTable_data()
{
    QTest::addColumn<FT>("fieldType");
    QTest::addColumn<QList<FT>>("accepted");
    QTest::newRow("email") << FT::QVFT_EMAIL << QList<FT>{FT::QVFT_EMAIL};
    QTest::newRow("string") << FT::QVFT_STRING << allBut(FT::QVFT_TEXT);
    QTest::newRow("unicode") << FT::QVFT_UNICODE << allBut(FT::QVFT_TEXT);
    QTest::newRow("text") << FT::QVFT_TEXT << allTypes;
    QTest::newRow("numeric") << FT::QVFT_NUMERIC << QList<FT>{FT::QVFT_NUMERIC, FT::QVFT_BOOLEAN};
    QTest::newRow("date") << FT::QVFT_DATE << QList<FT>{FT::QVFT_DATE};
    QTest::newRow("boolean") << FT::QVFT_BOOLEAN << QList<FT>{FT::QVFT_BOOLEAN, FT::QVFT_NUMERIC};
    // Acceptance is not symmetric: decimal fields take numeric and boolean columns, yet the
    // numeric and boolean rows above do not list decimal.
    QTest::newRow("decimal") << FT::QVFT_DECIMAL
                             << QList<FT>{FT::QVFT_DECIMAL, FT::QVFT_NUMERIC, FT::QVFT_BOOLEAN};
    QTest::newRow("preference") << FT::QVFT_PREFERENCE << allTypes;
}

void TestFieldCompatibility::typeTable()
{
    QFETCH(FT, fieldType);
    QFETCH(QList<FT>, accepted);
    for (FT columnType : allTypes) {
        // The leftover text proves that an accepted pair clears the warning; starting from an
        // empty string, a function that left it untouched would pass too.
        QString warning = QStringLiteral("stale");
        const bool ok =
            CheckFieldCompatibility({columnType, true}, {QStringLiteral("f"), fieldType, false}, warning);
        // The data row names just the field type, so a failure prints the column type the loop had
        // reached.
        QVERIFY2(ok == accepted.contains(columnType), qPrintable(FieldTypeName(columnType)));
        QCOMPARE(warning.isEmpty(), ok);
    }
}

void TestFieldCompatibility::listFieldNeedsSingleValue_data()
{
    QTest::addColumn<FT>("columnType");
    QTest::addColumn<bool>("singleValue");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("listWarning");
    QTest::newRow("compatible, one value") << FT::QVFT_STRING << true << true << false;
    QTest::newRow("compatible, many values") << FT::QVFT_STRING << false << false << true;
    // The type refusal comes first and carries its own message.
    QTest::newRow("incompatible, many values") << FT::QVFT_TEXT << false << false << false;
}

void TestFieldCompatibility::listFieldNeedsSingleValue()
{
    QFETCH(FT, columnType);
    QFETCH(bool, singleValue);
    QFETCH(bool, expected);
    QFETCH(bool, listWarning);
    QString warning;
    QCOMPARE(CheckFieldCompatibility({columnType, singleValue}, {QStringLiteral("f"), FT::QVFT_STRING, true},
                                     warning),
             expected);
    QCOMPARE(
        warning.startsWith(QLatin1String("This field type stores one value for the entire list. The source "
                                         "column appears to have more than one unique value. Are you sure "
                                         "you want to use this field?")),
        listWarning);
}

void TestFieldCompatibility::incompatibleWarningNamesBothTypes()
{
    QString warning;
    QVERIFY(!CheckFieldCompatibility({FT::QVFT_TEXT, true}, {QStringLiteral("Age"), FT::QVFT_NUMERIC, false},
                                     warning));
    QCOMPARE(warning,
             QStringLiteral("The source column appears to contain text values and the selected field holds "
                            "numeric values. Mapping to this field may result in loss of data. Are you "
                            "sure you want to use this field?"));
}

QTEST_APPLESS_MAIN(TestFieldCompatibility)
#include "tst_fieldcompatibility.moc"
