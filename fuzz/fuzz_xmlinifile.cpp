// The XML-held INI store, two ways by the first byte:
// - the rest is a file: when it loads, what the store saves loads again, saves to the same bytes, and
//   every entry reads the same in both;
// - the rest is UTF-16 text cut at zero characters into (section, entry, value) triples: every value
//   written reads back equal after a save to bytes and a load.

#include "FuzzCheck.h"

#include "foundation/XmlIniFile.h"

#include <QList>
#include <QPair>
#include <QXmlStreamReader>

#include <cstdint>

namespace {

const QString Missing = QStringLiteral("\x01missing");

QString readText(TXmlIniFile &store, const QString &section, const QString &name)
{
    QVariant value;
    store.ReadValue(section, name, value, Missing);
    return value.toString();
}

// The (section, entry) names of a saved document, read with the stream reader on its own.
QList<QPair<QString, QString>> entriesOf(const QByteArray &bytes)
{
    QList<QPair<QString, QString>> entries;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    QString section;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2)
                section = reader.attributes().value(QLatin1String("name")).toString();
            else if (depth == 3)
                entries.append({section, reader.attributes().value(QLatin1String("name")).toString()});
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return entries;
}

void fileRoundTrip(const QByteArray &input)
{
    std::unique_ptr<TXmlIniFile> first;
    try {
        first = TXmlIniFile::CreateFromBytes(QStringLiteral("input"), input);
    } catch (const EDOMParseError &) {
        return;
    }
    QByteArray saved;
    first->SaveToBytes(true, saved);
    std::unique_ptr<TXmlIniFile> second;
    try {
        second = TXmlIniFile::CreateFromBytes(QStringLiteral("saved"), saved);
    } catch (const EDOMParseError &e) {
        FUZZ_CHECK(false, QByteArray("the store cannot read what it saved:"), e.message(), saved);
    }
    QByteArray again;
    second->SaveToBytes(true, again);
    FUZZ_CHECK(again == saved, saved, again);
    for (const auto &[section, name] : entriesOf(saved)) {
        const QString a = readText(*first, section, name);
        const QString b = readText(*second, section, name);
        FUZZ_CHECK(a == b, section, name, a, b, saved);
    }
}

void valuesRoundTrip(const QByteArray &input)
{
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(input.constData()), input.size() / 2);
    const QStringList parts = text.split(QChar(0));
    TXmlIniFile store(QString(), false);
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3)
        store.WriteValue(parts[i], parts[i + 1], parts[i + 2]);
    QByteArray saved;
    store.SaveToBytes(true, saved);
    std::unique_ptr<TXmlIniFile> loaded;
    try {
        loaded = TXmlIniFile::CreateFromBytes(QStringLiteral("saved"), saved);
    } catch (const EDOMParseError &e) {
        FUZZ_CHECK(false, QByteArray("the store cannot read what it saved:"), e.message(), saved);
    }
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3) {
        const QString held = readText(store, parts[i], parts[i + 1]);
        const QString read = readText(*loaded, parts[i], parts[i + 1]);
        FUZZ_CHECK(held == read, parts[i], parts[i + 1], held, read, saved);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1)
        valuesRoundTrip(rest);
    else
        fileRoundTrip(rest);
    return 0;
}
