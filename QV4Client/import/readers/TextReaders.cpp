/*
 * Splits a byte stream into lines one block at a time, and caps how many bytes a stream may
 * deliver. The constructor loads the first block, settles the encoding and then the line end, and
 * both stay fixed for the whole text. Every line then passes through readRawLine, which moves
 * m_position through the block and refills it when it runs out; the two public readers only
 * convert the bytes it gathers. Callers read until Eof() turns true.
 */
#include "import/readers/TextReaders.h"

#include "foundation/FastStrings.h"
#include "platform/Windows1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

ByteOrderMark byteOrderMarkOf(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return {teUtf8, 3};
    if (head.startsWith("\xFF\xFE"))
        return {teUtf16LE, 2};
    if (head.startsWith("\xFE\xFF"))
        return {teUtf16BE, 2};
    // No mark yields teAnsi with length 0, so callers must test the length, not the encoding.
    return {};
}

// The size is made even so that no UTF-16 unit straddles two blocks, and is at least 16: 33
// becomes 32, 7 becomes 16.
TTextReader::TTextReader(ReadStream &stream, TTextEncoding encoding, qint32 bufferSize)
    : m_stream(stream), m_bufferSize(std::max<qint32>(16, bufferSize & ~1)), m_encoding(encoding)
{
    m_storage.resize(size_t(m_bufferSize) / 2);
    m_buffer = reinterpret_cast<char *>(m_storage.data());
    fill();
    m_position = 0;
    // An encoding byte above the known values is detected too. With an explicit encoding
    // m_position stays 0, so a mark is not skipped.
    if (m_encoding == teDetect || m_encoding > teUtf16BE)
        detectEncoding();
    if (!m_eof)
        detectLineEnd();
}

// Overwrites the block and leaves m_position to the caller. The stream must fill the buffer until
// its end, because readRawLine takes a shorter block as the last.
void TTextReader::fill()
{
    m_count = qint32(m_stream.read(m_buffer, m_bufferSize));
}

void TTextReader::detectEncoding()
{
    m_encoding = teAnsi;
    if (m_count >= 3) {
        const auto b0 = static_cast<unsigned char>(m_buffer[0]);
        const auto b1 = static_cast<unsigned char>(m_buffer[1]);
        const ByteOrderMark mark = byteOrderMarkOf(QByteArrayView(m_buffer, 3));
        if (mark.length > 0) {
            m_encoding = mark.encoding;
            // The first line starts after the mark, and the line end search does too.
            m_position = mark.length;
        } else if (b0 != 0 && b1 == 0) {
            // Without a mark, a zero in one of the first two bytes suggests UTF-16: "A" is 41 00
            // in little-endian order.
            m_encoding = teUtf16LE;
        } else if (b0 == 0 && b1 != 0) {
            m_encoding = teUtf16BE;
        }
    }
    m_eof = m_position == m_count;
}

void TTextReader::detectLineEnd()
{
    if (!wide()) {
        m_lineEnd = 13;
        m_lineEndLength = 2;
        const char candidates[] = {10, 13, 0};
        qsizetype at[3];
        for (int c = 0; c < 3; ++c)
            at[c] = CharPos(candidates[c], m_buffer + m_position, m_count - m_position);
        // The earliest candidate is the line end. In "ab\r\ncd" CR is at 2 and LF at 3, so CR wins
        // and the length becomes 2.
        int winner = -1;
        for (int c = 0; c < 3; ++c) {
            if (at[c] >= 0 && (winner < 0 || at[c] < at[winner]))
                winner = c;
        }
        if (winner < 0)
            return;
        int length = 1;
        for (int c = 0; c < 3; ++c) {
            if (c != winner && at[c] == at[winner] + 1)
                ++length;
        }
        m_lineEnd = quint8(candidates[winner]);
        m_lineEndLength = length;
        return;
    }
    // Units are compared as they lie in memory, so big-endian text needs the swapped value. The
    // length counts bytes, 4 for CR LF.
    m_lineEnd = m_encoding == teUtf16LE ? 0x000D : 0x0D00;
    m_lineEndLength = 4;
    const char16_t candidates[] = {0x000A, 0x000D, 0x0A00, 0x0D00, 0x0000, 0x0A0D, 0x0D0A};
    constexpr int n = int(sizeof(candidates) / sizeof(candidates[0]));
    const auto *units = reinterpret_cast<const char16_t *>(m_buffer + m_position);
    const qsizetype unitCount = (m_count - m_position) / 2;
    qsizetype at[n];
    for (int c = 0; c < n; ++c)
        at[c] = WideCharPos(candidates[c], units, unitCount);
    int winner = -1;
    for (int c = 0; c < n; ++c) {
        if (at[c] >= 0 && (winner < 0 || at[c] < at[winner]))
            winner = c;
    }
    if (winner < 0)
        return;
    int length = 1;
    for (int c = 0; c < n; ++c) {
        if (c != winner && at[c] == at[winner] + 1)
            ++length;
    }
    m_lineEnd = candidates[winner];
    m_lineEndLength = length * 2;
}

QByteArray TTextReader::readRawLine()
{
    QByteArray line;
    const bool units = wide();
    bool found = false;
    do {
        const qint32 rest = m_count - m_position;
        const char *at = m_buffer + m_position;
        const qsizetype i =
            units ? WideCharPos(char16_t(m_lineEnd), reinterpret_cast<const char16_t *>(at), rest / 2)
                  : CharPos(char(m_lineEnd), at, rest);
        if (i < 0) {
            // The line goes on in the next block, so its start is saved before fill() overwrites
            // it.
            line.append(at, rest);
            fill();
            m_position = 0;
        } else {
            const qint32 bytes = qint32(units ? i * 2 : i);
            line.append(at, bytes);
            m_position += bytes + m_lineEndLength;
            if (m_position > m_count) {
                // The rest of the line end lies in the next block (a CR LF split across two blocks).
                if (m_count == m_bufferSize) {
                    fill();
                    // With a 16-byte block and CR at 15, the position becomes 17, so reading
                    // resumes at byte 1 of the new block, past the LF.
                    m_position = std::min(m_position - m_bufferSize, m_count);
                } else {
                    m_position = m_count;
                }
            }
            found = true;
        }
        m_eof = m_count == m_position && m_count < m_bufferSize;
    } while (!found && !m_eof);
    return line;
}

QString TTextReader::ReadWideLine()
{
    QByteArray raw = readRawLine();
    switch (m_encoding) {
    case teUtf8: {
        // A mark that was not skipped (an explicit encoding) stays in the text.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(raw);
    }
    case teUtf16LE:
    case teUtf16BE: {
        const qsizetype units = raw.size() / 2; // a last odd byte is dropped
        // Swapping must wait until the line is cut out, since m_lineEnd is in unswapped order.
        if (m_encoding == teUtf16BE)
            SwapUtf16Bytes(raw.data(), units);
        QString text(units, Qt::Uninitialized);
        std::memcpy(text.data(), raw.constData(), size_t(units) * 2);
        return text;
    }
    default:
        return Windows1252::toUnicode(raw);
    }
}

QByteArray TTextReader::ReadAnsiLine()
{
    // 8-bit text is returned byte for byte; other encodings go through UTF-16 first.
    if (m_encoding == teAnsi)
        return readRawLine();
    return Windows1252::fromUnicode(ReadWideLine());
}

LimitedReadStream::LimitedReadStream(ReadStream &source, qint64 limit) : m_source(source), m_limit(limit) {}

qint64 LimitedReadStream::read(char *buffer, qint64 maxSize)
{
    auto fail = [this] {
        constexpr qint64 mb = 1024 * 1024;
        throw EDecompressError(
            m_limit >= mb && m_limit % mb == 0
                ? QStringLiteral("The sample data is larger than the limit of %1 MB").arg(m_limit / mb)
                : QStringLiteral("The sample data is larger than the limit of %1 bytes").arg(m_limit));
    };
    if (m_failed)
        fail();
    const qint64 got = m_source.read(buffer, maxSize);
    m_total += got;
    // Exactly the limit still passes. The block that crosses it is never reported to the caller,
    // and m_failed makes later calls throw before they touch the source.
    if (m_total > m_limit) {
        m_failed = true;
        fail();
    }
    return got;
}
