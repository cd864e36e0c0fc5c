#pragma once

#include "import/readers/DecompressStreams.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// Text encodings of a sample file, kept as a byte by the file settings.
enum TTextEncoding : quint8
{
    teDetect = 0, // only as an argument: detect at creation
    teAnsi = 1,   // 8-bit text in Windows-1252
    teUtf8 = 2,
    teUtf16LE = 3,
    teUtf16BE = 4,
};

// The byte-order mark a text starts with, and how many bytes it takes.
struct ByteOrderMark
{
    TTextEncoding encoding = teAnsi;
    int length = 0;
};
ByteOrderMark byteOrderMarkOf(QByteArrayView head);

// Lines of text from a pull stream (a sample file as it stands or through a decompressing stream). The
// encoding and line end are detected from the first block when asked; every line must end as the first
// one does. A line is gathered as raw bytes and decoded whole, so a character split across two blocks
// is read correctly. Errors of the stream pass through unchanged.
class TTextReader
{
public:
    TTextReader(ReadStream &stream, TTextEncoding encoding, qint32 bufferSize = 32768);

    // The next line, without its line end; Windows-1252 for the 8-bit form ("?" for a character it has
    // not), UTF-16 for the wide one.
    QByteArray ReadAnsiLine();
    QString ReadWideLine();

    bool Eof() const { return m_eof; }
    TTextEncoding Encoding() const { return m_encoding; }
    // A byte, or a UTF-16 unit as it lies in memory (swapped for big-endian text).
    quint32 LineEnd() const { return m_lineEnd; }
    qint32 LineEndLength() const { return m_lineEndLength; }

private:
    Q_DISABLE_COPY_MOVE(TTextReader)
    bool wide() const { return m_encoding == teUtf16LE || m_encoding == teUtf16BE; }
    void fill();
    void detectEncoding();
    void detectLineEnd();
    QByteArray readRawLine();

    ReadStream &m_stream;
    std::vector<char16_t> m_storage; // the raw block, aligned for UTF-16 scans
    char *m_buffer = nullptr;
    qint32 m_position = 0;
    qint32 m_count = 0;
    qint32 m_bufferSize = 0;
    quint32 m_lineEnd = 13;
    qint32 m_lineEndLength = 2;
    bool m_eof = false;
    TTextEncoding m_encoding = teAnsi;
};

// Caps a stream that has no cap of its own (an uncompressed sample): reading past the limit fails with
// the same message as the decompressing streams, and every later read fails again.
class LimitedReadStream : public ReadStream
{
public:
    LimitedReadStream(ReadStream &source, qint64 limit);
    qint64 read(char *buffer, qint64 maxSize) override;

private:
    ReadStream &m_source;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_failed = false;
};
