#pragma once

// Pieces shared by the SOAP writer, reader and value view; not for use
// outside server/soap.

#include <QByteArray>
#include <QString>
#include <QStringView>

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

// Writes Base64 text of data in pieces, so that no second copy of the whole
// text is made.
void writeBase64(QXmlStreamWriter &writer, const QByteArray &data);

// Copies one well-formed element given as XML text (no DTD) into writer.
// Throws EMalformedResponse when it is not one.
void copyXmlFragment(const QString &xml, QXmlStreamWriter &writer);

QString formatDouble(double value);
bool parseDouble(QStringView text, double &value);
// Decimal integer with optional sign, within [min, max].
bool parseInteger(QStringView text, qint64 min, qint64 max, qint64 &value);
bool parseBoolean(QStringView text, bool &value);

// Base64 decoding in pieces (whitespace ignored); false at the first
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
