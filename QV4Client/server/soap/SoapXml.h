#pragma once

// Helpers shared by the SOAP writer, reader and value view; not for use
// outside server/soap.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstring>

class QXmlStreamWriter;

namespace qv::soap::detail {

// A QString over static UTF-16 data (descriptor names), without a copy.
inline QString rawString(QStringView view)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(view.utf16()), view.size());
}

// Writes text as character data so that it reads back the same: carriage
// returns as "&#13;", characters XML 1.0 cannot hold as U+FFFD.
void writeXmlText(QXmlStreamWriter &writer, const QString &text);

// Writes Base64 text of data in chunks, so that no second copy of the whole
// text is made.
void writeBase64(QXmlStreamWriter &writer, const QByteArray &data);

// Copies one well-formed element given as XML text (no DTD) into writer.
// Throws EMalformedResponse when it is not one.
void copyXmlFragment(const QString &xml, QXmlStreamWriter &writer);

// text.trimmed(), inline for the usual text that has nothing to trim (printable ASCII at both ends).
inline QStringView trimmedText(QStringView text)
{
    if (!text.isEmpty()) {
        const char16_t first = text.front().unicode();
        const char16_t last = text.back().unicode();
        if (first > u' ' && first < 0x7F && last > u' ' && last < 0x7F)
            return text;
    }
    return text.trimmed();
}

// Equal UTF-16 texts, inline: element names against descriptor names, most of an answer's elements.
// Eight bytes at a time, the last eight overlapping the ones before.
inline bool sameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const char *x = reinterpret_cast<const char *>(a.utf16());
    const char *y = reinterpret_cast<const char *>(b.utf16());
    const qsizetype bytes = a.size() * qsizetype(sizeof(char16_t));
    auto word = [](const char *p) {
        quint64 w;
        memcpy(&w, p, sizeof w);
        return w;
    };
    if (bytes < 8) {
        for (qsizetype i = 0; i < bytes; i += 2) {
            if (x[i] != y[i] || x[i + 1] != y[i + 1])
                return false;
        }
        return true;
    }
    for (qsizetype i = 0; i + 8 < bytes; i += 8) {
        if (word(x + i) != word(y + i))
            return false;
    }
    return word(x + bytes - 8) == word(y + bytes - 8);
}

QString formatDouble(double value);
bool parseDouble(QStringView text, double &value);
// Decimal integer with optional sign, within [min, max].
bool parseInteger(QStringView text, qint64 min, qint64 max, qint64 &value);
bool parseBoolean(QStringView text, bool &value);

// Base64 decoding in chunks (whitespace ignored); false at the first
// character that cannot be Base64.
class Base64Decoder
{
public:
    explicit Base64Decoder(QByteArray &out) : m_out(out) { m_out.clear(); }
    bool feed(QStringView text);
    bool finish(); // false when the text ended inside a group; trims the output

private:
    QByteArray &m_out;
    qsizetype m_used = 0; // bytes of m_out written so far
    quint32 m_bits = 0;
    int m_count = 0;   // sextets gathered in the current group
    int m_padding = 0; // '=' seen; -1 once the padding completed the last group
};

} // namespace qv::soap::detail
