// Message setups, by the first byte:
// - even: the rest steers the building of a variable value, a content choice and a list of setup entries:
//   each codec gives back what it wrote (texts holding the format's own tags are refused when entered, so
//   they are left out), and every entry the setup writer stores reads back equal from its bytes;
// - odd: the rest is given to both setup readers and both decoders, which must read it without failing.

#include "FuzzCheck.h"

#include "foundation/XmlIniFile.h"
#include "platform/Windows1252.h"
#include "sending/setup/ConditionalValueText.h"
#include "sending/setup/StoredSetup.h"

#include <QMap>
#include <QPair>

#include <cstdint>

using namespace QVWebServices;
using namespace sendsetup;

namespace {

// Takes what the building needs from the input, and zeros once it runs out.
class Source
{
public:
    explicit Source(const QByteArray &bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    // Past the end this yields 0 without moving on, so what is built from a short input shrinks
    // instead of failing: text() comes back empty, name() gives "a", and the counts taken modulo
    // something become 0.
    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes.at(m_at++)); }
    qint32 number()
    {
        // Unsigned, so that the shifts cannot overflow, and highest byte first: 00 00 01 02 gives
        // 258. With a single byte 01 left, the missing ones count as zeros and the result is
        // 16777216.
        quint32 n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | byte();
        return qint32(n);
    }

    // A text of characters an XML document can hold, now and then from the format's own alphabet so that
    // the tags themselves turn up.
    QString text()
    {
        static const QString tagAlphabet = QStringLiteral("<>/-0123456789condvaluepr12mbdefhtxt");
        const int length = byte() % 24;
        QString out;
        for (int i = 0; i < length; ++i) {
            const quint8 kind = byte();
            if (kind < 96) {
                // The byte that picked this branch also picks the character, so a tag costs one
                // input byte per character. The alphabet has 36 entries: kinds 0 to 95 run through
                // it twice, and through its first 24 entries a third time.
                out += tagAlphabet.at(kind % tagAlphabet.size());
            } else if (kind < 200) {
                out += QChar(u' ' + (byte() % 95));
            } else if (kind < 240) {
                char16_t c = char16_t((byte() << 8) | byte());
                // XML 1.0 allows no control character below 0x20 but tab, line feed and carriage
                // return. The others move up into the printable range: 0x01 becomes 0x21, an
                // exclamation mark.
                if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                    c += 0x20;
                // A surrogate drawn here would stand alone, and U+FFFE and U+FFFF are no XML
                // characters either, so a euro sign takes their place.
                if (QChar::isSurrogate(c) || c >= 0xFFFE)
                    c = 0x20AC;
                out += QChar(c);
            } else {
                // This is one character but two UTF-16 units, so the codecs also meet a proper
                // surrogate pair, and the text can grow longer than the count drawn above.
                out += QString::fromUcs4(U"\U0001F600", 1);
            }
        }
        return out;
    }

    // Names as the page gives them: no control characters, never empty.
    QString name()
    {
        // So few characters and at most six per name let the same section and name come up again,
        // which tests overwriting. The set includes a space, which may stand at either end, and
        // one character that Windows-1252 lacks.
        static const QString alphabet = QStringLiteral("abcXYZ019_- .\u00e9\u65e5");
        const int length = 1 + byte() % 6;
        QString out;
        for (int i = 0; i < length; ++i)
            out += alphabet.at(byte() % alphabet.size());
        return out;
    }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

bool storable(const QString &text)
{
    return conditionalTextProblem(text).isEmpty();
}

// Builds zero to three conditions. The flag is only ever lowered here: a caller that has already
// met a text the format refuses keeps false, whatever the operands look like.
ArrayOfQVCondition conditions(Source &source, bool &clean)
{
    ArrayOfQVCondition out;
    const int count = source.byte() % 4;
    for (int j = 0; j < count; ++j) {
        auto condition = std::make_shared<QVCondition>();
        condition->Operand1 = source.text();
        // The whole byte is cast without regard to the values the enum names, as for Combine
        // below. The codec has to carry the number itself, and describe() compares it as a number.
        condition->Operator = static_cast<QVOperator>(source.byte());
        condition->Operand2 = source.text();
        condition->Combine = static_cast<QVCombine>(source.byte());
        clean = clean && storable(condition->Operand1) && storable(condition->Operand2);
        out.append(condition);
    }
    return out;
}

// Flattens the conditions to one text, so that two lists can be compared by value although they
// hold pointers, and a failed check can print both sides. Order counts, so a codec that swaps two
// conditions fails.
QString describe(const ArrayOfQVCondition &conditions)
{
    QString out;
    for (const auto &c : conditions)
        out += QStringLiteral("[%1|%2|%3|%4]")
                   .arg(c->Operand1)
                   .arg(static_cast<int>(c->Operator))
                   .arg(c->Operand2)
                   .arg(static_cast<int>(c->Combine));
    return out;
}

QString describe(const QVVariableValue &value)
{
    QString out = QStringLiteral("default [%1]").arg(value.Value);
    for (const auto &c : value.ConditionalValues)
        out += QStringLiteral(" value [%1]").arg(c->Value) + describe(c->Conditions);
    return out;
}

QString describe(const QVTemplateValue &value)
{
    QString out = QStringLiteral("default %1 %2").arg(value.HtmlTemplate).arg(value.TextTemplate);
    for (const auto &c : value.ConditionalValues)
        out += QStringLiteral(" content %1 %2").arg(c->HtmlTemplate).arg(c->TextTemplate) +
               describe(c->Conditions);
    return out;
}

void codecRoundTrips(Source &source)
{
    QVVariableValue value;
    value.Value = source.text();
    // Starts from the default text; each conditional value and operand can then only lower it.
    // Decoding must succeed either way, but equality is asked for only while this is still true.
    bool clean = storable(value.Value);
    const int count = source.byte() % 13;
    for (int i = 0; i < count; ++i) {
        auto conditional = std::make_shared<QVConditionalValue>();
        conditional->Value = source.text();
        clean = clean && storable(conditional->Value);
        conditional->Conditions = conditions(source, clean);
        value.ConditionalValues.append(conditional);
    }
    const QString text = EncodeConditionalValue(value);
    const auto decoded = DecodeConditionalValue(text);
    FUZZ_CHECK(decoded, text);
    if (clean)
        FUZZ_CHECK(describe(*decoded) == describe(value), text, describe(value), describe(*decoded));

    QVTemplateValue content;
    content.HtmlTemplate = source.number();
    content.TextTemplate = source.number();
    // Contents are numbers and cannot clash with the tags, so this starts true and only the
    // operands of the conditions can lower it.
    bool cleanContent = true;
    const int contents = source.byte() % 13;
    for (int i = 0; i < contents; ++i) {
        auto conditional = std::make_shared<QVConditionalTemplate>();
        conditional->HtmlTemplate = source.number();
        conditional->TextTemplate = source.number();
        conditional->Conditions = conditions(source, cleanContent);
        content.ConditionalValues.append(conditional);
    }
    const QString contentText = EncodeConditionalContent(content);
    const auto decodedContent = DecodeConditionalContent(contentText);
    FUZZ_CHECK(decodedContent, contentText);
    if (cleanContent)
        FUZZ_CHECK(describe(*decodedContent) == describe(content), contentText, describe(content),
                   describe(*decodedContent));
}

// Uses up the rest of the input. Each round takes at least one byte through name(), so the loop
// ends. With nothing left at the start no entry is written, and the bytes of that empty setup must
// still be readable.
void writerRoundTrip(Source &source)
{
    SetupWriter writer;
    // The last value written to each entry, which is what it holds.
    QMap<QPair<QString, QString>, QVariant> written;
    // Each entry once, in the order of its first write, because the map sorts by key and would
    // lose that order.
    QList<QPair<QString, QString>> order;
    while (!source.atEnd()) {
        // Braces evaluate from left to right, so the section takes its bytes before the name and
        // an input means the same under every compiler.
        const QPair<QString, QString> entry{source.name(), source.name()};
        QVariant value;
        switch (source.byte() % 4) {
        case 0:
            value = bool(source.byte() & 1);
            break;
        case 1:
            value = source.number();
            break;
        case 2: {
            // Whole seconds of the years the page offers, as the store writes no fractions.
            const qint64 seconds = quint32(source.number()) % (qint64(200) * 366 * 86400);
            // The seconds are an unsigned 32-bit number, so the dates start with 1900 and end on 7
            // February 2036, 06:28:15 UTC. A signed number would reach back before 1900.
            value = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
            break;
        }
        default:
            value = source.text();
            break;
        }
        writer.write(entry.first, entry.second, value);
        // Must come before the assignment below, which inserts the entry. A second write replaces
        // value and type alike, so an entry written as a number and then as a text is checked as a
        // text.
        if (!written.contains(entry))
            order.append(entry);
        written[entry] = value;
    }
    const QByteArray bytes = writer.bytes();
    std::unique_ptr<StoredSetup> setup;
    try {
        setup = StoredSetup::fromXml(bytes);
    } catch (const EDOMParseError &e) {
        FUZZ_CHECK(false, QByteArray("the setup cannot be read from what was written:"), e.message(), bytes);
    }
    for (const auto &entry : order) {
        const auto &[section, name] = entry;
        const QVariant &value = written[entry];
        // The type the variant was given while writing picks the matching reader. Each default
        // passed below differs from the value expected, so an entry that was lost cannot pass for
        // one that was read.
        switch (value.typeId()) {
        case QMetaType::Bool:
            FUZZ_CHECK(setup->readBool(section, name, !value.toBool()) == value.toBool(), section, name,
                       bytes);
            break;
        case QMetaType::Int:
            // The complement differs from the value in every bit: for 5 the default is -6.
            FUZZ_CHECK(setup->readInt(section, name, ~value.toInt()) == value.toInt(), section, name, bytes);
            break;
        case QMetaType::QDateTime: {
            const QDateTime read = setup->readDate(section, name, QDateTime());
            // Dates compare as moments in time, so the reader may return another time zone as long
            // as the instant is the same.
            FUZZ_CHECK(read == value.toDateTime(), section, name, read.toString(Qt::ISODate), bytes);
            break;
        }
        default: {
            // An empty text is no value: the entry reads as its default.
            const QString missing = QStringLiteral("\x01missing");
            const QString expected = value.toString().isEmpty() ? missing : value.toString();
            const QString read = setup->readString(section, name, missing);
            FUZZ_CHECK(read == expected, section, name, expected, read, bytes);
            break;
        }
        }
    }
}

// Everything a page asks of a setup, for sections and names that the input may hold.
void readAll(const StoredSetup &setup, const QStringList &names)
{
    // The same list serves for sections and for names, so n names give n * n pairs. Each pair is
    // read as every kind of value, whatever the input stored there; the results do not matter,
    // only that the calls return.
    for (const QString &section : names) {
        (void)setup.entryCount(section);
        (void)setup.sectionValues(section);
        for (const QString &name : names) {
            (void)setup.exists(section, name);
            (void)setup.readBool(section, name, false);
            (void)setup.readInt(section, name, -1);
            (void)setup.readDate(section, name, QDateTime());
            (void)DecodeConditionalValue(setup.readString(section, name));
        }
    }
}

void readAnything(const QByteArray &input)
{
    QStringList names = {QStringLiteral("data"), QStringLiteral("sellists"), QStringLiteral("conds"),
                         QStringLiteral("id0")};
    // Names from the input, so that the readers find entries.
    const QList<QByteArray> words = input.left(256).split('"');
    // After a split at the quotes, the odd pieces are those between two quotes: n="x" gives n=, x
    // and an empty piece, and x is taken. At most six names are added here, which leaves room for
    // those from lines.
    for (qsizetype i = 1; i < words.size() && names.size() < 10; i += 2)
        names.append(Windows1252::toUnicode(words[i]));
    const QList<QByteArray> lines = input.left(256).split('\n');
    for (qsizetype i = 0; i < lines.size() && names.size() < 16; ++i)
        names.append(
            Windows1252::toUnicode(lines[i].left(lines[i].indexOf('='))).trimmed().remove(u'[').remove(u']'));

    try {
        readAll(*StoredSetup::fromXml(input), names);
    } catch (const EDOMParseError &) {
    }
    // Unlike the XML reader above, the two older formats get no catch: an exception from either
    // ends the run as a finding.
    readAll(*StoredSetup::fromOldServerCopy(input), names);
    readAll(*StoredSetup::fromOldFile(input), names);

    // The same bytes serve twice, as UTF-16 units and as Windows-1252. The wide form drops an odd
    // last byte, so five bytes give two units, and it can hold lone surrogates, which the narrow
    // form cannot.
    const QString wide =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(input.constData()), input.size() / 2);
    const QString narrow = Windows1252::toUnicode(input);
    for (const QString &text : {wide, narrow}) {
        FUZZ_CHECK(DecodeConditionalValue(text), text);
        FUZZ_CHECK(DecodeConditionalContent(text), text);
        (void)conditionalTextProblem(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        readAnything(rest);
    } else {
        Source source(rest);
        // Both share one source, so the order matters: the writer reads until the input ends, and
        // called first it would leave the codecs nothing but zeros.
        codecRoundTrips(source);
        writerRoundTrip(source);
    }
    return 0;
}
