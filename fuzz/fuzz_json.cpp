// JSON: whatever parses is written, and the text parses again to the same tree and the same text: every
// node keeps its kind and its text, except that a float with an integral value is written without a
// point, as "%g" writes it with 15 significant digits, and so reads back as the integer its text shows
// (negative zero as 0).

#include "FuzzCheck.h"

#include "foundation/Json.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

QString kindName(JsonDataType type)
{
    return QString::number(int(type));
}

void compareTrees(const TJSONbase &a, const TJSONbase &b, const QByteArray &text)
{
    if (a.GetDataType() == JsonDataType::Float && b.GetDataType() == JsonDataType::Integer) {
        // 15 significant digits: a value integral at that precision (922337036854775.802 as
        // "922337036854776") is written without a point too, and reads back as the integer of its text.
        const double x = a.GetValue().toDouble();
        const qint64 y = b.GetValue().toLongLong();
        FUZZ_CHECK(std::fabs(x - double(y)) <= std::fabs(x) * 1e-14, text, a.GetText(), b.GetText());
        FUZZ_CHECK(a.GetText() == b.GetText() || (x == 0 && std::signbit(x)), text, a.GetText(), b.GetText());
        return;
    }
    FUZZ_CHECK(a.GetDataType() == b.GetDataType(), text, kindName(a.GetDataType()),
               kindName(b.GetDataType()));
    switch (a.GetDataType()) {
    case JsonDataType::List:
    case JsonDataType::Object:
        FUZZ_CHECK(a.GetCount() == b.GetCount(), text);
        for (int i = 0; i < a.GetCount(); ++i) {
            if (a.GetDataType() == JsonDataType::Object)
                FUZZ_CHECK(a.GetName(i) == b.GetName(i), text, a.GetName(i), b.GetName(i));
            compareTrees(*a.GetItem(i), *b.GetItem(i), text);
        }
        break;
    case JsonDataType::Float: {
        // The text has 15 significant digits: the value read back is that text's double, which writes
        // the same text again.
        const double x = a.GetValue().toDouble();
        const double y = b.GetValue().toDouble();
        FUZZ_CHECK(std::signbit(x) == std::signbit(y), text);
        FUZZ_CHECK(a.GetText() == b.GetText(), text, a.GetText(), b.GetText());
        break;
    }
    default:
        FUZZ_CHECK(a.GetValue() == b.GetValue(), text, a.GetText(), b.GetText());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<TJSONbase> first;
    try {
        first = ParseJSON(input);
    } catch (const TJSONError &) {
        return 0;
    }
    if (!first)
        return 0;
    const QByteArray text = first->GetText();
    std::unique_ptr<TJSONbase> second;
    try {
        second = ParseJSON(text);
    } catch (const TJSONError &e) {
        FUZZ_CHECK(false, QByteArray("the written text does not parse:"), text, QString::fromUtf8(e.what()));
    }
    FUZZ_CHECK(second, text);
    compareTrees(*first, *second, text);
    // Once written, the text is a fixed point.
    const QByteArray again = second->GetText();
    const auto third = ParseJSON(again);
    FUZZ_CHECK(third && third->GetText() == again, text, again);
    return 0;
}
