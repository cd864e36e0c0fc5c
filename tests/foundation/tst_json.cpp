/*
 * Tests a JSON tree, in which a base node holds scalars and list and object classes build on it,
 * together with its writer and its parser. Nodes are built by hand or parsed, then checked through
 * their text, type, parent and value, and written text is fed back to the parser. Ownership is
 * followed with a list that counts its destructions, and misuse by comparing the message of the
 * error raised. Further tests cover locale independence, nesting depth, name lookup in small and
 * large objects, and trees freed on another thread.
 */
#include "foundation/Json.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using NodeFactory = std::function<std::unique_ptr<TJSONbase>()>;
using NodeCall = std::function<void(TJSONbase &)>;
// Rows of the misuse table carry a node maker and a call as column values, which QtTest stores in
// QVariant, so both function types need registering at global scope.
Q_DECLARE_METATYPE(NodeFactory)
Q_DECLARE_METATYPE(NodeCall)

namespace {

// Makes a node without a parent. If the value is refused, SetValue raises its error here and no
// node is returned.
std::unique_ptr<TJSONbase> scalar(const QVariant &value)
{
    auto node = std::make_unique<TJSONbase>();
    node->SetValue(value);
    return node;
}

// Runs the call and returns the message of the TJSONError it raises; empty when it raises none.
template <typename Call> QString errorOf(Call call)
{
    // Just TJSONError is caught, so any other exception escapes and fails the test.
    try {
        call();
    } catch (const TJSONError &error) {
        return error.message();
    }
    return QString();
}

// A list that counts its destructions, so tests can see which containers are freed when.
struct CountedList : TJSONlist
{
    // The counter is the test's own variable and must outlive the list, which writes to it on
    // destruction.
    explicit CountedList(int *counter, TJSONbase *parent = nullptr) : TJSONlist(parent), m_counter(counter) {}
    ~CountedList() override { ++*m_counter; }
    int *m_counter;
};

// Switches the C library and Qt to German number formats (decimal comma), generating the C locale into a
// temporary folder when the system has none; restores both on destruction.
class GermanLocale
{
public:
    GermanLocale()
    {
        m_oldLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Called with nullptr, setlocale reports the current locale without changing it. The
        // string belongs to the C library and a later call may overwrite it, so it is copied.
        m_oldC = std::setlocale(LC_ALL, nullptr);
        // If the system lacks the locale, it is generated, provided the temporary folder and the
        // localedef tool are there. If that does not work either, Qt's default alone is German,
        // and cLibraryIsGerman() lets the test find out.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && m_dir.isValid() &&
            !QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty()) {
            QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), m_dir.filePath(QStringLiteral("de_DE.UTF-8"))});
            // glibc searches the folder named by LOCPATH for locales, so it has to be set before
            // setlocale is tried again.
            qputenv("LOCPATH", QFile::encodeName(m_dir.path()));
            std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
    }
    ~GermanLocale()
    {
        // The body runs before the members are destroyed, so the locale is switched back before
        // m_dir deletes the folder the generated one came from.
        std::setlocale(LC_ALL, m_oldC.constData());
        qunsetenv("LOCPATH");
        QLocale::setDefault(m_oldLocale);
    }
    // True when printf itself now writes a decimal comma, which is the trap being tested.
    static bool cLibraryIsGerman()
    {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
        return QByteArray(buffer) == "0,5";
    }

private:
    QTemporaryDir m_dir;
    QLocale m_oldLocale;
    QByteArray m_oldC;
};

} // namespace

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scalarText_data();
    void scalarText();
    void stringEscapes_data();
    void stringEscapes();
    void containerText();
    void textBytesOnlyForObjects();
    void numbersIgnoreLocale();
    void setValueKinds_data();
    void setValueKinds();
    void setValueRefusals_data();
    void setValueRefusals();
    void containerValueOwnership();
    void misuseErrors_data();
    void misuseErrors();
    void objectMembers_data();
    void objectMembers();
    void listOperations();
    void parseValid_data();
    void parseValid();
    void parseTypesAndParents();
    void parseNothing_data();
    void parseNothing();
    void parseMalformed_data();
    void parseMalformed();
    void roundTripEveryCodeUnit();
    void roundTripDocument();
    void integralFloats_data();
    void integralFloats();
    void deepNesting_data();
    void deepNesting();
    void depthLimitBoundary();
    void parsedWideObjectLookups();
    void objectsWithTheSameNamesStayApart();
    void treesCrossThreads();
};

// The rows expect floats as "%.15g" writes them and integers in full.
void TestJson::scalarText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("null") << QVariant() << QByteArray("null");
    QTest::newRow("true") << QVariant(true) << QByteArray("true");
    QTest::newRow("false") << QVariant(false) << QByteArray("false");
    QTest::newRow("zero") << QVariant(0) << QByteArray("0");
    QTest::newRow("negative") << QVariant(-17) << QByteArray("-17");
    QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max())
                               << QByteArray("9223372036854775807");
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                               << QByteArray("-9223372036854775808");
    QTest::newRow("half") << QVariant(0.5) << QByteArray("0.5");
    QTest::newRow("negative float") << QVariant(-2.25) << QByteArray("-2.25");
    QTest::newRow("integral float") << QVariant(45292.0) << QByteArray("45292");
    QTest::newRow("float zero") << QVariant(0.0) << QByteArray("0");
    // The sign of a negative zero survives in the text, although the parser reads -0 as the
    // integer 0.
    QTest::newRow("negative zero") << QVariant(-0.0) << QByteArray("-0");
    QTest::newRow("15 integral digits") << QVariant(123456789012345.0) << QByteArray("123456789012345");
    // With 16 integral digits the decimal exponent reaches 15, the precision, which switches to
    // scientific notation and rounds the end: 1.234567890123456 becomes 1.23456789012346.
    QTest::newRow("16 integral digits") << QVariant(1234567890123456.0) << QByteArray("1.23456789012346e+15");
    QTest::newRow("15 digits") << QVariant(45322.99930555555) << QByteArray("45322.9993055556");
    QTest::newRow("third") << QVariant(1.0 / 3.0) << QByteArray("0.333333333333333");
    // As a double, 0.1 + 0.2 is 0.30000000000000004; 15 digits round that to 0.3.
    QTest::newRow("sum rounds") << QVariant(0.1 + 0.2) << QByteArray("0.3");
    QTest::newRow("large") << QVariant(1e20) << QByteArray("1e+20");
    QTest::newRow("small") << QVariant(5e-7) << QByteArray("5e-07");
    // A null QString is still a string value and gives empty quotes, not null.
    QTest::newRow("empty string") << QVariant(QString()) << QByteArray("\"\"");
    QTest::newRow("string") << QVariant(u"week"_qs) << QByteArray("\"week\"");
}

void TestJson::scalarText()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    auto node = scalar(value);
    QCOMPARE(node->GetText(), text);
    // WriteToStream appends and keeps what the array already holds.
    QByteArray stream("prefix:");
    node->WriteToStream(stream);
    QCOMPARE(stream, "prefix:" + text);
}

void TestJson::stringEscapes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("slash") << u"x/y"_qs << QByteArray(R"("x\/y")");
    QTest::newRow("quote and backslash") << u"a\"b\\c"_qs << QByteArray(R"("a\"b\\c")");
    QTest::newRow("e acute") << u"\u00e9"_qs << QByteArray(R"("\u00E9")");
    QTest::newRow("tab") << u"a\tb"_qs << QByteArray(R"("a\tb")");
    QTest::newRow("named controls") << u"\b\f\n\r"_qs << QByteArray(R"("\b\f\n\r")");
    QTest::newRow("char 1") << QString(QChar(1)) << QByteArray(R"("\u0001")");
    QTest::newRow("nul") << QString(QChar(0)) << QByteArray(R"("\u0000")");
    QTest::newRow("unit separator") << QString(QChar(31)) << QByteArray(R"("\u001F")");
    QTest::newRow("delete") << QString(QChar(127)) << QByteArray(R"("\u007F")");
    QTest::newRow("euro") << u"5\u20ac"_qs << QByteArray(R"("5\u20AC")");
    // Escaping works on UTF-16 units, so a character outside the basic plane yields two escapes,
    // one per surrogate.
    QTest::newRow("surrogate pair") << u"\U0001F600"_qs << QByteArray(R"("\uD83D\uDE00")");
    QTest::newRow("printable edges") << u" ~"_qs << QByteArray(R"(" ~")");
}

void TestJson::stringEscapes()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, text);
    QCOMPARE(scalar(value)->GetText(), text);

    // Names are escaped the same way.
    TJSONobject object;
    object.AddInteger(value.isEmpty() ? u"x"_qs : value, 1);
    QCOMPARE(object.GetText(), "{" + text + ":1}");
}

void TestJson::containerText()
{
    // Members come out in the order they were added, without blanks between them.
    TJSONobject object;
    object.AddInteger(u"a"_qs, 1);
    object.AddBoolean(u"b"_qs, true);
    object.AddString(u"c"_qs, u"x/y"_qs);
    QCOMPARE(object.GetText(), QByteArray(R"({"a":1,"b":true,"c":"x\/y"})"));

    // The list learns its parent on construction and is handed over afterwards; the local pointer
    // must not be used after the move.
    auto list = std::make_unique<TJSONlist>(&object);
    list->Add(scalar(1));
    // Add without an argument appends a null element, as Add with just a name does for an object.
    list->Add();
    list->Add(std::make_unique<TJSONobject>());
    list->Add(std::make_unique<TJSONlist>());
    object.Add(u"d"_qs, std::move(list));
    object.AddFloat(u"e"_qs, 0.5);
    object.Add(u"f"_qs);
    QCOMPARE(object.GetText(),
             QByteArray(R"({"a":1,"b":true,"c":"x\/y","d":[1,null,{},[]],"e":0.5,"f":null})"));

    QCOMPARE(TJSONlist().GetText(), QByteArray("[]"));
    QCOMPARE(TJSONobject().GetText(), QByteArray("{}"));
}

void TestJson::textBytesOnlyForObjects()
{
    TJSONobject object;
    object.AddString(u"Date Range"_qs, u"week"_qs);
    // The array starts with other content to tell replacing from appending: GetTextBytes on an
    // object discards "old".
    QByteArray bytes("old");
    object.GetTextBytes(bytes);
    QCOMPARE(bytes, QByteArray(R"({"Date Range":"week"})"));

    QByteArray untouched("old");
    // For a list or a scalar the call does nothing and leaves the array as it was.
    TJSONlist().GetTextBytes(untouched);
    scalar(1)->GetTextBytes(untouched);
    QCOMPARE(untouched, QByteArray("old"));
}

void TestJson::numbersIgnoreLocale()
{
    // Must live to the end of the function, as its destructor restores the locales.
    GermanLocale german;
    // The test goes on without a German C locale, because formatting through Qt's default locale
    // would still be caught.
    if (!GermanLocale::cLibraryIsGerman())
        qInfo("no German C locale could be made; only Qt's default locale is German");

    TJSONobject object;
    object.AddFloat(u"Date End"_qs, 45322.99930555555);
    object.AddFloat(u"half"_qs, 0.5);
    object.AddFloat(u"big"_qs, 1234567.25);
    QCOMPARE(object.GetText(), QByteArray(R"({"Date End":45322.9993055556,"half":0.5,"big":1234567.25})"));

    // Reading is at risk as well as writing: under a decimal comma strtod would stop at the dot
    // and take 1.5 for 1.
    auto parsed = ParseJSON(R"([1.5,-2.5e3,0.125])");
    QVERIFY(parsed);
    QCOMPARE(parsed->GetItem(0)->GetValue().toDouble(), 1.5);
    QCOMPARE(parsed->GetItem(1)->GetValue().toDouble(), -2500.0);
    QCOMPARE(parsed->GetItem(2)->GetValue().toDouble(), 0.125);
}

// dataType is the numeric value of the node's JsonDataType: 0 null, 1 boolean, 2 integer, 3 float,
// 4 string. The test also uses it as an index into its table of expected kinds.
void TestJson::setValueKinds_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("invalid") << QVariant() << 0 << QByteArray("null");
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << 0 << QByteArray("null");
    QTest::newRow("bool") << QVariant(true) << 1 << QByteArray("true");
    QTest::newRow("int8") << QVariant::fromValue(qint8(-5)) << 2 << QByteArray("-5");
    QTest::newRow("uint8") << QVariant::fromValue(quint8(200)) << 2 << QByteArray("200");
    QTest::newRow("int16") << QVariant::fromValue(qint16(-300)) << 2 << QByteArray("-300");
    QTest::newRow("uint16") << QVariant::fromValue(quint16(60000)) << 2 << QByteArray("60000");
    QTest::newRow("uint32") << QVariant(4000000000u) << 2 << QByteArray("4000000000");
    QTest::newRow("int64") << QVariant(qint64(-5000000000)) << 2 << QByteArray("-5000000000");
    // The largest value a signed 64-bit integer can hold; the refusal table has the next one up.
    QTest::newRow("uint64 in range") << QVariant(quint64(9223372036854775807ull)) << 2
                                     << QByteArray("9223372036854775807");
    QTest::newRow("float") << QVariant(1.25f) << 3 << QByteArray("1.25");
    QTest::newRow("double") << QVariant(2.5) << 3 << QByteArray("2.5");
    QTest::newRow("wide text") << QVariant(u"\u00e9t\u00e9"_qs) << 4 << QByteArray(R"("\u00E9t\u00E9")");
    // Bytes of 8-bit text are taken as Latin-1, so 0xE9 becomes U+00E9. As UTF-8 a lone 0xE9 would
    // be invalid.
    QTest::newRow("8-bit text") << QVariant(QByteArray("caf\xe9")) << 4 << QByteArray(R"("caf\u00E9")");
}

void TestJson::setValueKinds()
{
    QFETCH(QVariant, value);
    QFETCH(int, dataType);
    QFETCH(QByteArray, text);
    TJSONbase node;
    // The node starts out as a string, so each row also checks that the old value and type are
    // replaced, by null too.
    node.SetValue(u"before"_qs);
    node.SetValue(value);
    QCOMPARE(int(node.GetDataType()), dataType);
    QCOMPARE(node.GetText(), text);
    // The value comes back in one of the five kinds the node holds.
    const QVariant back = node.GetValue();
    // Narrower kinds come back widened: an int8 as LongLong, a float as Double.
    const int expectedKind[] = {QMetaType::UnknownType, QMetaType::Bool, QMetaType::LongLong,
                                QMetaType::Double, QMetaType::QString};
    QCOMPARE(back.typeId(), expectedKind[dataType]);
}

void TestJson::setValueRefusals_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    const QString invalid = u"Invalid data type assigned to TJSONbase"_qs;
    QTest::newRow("date-time") << QVariant(QDateTime::currentDateTime()) << invalid;
    QTest::newRow("date") << QVariant(QDate(2024, 1, 31)) << invalid;
    QTest::newRow("string list") << QVariant(QStringList{u"a"_qs}) << invalid;
    // An unsigned value beyond the signed range would wrap to a different number.
    QTest::newRow("uint64 beyond int64") << QVariant(quint64(9223372036854775808ull)) << invalid;
    // Text for these could never be parsed back.
    QTest::newRow("nan") << QVariant(std::nan("")) << invalid;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << invalid;
    // An object pointer gets a message of its own, since lists and objects of the tree are the
    // ones a node may hold.
    QTest::newRow("qobject") << QVariant::fromValue(static_cast<QObject *>(this))
                             << u"Only TJSONlist or TJSONobject object can be assigned to TJSONbase"_qs;
}

void TestJson::setValueRefusals()
{
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    TJSONbase node;
    node.SetValue(7);
    QCOMPARE(errorOf([&] { node.SetValue(value); }), message);
    // A refused value leaves the node as it was.
    QCOMPARE(node.GetText(), QByteArray("7"));
}

void TestJson::containerValueOwnership()
{
    // Declared before the nodes so that it is still alive when their lists are destroyed.
    int freed = 0;
    TJSONbase node;
    auto list = std::make_unique<CountedList>(&freed);
    // The plain pointer stays valid after the move because the node then owns the list; it serves
    // to check that the very same object comes back.
    TJSONlist *raw = list.get();
    node.SetValue(std::move(list));
    QCOMPARE(node.GetDataType(), JsonDataType::List);
    // GetValue hands out a pointer to the held container while the node goes on owning it.
    QCOMPARE(node.GetValue().value<TJSONbase *>(), raw);
    // A scalar holding a container has no text of its own.
    QCOMPARE(errorOf([&] { node.GetText(); }), u"Unsupported data type in TJSONbase.Text"_qs);

    // Refused: the held container stays.
    QCOMPARE(errorOf([&] { node.SetValue(std::make_unique<TJSONbase>()); }),
             u"Only TJSONlist or TJSONobject object can be assigned to TJSONbase"_qs);
    // A count of 0 shows that the refusal came before the old list was let go.
    QCOMPARE(freed, 0);
    QCOMPARE(errorOf([&] { node.SetValue(QVariant(QDate(2024, 1, 1))); }),
             u"Invalid data type assigned to TJSONbase"_qs);
    QCOMPARE(freed, 0);

    // A successful set destroys the previous container at once. The first list goes here, the
    // second when 42 replaces it, and the third together with its holder.
    node.SetValue(std::make_unique<TJSONobject>());
    QCOMPARE(freed, 1);
    QCOMPARE(node.GetDataType(), JsonDataType::Object);
    node.SetValue(std::make_unique<CountedList>(&freed));
    node.SetValue(42);
    QCOMPARE(freed, 2);
    QCOMPARE(node.GetText(), QByteArray("42"));

    {
        TJSONbase holder;
        holder.SetValue(std::make_unique<CountedList>(&freed));
    }
    QCOMPARE(freed, 3);
}

void TestJson::misuseErrors_data()
{
    QTest::addColumn<NodeFactory>("factory");
    QTest::addColumn<NodeCall>("call");
    QTest::addColumn<QString>("message");

    // Rows store a recipe and not a node, so each call starts from a fresh node and the rows can
    // be copied.
    const NodeFactory base = [] { return scalar(1); };
    // Two elements, hence "(2)" in the index messages; the object below has one member.
    const NodeFactory list = [] {
        auto l = std::make_unique<TJSONlist>();
        l->Add(scalar(1));
        l->Add(scalar(2));
        return std::unique_ptr<TJSONbase>(std::move(l));
    };
    const NodeFactory object = [] {
        auto o = std::make_unique<TJSONobject>();
        o->AddInteger(u"a"_qs, 1);
        return std::unique_ptr<TJSONbase>(std::move(o));
    };
    using Call = NodeCall;
    const QString noIndexes = u"TJSONbase is not an array and does not support indexes"_qs;
    const QString noValue = u"TJSONlist does not have a value by itself - it is an indexed array"_qs;
    const QString integerOnly = u"TJSONlist use only Integer indexes - not String"_qs;
    const QString emptyIndex = u"Associative arrays does not support empty index"_qs;

    // The row operator stores the exact type it is given, so a lambda has to be wrapped in Call to
    // match the column declared as NodeCall.
    QTest::newRow("scalar GetItem") << base << Call([](TJSONbase &n) { n.GetItem(0); }) << noIndexes;
    QTest::newRow("scalar SetItem") << base << Call([](TJSONbase &n) { n.SetItem(0, nullptr); }) << noIndexes;
    QTest::newRow("scalar GetField") << base << Call([](TJSONbase &n) { n.GetField(u"a"_qs); }) << noIndexes;
    QTest::newRow("scalar SetField") << base << Call([](TJSONbase &n) { n.SetField(u"a"_qs, nullptr); })
                                     << noIndexes;
    QTest::newRow("scalar GetName") << base << Call([](TJSONbase &n) { n.GetName(0); }) << noIndexes;
    QTest::newRow("scalar GetCount") << base << Call([](TJSONbase &n) { n.GetCount(); })
                                     << u"TJSONbase is not an array and does not have Count property"_qs;
    QTest::newRow("list GetValue") << list << Call([](TJSONbase &n) { n.GetValue(); }) << noValue;
    QTest::newRow("list SetValue") << list << Call([](TJSONbase &n) { n.SetValue(1); }) << noValue;
    // The message names TJSONlist even though the node is an object.
    QTest::newRow("object SetValue container")
        << object << Call([](TJSONbase &n) { n.SetValue(std::make_unique<TJSONlist>()); }) << noValue;
    QTest::newRow("list GetField") << list << Call([](TJSONbase &n) { n.GetField(u"a"_qs); }) << integerOnly;
    QTest::newRow("list SetField") << list << Call([](TJSONbase &n) { n.SetField(u"a"_qs, scalar(1)); })
                                   << integerOnly;
    QTest::newRow("list GetName") << list << Call([](TJSONbase &n) { n.GetName(0); }) << integerOnly;
    // An index equal to the count is already outside: SetItem replaces and does not append.
    QTest::newRow("list SetItem past end") << list << Call([](TJSONbase &n) { n.SetItem(2, scalar(1)); })
                                           << u"Index (2) is outside the array (2)"_qs;
    QTest::newRow("list SetItem negative") << list << Call([](TJSONbase &n) { n.SetItem(-1, scalar(1)); })
                                           << u"Index (-1) is outside the array (2)"_qs;
    QTest::newRow("list Delete past end")
        << list << Call([](TJSONbase &n) { n.Delete(5); }) << u"Index (5) is outside the array (2)"_qs;
    QTest::newRow("object GetName past end")
        << object << Call([](TJSONbase &n) { n.GetName(1); }) << u"Index (1) is outside the array (1)"_qs;
    QTest::newRow("object GetField empty")
        << object << Call([](TJSONbase &n) { n.GetField(QString()); }) << emptyIndex;
    QTest::newRow("object SetField empty")
        << object << Call([](TJSONbase &n) { n.SetField(QString(), nullptr); }) << emptyIndex;
    // The typed Add calls belong to the object class. The cast is valid just for rows that use the
    // object factory.
    const auto asObject = [](TJSONbase &n) -> TJSONobject & { return static_cast<TJSONobject &>(n); };
    QTest::newRow("Add empty") << object << Call([=](TJSONbase &n) { asObject(n).Add(QString()); })
                               << emptyIndex;
    QTest::newRow("AddBoolean empty")
        << object << Call([=](TJSONbase &n) { asObject(n).AddBoolean(QString(), true); }) << emptyIndex;
    QTest::newRow("AddInteger empty")
        << object << Call([=](TJSONbase &n) { asObject(n).AddInteger(QString(), 1); }) << emptyIndex;
    QTest::newRow("AddFloat empty") << object
                                    << Call([=](TJSONbase &n) { asObject(n).AddFloat(QString(), 1); })
                                    << emptyIndex;
    QTest::newRow("AddString empty") << object
                                     << Call([=](TJSONbase &n) { asObject(n).AddString(QString(), u"x"_qs); })
                                     << emptyIndex;
    // Here the name is valid and the value is refused, so the text comparison in the test makes
    // sure that no half-made member stays behind.
    QTest::newRow("AddFloat infinity") << object << Call([=](TJSONbase &n) {
        asObject(n).AddFloat(u"x"_qs, std::numeric_limits<double>::infinity());
    }) << u"Invalid data type assigned to TJSONbase"_qs;
}

void TestJson::misuseErrors()
{
    QFETCH(NodeFactory, factory);
    QFETCH(NodeCall, call);
    QFETCH(QString, message);
    auto node = factory();
    const QByteArray before = node->GetText();
    QCOMPARE(errorOf([&] { call(*node); }), message);
    // A refused operation changes nothing.
    QCOMPARE(node->GetText(), before);
}

void TestJson::objectMembers_data()
{
    // Small objects are scanned, larger ones go through the hash index; both must behave alike.
    QTest::addColumn<int>("fillers");
    // Without fillers the object ends with four members, with 40 of them it ends with 44.
    QTest::newRow("scanned") << 0;
    QTest::newRow("indexed") << 40;
}

void TestJson::objectMembers()
{
    QFETCH(int, fillers);
    int freed = 0;
    TJSONobject object;
    // The fillers come first, so the members under test start at position fillers: "a", then
    // "list", then the second "a".
    for (int i = 0; i < fillers; ++i)
        object.AddInteger(u"f"_qs + QString::number(i), i);
    object.AddInteger(u"a"_qs, 1);
    object.Add(u"list"_qs, std::make_unique<CountedList>(&freed, &object));
    // A repeated name adds a second member and keeps the first; lookups by name find the later
    // one.
    object.AddInteger(u"a"_qs, 2);

    QCOMPARE(object.GetCount(), fillers + 3);
    QCOMPARE(object.GetField(u"a"_qs)->GetValue(), QVariant(qint64(2)));
    // Names are case-sensitive, and an absent one gives a null pointer and no error.
    QCOMPARE(object.GetField(u"A"_qs), nullptr);
    QCOMPARE(object.GetField(u"missing"_qs), nullptr);
    QCOMPARE(object.GetName(fillers), u"a"_qs);
    QCOMPARE(object.GetName(fillers + 2), u"a"_qs);
    QVERIFY(object.GetText().endsWith(R"("a":1,"list":[],"a":2})"));
    QCOMPARE(object.GetField(u"a"_qs)->GetParent(), &object);

    // SetField replaces the member a lookup finds, in place, freeing the old node.
    object.SetField(u"list"_qs, scalar(u"x"_qs));
    QCOMPARE(freed, 1);
    // This replaces the later "a", the one a lookup finds; the first keeps its 1.
    object.SetField(u"a"_qs, scalar(3));
    QVERIFY(object.GetText().endsWith(R"("a":1,"list":"x","a":3})"));
    // An unknown name makes SetField append a member, and a null pointer stands for a JSON null.
    object.SetField(u"new"_qs, nullptr);
    QVERIFY(object.GetText().endsWith(R"("a":3,"new":null})"));
    QCOMPARE(object.GetField(u"new"_qs)->GetParent(), &object);

    // SetItem replaces by position and keeps the name.
    object.SetItem(fillers, scalar(true));
    QVERIFY(object.GetText().endsWith(R"("a":true,"list":"x","a":3,"new":null})"));
    // Reading outside the range gives a null pointer, whereas GetName raises an error for it.
    QCOMPARE(object.GetItem(-1), nullptr);
    QCOMPARE(object.GetItem(object.GetCount()), nullptr);

    // Members of an object are not deleted by position.
    object.Delete(0);
    // The four beyond the fillers are the two members "a", "list" and "new".
    QCOMPARE(object.GetCount(), fillers + 4);
}

void TestJson::listOperations()
{
    int freed = 0;
    TJSONlist list;
    list.Add(scalar(1));
    list.Add(std::make_unique<CountedList>(&freed));
    list.Add(std::make_unique<CountedList>(&freed));
    // Add returns the node it stored, which the list goes on owning.
    TJSONbase *null = list.Add();
    QCOMPARE(null->GetParent(), &list);
    QCOMPARE(null->GetDataType(), JsonDataType::Null);
    QCOMPARE(list.GetText(), QByteArray("[1,[],[],null]"));

    // Deleting moves later elements down, so the second counted list is now at index 1 and is the
    // one replaced next.
    list.Delete(1);
    QCOMPARE(freed, 1);
    list.SetItem(1, scalar(u"s"_qs));
    QCOMPARE(freed, 2);
    // A null pointer is stored as a null node, so the count stays at 3.
    list.SetItem(0, nullptr);
    QCOMPARE(list.GetText(), QByteArray(R"([null,"s",null])"));
    QCOMPARE(list.GetCount(), 3);
    QCOMPARE(list.GetItem(3), nullptr);
    QCOMPARE(list.GetItem(-1), nullptr);
    QCOMPARE(list.GetDataType(), JsonDataType::List);
}

// The text column is what the parsed tree writes back, so rows also show what is normalised:
// blanks, the letter case of words, number formats and the spelling of escapes.
void TestJson::parseValid_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("[1,2]");
    QTest::newRow("blank object") << QByteArray(" { } ") << QByteArray("{}");
    QTest::newRow("empty list") << QByteArray("[]") << QByteArray("[]");
    QTest::newRow("whitespace everywhere") << QByteArray("\t[ 1 ,\r\n 2 ]\n") << QByteArray("[1,2]");
    QTest::newRow("words in any case")
        << QByteArray("[TRUE,False,Null,tRuE,nULL,FALSE]") << QByteArray("[true,false,null,true,null,false]");
    QTest::newRow("duplicate names") << QByteArray(R"({"a":1,"a":2})") << QByteArray(R"({"a":1,"a":2})");
    // -0 has no fraction or exponent, so it is read as an integer and loses its sign. 1E2 comes
    // back as 100, and -.5 is accepted without a digit before the point.
    QTest::newRow("numbers") << QByteArray("[0,-0,12,-7,1.5,-0.25,1E2,2e-3,3.5e+1,-.5]")
                             << QByteArray("[0,0,12,-7,1.5,-0.25,100,0.002,35,-0.5]");
    QTest::newRow("int64 limits") << QByteArray("[9223372036854775807,-9223372036854775808]")
                                  << QByteArray("[9223372036854775807,-9223372036854775808]");
    // A number too small for a double becomes 0 without complaint, while one too large, such as
    // 1e400, raises an error.
    QTest::newRow("tiny float underflows") << QByteArray("[1e-400]") << QByteArray("[0]");
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t","\u00e9\u20AC","\ud83d\ude00"])")
                             << QByteArray(R"(["\"\\\/\b\f\n\r\t","\u00E9\u20AC","\uD83D\uDE00"])");
    QTest::newRow("escaped names") << QByteArray(R"({"a\"b":1,"\u00e9":2})")
                                   << QByteArray(R"({"a\"b":1,"\u00E9":2})");
    QTest::newRow("empty string") << QByteArray(R"([""])") << QByteArray(R"([""])");
    QTest::newRow("nested") << QByteArray(R"({"a":[1,{"b":[]},[[null]]],"c":{"d":{}}})")
                            << QByteArray(R"({"a":[1,{"b":[]},[[null]]],"c":{"d":{}}})");
    // The length is given because the text contains a zero byte: 3 + 1 + 7 = 11. Parsing ends at
    // that byte and ignores what follows.
    QTest::newRow("ends at zero byte") << QByteArray("[1]\0garbage", 11) << QByteArray("[1]");
    // Objects after the first take over an earlier object's names while theirs are the same bytes.
    QTest::newRow("names as before") << QByteArray(R"([{"a":1,"b":2},{"a":3,"b":4}])")
                                     << QByteArray(R"([{"a":1,"b":2},{"a":3,"b":4}])");
    // The third object must end up with one name and not with the two or three of the objects
    // before it.
    QTest::newRow("names fewer than before") << QByteArray(R"([{"a":1,"b":2,"c":3},{"a":4,"b":5},{"a":6}])")
                                             << QByteArray(R"([{"a":1,"b":2,"c":3},{"a":4,"b":5},{"a":6}])");
    // Each object goes on past the end of the names before it and has to add its own.
    QTest::newRow("names more than before") << QByteArray(R"([{"a":1},{"a":2,"b":3},{"a":4,"b":5,"c":6}])")
                                            << QByteArray(R"([{"a":1},{"a":2,"b":3},{"a":4,"b":5,"c":6}])");
    // The names agree, differ at "x" and agree again at "c"; the member after the difference must
    // still get the right name.
    QTest::newRow("names part the same") << QByteArray(R"([{"a":1,"b":2,"c":3},{"a":4,"x":5,"c":6}])")
                                         << QByteArray(R"([{"a":1,"b":2,"c":3},{"a":4,"x":5,"c":6}])");
    QTest::newRow("names as before nested")
        << QByteArray(R"([{"a":{"a":1,"z":2},"b":3},{"a":{"a":4,"z":5},"b":6},{"a":7,"b":{"a":8}}])")
        << QByteArray(R"([{"a":{"a":1,"z":2},"b":3},{"a":{"a":4,"z":5},"b":6},{"a":7,"b":{"a":8}}])");
    {
        // Inner objects of many other names come and go while the outer object follows its shape.
        QByteArray inner;
        // Builds {"x0":1},{"x1":1} and so on up to x11, with a comma before each but the first.
        for (int i = 0; i < 12; ++i)
            inner += (i ? ",{\"x" : "{\"x") + QByteArray::number(i) + "\":1}";
        // The second object meets twelve differently named ones between its own "a" and "c", and
        // the third departs from the earlier names at "d".
        const QByteArray text =
            R"([{"a":1,"b":2,"c":3},{"a":1,"b":[)" + inner + R"(],"c":3},{"a":1,"b":2,"d":3}])";
        QTest::newRow("names as before around many others") << text << text;
    }
    // Duplicates have to survive the reuse of names: both members stay, and the last object has a
    // single "a".
    QTest::newRow("duplicate names as before") << QByteArray(R"([{"a":1,"a":2},{"a":3,"a":4},{"a":5}])")
                                               << QByteArray(R"([{"a":1,"a":2},{"a":3,"a":4},{"a":5}])");
    QTest::newRow("escaped names as before")
        << QByteArray(R"([{"\u00e9":1,"a\"b":2},{"\u00e9":3,"a\"b":4},{"\u00E9":5,"\u0061\"b":6}])")
        << QByteArray(R"([{"\u00E9":1,"a\"b":2},{"\u00E9":3,"a\"b":4},{"\u00E9":5,"a\"b":6}])");
    QTest::newRow("deployment criteria")
        << QByteArray(
               R"({"Filtering Type":0,"Filtering Exclude One-Off":true,"Search By Scheduled Date":false,)"
               R"("Date Range":"user","Date Start":45292,"Date End":45322.9993055556})")
        << QByteArray(
               R"({"Filtering Type":0,"Filtering Exclude One-Off":true,"Search By Scheduled Date":false,)"
               R"("Date Range":"user","Date Start":45292,"Date End":45322.9993055556})");
}

void TestJson::parseValid()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);
    // Declared outside the call so that the tree outlives it. The error is compared first, so a
    // failure shows the parser's message and not just a null root.
    std::unique_ptr<TJSONbase> root;
    const QString error = errorOf([&] { root = ParseJSON(input); });
    QCOMPARE(error, QString());
    QVERIFY(root);
    QCOMPARE(root->GetText(), text);
}

void TestJson::parseTypesAndParents()
{
    // "i" occurs twice, so a lookup must give the later value 2 while the count below is 8. 1.0 is
    // written with a fraction and stays a float although its value is integral.
    auto root = ParseJSON(R"({"i":1,"f":1.0,"b":false,"s":"x","n":null,"l":[7],"o":{"k":"v"},"i":2})");
    QVERIFY(root);
    QCOMPARE(root->GetDataType(), JsonDataType::Object);
    QCOMPARE(root->GetParent(), nullptr);
    const struct
    {
        const char16_t *name;
        JsonDataType type;
        QVariant value;
    } expected[] = {
        {u"i", JsonDataType::Integer, QVariant(qint64(2))},
        {u"f", JsonDataType::Float, QVariant(1.0)},
        {u"b", JsonDataType::Boolean, QVariant(false)},
        {u"s", JsonDataType::String, QVariant(u"x"_qs)},
        {u"n", JsonDataType::Null, QVariant()},
    };
    for (const auto &e : expected) {
        TJSONbase *member = root->GetField(QString::fromUtf16(e.name));
        QVERIFY(member);
        QCOMPARE(member->GetDataType(), e.type);
        QCOMPARE(member->GetValue(), e.value);
        QCOMPARE(member->GetParent(), root.get());
    }
    TJSONbase *list = root->GetField(u"l"_qs);
    QCOMPARE(list->GetDataType(), JsonDataType::List);
    // An element's parent is the container that holds it, not the root.
    QCOMPARE(list->GetItem(0)->GetParent(), list);
    QCOMPARE(list->GetItem(0)->GetValue(), QVariant(qint64(7)));
    TJSONbase *object = root->GetField(u"o"_qs);
    QCOMPARE(object->GetField(u"k"_qs)->GetValue(), QVariant(u"v"_qs));
    QCOMPARE(object->GetParent(), root.get());
    QCOMPARE(root->GetCount(), 8);
}

// Input with nothing but blanks before its end or first zero byte is not an error. The parser
// returns a null pointer, so a caller has to check for one even when no error was raised.
void TestJson::parseNothing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \t\r\n ");
    // The length 4 includes the zero byte, which ends the input before the list begins.
    QTest::newRow("zero byte first") << QByteArray("\0[1]", 4);
}

void TestJson::parseNothing()
{
    QFETCH(QByteArray, input);
    QCOMPARE(ParseJSON(input), nullptr);
}

// Positions count bytes from 0. Structural errors name the byte where something else was expected,
// in "[1,]" the bracket at 3; an incomplete word is reported at its first letter.
void TestJson::parseMalformed_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    // Containers and separators.
    QTest::newRow("trailing comma") << QByteArray("[1,]") << u"Empty element at position 3"_qs;
    QTest::newRow("leading comma") << QByteArray("[,1]") << u"Empty element at position 1"_qs;
    QTest::newRow("double comma") << QByteArray("[1,,2]") << u"Empty element at position 3"_qs;
    QTest::newRow("object of a comma") << QByteArray("{,}") << u"Empty element at position 1"_qs;
    QTest::newRow("object trailing comma") << QByteArray(R"({"a":1,})") << u"Empty element at position 7"_qs;
    QTest::newRow("incomplete word") << QByteArray("[tru]") << u"Empty element at position 1"_qs;
    QTest::newRow("word cut by end") << QByteArray("[nul") << u"Empty element at position 1"_qs;
    QTest::newRow("object incomplete word")
        << QByteArray(R"({"a":fals})") << u"Empty element at position 5"_qs;
    QTest::newRow("unclosed list") << QByteArray("[1") << u"Missing closing ]"_qs;
    QTest::newRow("unclosed list blank") << QByteArray("[1 ") << u"Missing closing ]"_qs;
    QTest::newRow("unclosed after comma") << QByteArray("[1,") << u"Missing closing ]"_qs;
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)") << u"Missing closing ]"_qs;
    // The zero byte ends the input after the comma, so the bracket behind it does not count. The
    // length 7 keeps QByteArray from stopping at that byte itself.
    QTest::newRow("cut at zero byte") << QByteArray("[1,\0 2]", 7) << u"Missing closing ]"_qs;
    QTest::newRow("text after root") << QByteArray("[1] x") << u"Unexpected character at position 4"_qs;
    QTest::newRow("second root") << QByteArray("{}{}") << u"Unexpected character at position 2"_qs;
    QTest::newRow("scalar root") << QByteArray("1") << u"Unexpected character at position 0"_qs;
    QTest::newRow("string root") << QByteArray(R"("a")") << u"Unexpected character at position 0"_qs;
    QTest::newRow("closing root") << QByteArray("]") << u"Unexpected character at position 0"_qs;
    QTest::newRow("bad value") << QByteArray("[x]") << u"Unexpected character at position 1"_qs;
    QTest::newRow("brace in list") << QByteArray("[1}") << u"Unexpected character at position 2"_qs;
    QTest::newRow("missing comma") << QByteArray("[1 2]") << u"Unexpected character at position 3"_qs;
    QTest::newRow("missing comma strings")
        << QByteArray(R"(["a""b"])") << u"Unexpected character at position 4"_qs;
    QTest::newRow("word then digit") << QByteArray("[true1]") << u"Unexpected character at position 5"_qs;
    QTest::newRow("missing comma members")
        << QByteArray(R"({"a":1 "b":2})") << u"Unexpected character at position 7"_qs;
    // Numbers.
    QTest::newRow("lone minus root") << QByteArray("-") << u"Unexpected character at position 0"_qs;
    // A minus needs a digit or a point after it, so the position is that of the next character, 2,
    // even if the input ends there.
    QTest::newRow("lone minus") << QByteArray("[-]") << u"Unexpected character at position 2"_qs;
    QTest::newRow("minus at end") << QByteArray("[-") << u"Unexpected character at position 2"_qs;
    QTest::newRow("minus then blank") << QByteArray("[- 1]") << u"Unexpected character at position 2"_qs;
    QTest::newRow("minus exponent") << QByteArray("[-e5]") << u"Unexpected character at position 2"_qs;
    QTest::newRow("member lone minus")
        << QByteArray(R"({"a":-})") << u"Unexpected character at position 6"_qs;
    // A point must be followed by a digit, whether a bracket, an exponent or the end comes
    // instead.
    QTest::newRow("no fraction") << QByteArray("[1.]")
                                 << u"Missing fractional part of a floating-point number at position 3"_qs;
    QTest::newRow("no fraction exponent")
        << QByteArray("[1.e5]") << u"Missing fractional part of a floating-point number at position 3"_qs;
    QTest::newRow("fraction cut by end")
        << QByteArray("[1.") << u"Missing fractional part of a floating-point number at position 3"_qs;
    // The position moves past a sign if there is one: 3 for "[1e]", 4 for "[1e+]".
    QTest::newRow("empty exponent") << QByteArray("[1e]")
                                    << u"Exponent of the number is not integer at position 3"_qs;
    QTest::newRow("signed empty exponent")
        << QByteArray("[1e+]") << u"Exponent of the number is not integer at position 4"_qs;
    QTest::newRow("exponent cut by end")
        << QByteArray("[2E-") << u"Exponent of the number is not integer at position 4"_qs;
    // One above the 64-bit maximum. An integer out of range raises an error and is not turned into
    // a float.
    QTest::newRow("integer overflow")
        << QByteArray("[9223372036854775808]") << u"'9223372036854775808' is not a valid integer value"_qs;
    QTest::newRow("integer underflow") << QByteArray("[-99999999999999999999]")
                                       << u"'-99999999999999999999' is not a valid integer value"_qs;
    QTest::newRow("float overflow") << QByteArray("[1e400]")
                                    << u"'1e400' is not a valid floating point value"_qs;
    // Members.
    QTest::newRow("unquoted name") << QByteArray("{a:1}") << u"Unquoted property name at position 1"_qs;
    QTest::newRow("bracket as name") << QByteArray("{]") << u"Unquoted property name at position 1"_qs;
    QTest::newRow("empty name") << QByteArray(R"({"":1})") << u"Empty property name at position 1"_qs;
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})")
                                   << u"Missing property name/value delimiter (:) at position 5"_qs;
    QTest::newRow("name cut by end") << QByteArray(R"({"a")")
                                     << u"Missing property name/value delimiter (:) at position 4"_qs;
    // Blanks are skipped before the position is taken: 5 here, 6 in the next row with its blank
    // after the colon.
    QTest::newRow("missing value") << QByteArray(R"({"a":})") << u"Missing property value at position 5"_qs;
    QTest::newRow("comma for value") << QByteArray(R"({"a": ,"b":1})")
                                     << u"Missing property value at position 6"_qs;
    QTest::newRow("value cut by end") << QByteArray(R"({"a":)") << u"Missing property value at position 5"_qs;
    // Strings.
    QTest::newRow("unterminated") << QByteArray(R"(["abc])") << u"Unterminated string at position 1"_qs;
    // The escaped quote does not end the string, and the report points to the opening quote, not
    // to the end of the input.
    QTest::newRow("escaped last quote")
        << QByteArray(R"(["abc\"])") << u"Unterminated string at position 1"_qs;
    QTest::newRow("backslash at end") << QByteArray(R"(["abc\)") << u"Unterminated string at position 1"_qs;
    QTest::newRow("unterminated name") << QByteArray(R"({"ab)") << u"Unterminated string at position 1"_qs;
    QTest::newRow("zero byte in string")
        << QByteArray("[\"a\0b\"]", 7) << u"Unterminated string at position 1"_qs;
    // Errors about a string's content count positions within the string, with the opening quote as
    // 0, so this tab is at 2. For control characters the message repeats the text without its
    // quotes.
    QTest::newRow("raw tab") << QByteArray("[\"a\tb\"]")
                             << u"Control character (9) encountered at position 2 in a\tb"_qs;
    QTest::newRow("raw line feed in name")
        << QByteArray("{\"\n\":1}") << u"Control character (10) encountered at position 1 in \n"_qs;
    QTest::newRow("unknown escape") << QByteArray(R"(["a\qb"])")
                                    << u"Unrecognized escape sequence at position 2 in \"a\\qb\""_qs;
    QTest::newRow("upper-case escape")
        << QByteArray(R"(["\N"])") << u"Unrecognized escape sequence at position 1 in \"\\N\""_qs;
    QTest::newRow("short unicode") << QByteArray(R"(["\u12"])")
                                   << u"Invalid UNICODE escape sequence at position 1 in \"\\u12\""_qs;
    // The position is that of the backslash, not of the first wrong digit.
    QTest::newRow("non-hex unicode") << QByteArray(R"(["x\u12G4"])")
                                     << u"Invalid UNICODE escape sequence at position 2 in \"x\\u12G4\""_qs;
    QTest::newRow("byte above 126") << QByteArray("[\"caf\xe9\"]")
                                    << u"Unescaped symbol at position 4 in \"caf\u00e9\""_qs;
    QTest::newRow("delete byte") << QByteArray("[\"\x7f\"]")
                                 << u"Unescaped symbol at position 1 in \"\x7f\""_qs;
    QTest::newRow("utf-8 name") << QByteArray("{\"\xc3\xa9\":1}")
                                << u"Unescaped symbol at position 1 in \"\u00c3\u00a9\""_qs;
    // The first name repeats the earlier object's and the second does not; reusing names must not
    // bypass the checks on a new one.
    QTest::newRow("bad name after names as before")
        << QByteArray(R"([{"a":1,"b":2},{"a":1,"b\x":2}])")
        << u"Unrecognized escape sequence at position 2 in \"b\\x\""_qs;
    // Unlike the errors about a string's content, an empty name is reported by its place in the
    // whole input: its opening quote is byte 22.
    QTest::newRow("empty name after names as before")
        << QByteArray(R"([{"a":1,"b":2},{"a":1,"":2}])") << u"Empty property name at position 22"_qs;
}

// If an input were accepted, errorOf would return an empty string, which matches none of the rows.
void TestJson::parseMalformed()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QCOMPARE(errorOf([&] { ParseJSON(input); }), message);
}

void TestJson::roundTripEveryCodeUnit()
{
    // All 65536 UTF-16 units in one string, among them zero and surrogates without a partner. A
    // detour through UTF-8 on the way would lose the latter.
    QString all;
    for (int u = 0; u <= 0xFFFF; ++u)
        all.append(QChar(char16_t(u)));
    TJSONobject object;
    // The same string serves as name and as value, since the two are read and written in different
    // places of the tree.
    object.AddString(all, all);
    const QByteArray text = object.GetText();
    for (const char c : text)
        QVERIFY(c >= 32 && c <= 126);
    auto parsed = ParseJSON(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->GetName(0), all);
    QCOMPARE(parsed->GetItem(0)->GetValue().toString(), all);
    QCOMPARE(parsed->GetText(), text);
}

void TestJson::roundTripDocument()
{
    TJSONobject object;
    object.AddInteger(u"Filtering Type"_qs, -1);
    object.AddBoolean(u"Filtering Exclude One-Off"_qs, false);
    object.AddBoolean(u"Search By Scheduled Date"_qs, true);
    object.AddString(u"Date Range"_qs, u"user"_qs);
    object.AddFloat(u"Date Start"_qs, 45292.0);
    object.AddFloat(u"Date End"_qs, 45322.99930555555);
    object.AddInteger(u"max"_qs, std::numeric_limits<qint64>::max());
    // The smallest subnormal must not be taken for an underflow and turn into 0.
    object.AddFloat(u"min positive"_qs, std::numeric_limits<double>::denorm_min());
    // At 15 digits the largest double would round up to 1.79769313486232e+308, beyond the double
    // range, yet it has to read back as the largest double.
    object.AddFloat(u"max double"_qs, std::numeric_limits<double>::max());
    auto list = std::make_unique<TJSONlist>(&object);
    for (int i = 0; i < 3; ++i)
        list->Add(scalar(QVariant(i * 1.5)));
    object.Add(u"list"_qs, std::move(list));
    QByteArray bytes;
    object.GetTextBytes(bytes);

    auto parsed = ParseJSON(bytes);
    QVERIFY(parsed);
    // Equal text does not mean equal types: "Date Start" was added as the float 45292.0 and its
    // text 45292 parses as an integer.
    QCOMPARE(parsed->GetText(), bytes);
    QCOMPARE(parsed->GetField(u"Filtering Type"_qs)->GetValue(), QVariant(qint64(-1)));
    QCOMPARE(parsed->GetField(u"Date Range"_qs)->GetValue(), QVariant(u"user"_qs));
    // 15 significant digits: the nearest double to the written text, within a second of a day.
    QVERIFY(std::abs(parsed->GetField(u"Date End"_qs)->GetValue().toDouble() - 45322.99930555555) < 1e-9);
    QCOMPARE(parsed->GetField(u"max double"_qs)->GetValue().toDouble(), std::numeric_limits<double>::max());
    QCOMPARE(parsed->GetField(u"min positive"_qs)->GetValue().toDouble(),
             std::numeric_limits<double>::denorm_min());
}

// All but the last text look like integers; 1e20 has more than 15 digits and is written with an
// exponent.
void TestJson::integralFloats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("amount") << 1500.0 << QByteArray("1500");
    QTest::newRow("one") << 1.0 << QByteArray("1");
    QTest::newRow("date") << 45292.0 << QByteArray("45292");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("negative") << -3.0 << QByteArray("-3");
    QTest::newRow("15 digits") << 123456789012345.0 << QByteArray("123456789012345");
    QTest::newRow("with an exponent") << 1e20 << QByteArray("1e+20");
}

void TestJson::integralFloats()
{
    // A float with an integral value is written as "%g" writes it, and a reader that asks for a float
    // takes the number that text parses to.
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    TJSONobject object;
    object.AddFloat(u"f"_qs, value);
    auto list = std::make_unique<TJSONlist>(&object);
    list->Add(scalar(QVariant(value)));
    object.Add(u"l"_qs, std::move(list));
    const QByteArray written = object.GetText();
    QCOMPARE(written, R"({"f":)" + text + R"(,"l":[)" + text + "]}");

    auto parsed = ParseJSON(written);
    QVERIFY(parsed);
    for (TJSONbase *node : {parsed->GetField(u"f"_qs), parsed->GetField(u"l"_qs)->GetItem(0)}) {
        bool ok = false;
        QCOMPARE(node->GetValue().toDouble(&ok), value);
        QVERIFY(ok);
    }
    QCOMPARE(parsed->GetText(), written);
}

void TestJson::deepNesting_data()
{
    QTest::addColumn<QByteArray>("input");
    // Deep enough that a parser recursing without a limit could exhaust the stack. Closed and
    // unclosed inputs alike must stop at the limit, before a missing bracket matters.
    constexpr int Levels = 100000;
    QTest::newRow("lists") << QByteArray(Levels, '[') + QByteArray(Levels, ']');
    QTest::newRow("lists unclosed") << QByteArray(Levels, '[');
    QByteArray objects;
    for (int i = 0; i < Levels; ++i)
        objects += R"({"a":)";
    objects += "1" + QByteArray(Levels, '}');
    QTest::newRow("objects") << objects;
    QByteArray mixed;
    // Each turn opens a list and an object, 200000 levels in all, and nothing is closed.
    for (int i = 0; i < Levels; ++i)
        mixed += R"([{"a":)";
    QTest::newRow("mixed") << mixed;
}

void TestJson::deepNesting()
{
    QFETCH(QByteArray, input);
    // The position differs between lists and objects, so just the start of the message is
    // compared.
    const QString message = errorOf([&] { ParseJSON(input); });
    QVERIFY2(message.startsWith(u"Nesting too deep at position "_qs), qPrintable(message));
}

void TestJson::depthLimitBoundary()
{
    // 1024 levels are read; the 1025th is refused at its opening bracket.
    const QByteArray atLimit = QByteArray(1024, '[') + QByteArray(1024, ']');
    std::unique_ptr<TJSONbase> root;
    QCOMPARE(errorOf([&] { root = ParseJSON(atLimit); }), QString());
    QVERIFY(root);
    // The writer has to cope with the full depth as well.
    QCOMPARE(root->GetText(), atLimit);
    // Positions start at 0, so the 1025th bracket is at 1024.
    QCOMPARE(errorOf([&] { ParseJSON(QByteArray(1025, '[') + QByteArray(1025, ']')); }),
             u"Nesting too deep at position 1024"_qs);
}

// main() needs just the class declared above; slots defined further down are linked in all the
// same.
QTEST_GUILESS_MAIN(TestJson)
void TestJson::parsedWideObjectLookups()
{
    // A parsed object builds its index on the first lookup; members added afterwards are found too,
    // and a repeated name always finds the member added last.
    QByteArray text = "{";
    // Sixty members m0 to m59. A second m7 holding a string follows, so a lookup that found the
    // first would show by its value.
    for (int i = 0; i < 60; ++i)
        text += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    text += "\"m7\":\"again\"}";
    auto root = ParseJSON(text);
    // AddInteger belongs to the object class; the cast holds because the text's root is an object.
    auto &object = static_cast<TJSONobject &>(*root);
    QCOMPARE(object.GetField(u"m59"_qs)->GetValue(), QVariant(qint64(59)));
    QCOMPARE(object.GetField(u"m7"_qs)->GetValue(), QVariant(u"again"_qs));
    // m0 is added again after lookups have been made, so the new member has to take the place of
    // the first in later ones.
    object.AddInteger(u"m0"_qs, -1);
    object.AddInteger(u"late"_qs, 5);
    QCOMPARE(object.GetField(u"m0"_qs)->GetValue(), QVariant(qint64(-1)));
    QCOMPARE(object.GetField(u"late"_qs)->GetValue(), QVariant(qint64(5)));
    QCOMPARE(object.GetField(u"nope"_qs), nullptr);
}

void TestJson::objectsWithTheSameNamesStayApart()
{
    // Objects whose names are the same bytes share one name list; changing one changes no other.
    QByteArray text = "[";
    // Builds three objects with the names m0 to m39, each member holding the number of its object,
    // so a value read from the wrong object shows.
    for (int i = 0; i < 3; ++i) {
        text += i ? ",{" : "{";
        for (int m = 0; m < 40; ++m)
            text += (m ? ",\"m" : "\"m") + QByteArray::number(m) + "\":" + QByteArray::number(i);
        text += "}";
    }
    text += "]";
    auto root = ParseJSON(text);
    auto &first = static_cast<TJSONobject &>(*root->GetItem(0));
    auto &second = static_cast<TJSONobject &>(*root->GetItem(1));
    auto &third = static_cast<TJSONobject &>(*root->GetItem(2));
    // A lookup comes before the first change, so the objects have to stay apart even when names
    // have already been searched.
    QCOMPARE(second.GetField(u"m39"_qs)->GetValue(), QVariant(qint64(1)));
    // Each object is treated differently: the first gains a member, the second gets a new value
    // for m3, and the third stays as it is, since Delete does nothing on an object.
    first.AddInteger(u"extra"_qs, 7);
    second.SetField(u"m3"_qs, scalar(QVariant(u"set"_qs)));
    third.Delete(0);
    QCOMPARE(first.GetCount(), 41);
    QCOMPARE(first.GetName(40), u"extra"_qs);
    QCOMPARE(second.GetCount(), 40);
    QCOMPARE(second.GetField(u"extra"_qs), nullptr);
    QCOMPARE(second.GetField(u"m3"_qs)->GetValue(), QVariant(u"set"_qs));
    // The first object still holds its own 0 after m3 was set in the second.
    QCOMPARE(first.GetField(u"m3"_qs)->GetValue(), QVariant(qint64(0)));
    QCOMPARE(third.GetCount(), 40);
    QCOMPARE(third.GetName(39), u"m39"_qs);
    QCOMPARE(third.GetField(u"extra"_qs), nullptr);
}

void TestJson::treesCrossThreads()
{
    // Trees made on one thread and freed on another, while both keep making trees, as worker threads
    // hand parsed answers to the window thread.
    QByteArray text = "[";
    // Each element makes seven nodes, 21000 per parse besides the root, so there is plenty of
    // allocation on both threads.
    for (int i = 0; i < 3000; ++i)
        text += (i ? "," : "") + QByteArray(R"({"a":[1,2.5,"x"],"b":{"c":null}})");
    text += "]";
    std::vector<std::unique_ptr<TJSONbase>> made;
    // Until the join just the worker touches made, and this thread fills mine, so the two vectors
    // need no lock.
    std::thread worker([&] {
        for (int round = 0; round < 20; ++round)
            made.push_back(ParseJSON(text));
    });
    std::vector<std::unique_ptr<TJSONbase>> mine;
    for (int round = 0; round < 20; ++round)
        mine.push_back(ParseJSON(text));
    // The join has to come before made is read here; it also makes the worker's writes visible to
    // this thread.
    worker.join();
    // The roles are swapped: this thread's trees are freed on a new one, while the worker's trees
    // are read and freed here. mine must not be touched until freer is joined.
    std::thread freer([&] { mine.clear(); });
    // Taken before clear() destroys the trees, as the comparison at the end needs it.
    const QByteArray expected = made.front()->GetText();
    made.clear();
    freer.join();
    // One more parse after all the freeing has to give the same text, which would show memory
    // damaged along the way.
    QCOMPARE(ParseJSON(text)->GetText(), expected);
}

#include "tst_json.moc"
