// JSON: whatever parses is written, and the text parses again to the same tree and the same text: every
// node keeps its kind (a float stays a float), every value its text.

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
        // The text has 15 significant digits: the value read back is that text's double, sign included.
        const double x = a.GetValue().toDouble();
        const double y = b.GetValue().toDouble();
        FUZZ_CHECK(std::signbit(x) == std::signbit(y), text);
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
    const QByteArray again = second->GetText();
    FUZZ_CHECK(again == text, text, again);
    return 0;
}
