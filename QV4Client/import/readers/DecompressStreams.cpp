/*
 * Turns a GZIP, BZip2 or ZIP source on a QIODevice into plain bytes that a reader pulls in pieces
 * of its own size. Reads enter through StickyReadStream::read, which calls a stream's readSome and
 * keeps the first decompression error. The GZIP and BZip2 streams draw their input from a
 * SourceBuffer and feed it to zlib or libbz2, while the ZIP stream lets libzip call back into the
 * device. Each of these three counts its output against a size limit and reports trouble by
 * throwing EDecompressError. Checksum and length errors may only surface at the end of the data,
 * so a caller must read until fewer bytes arrive than it asked for.
 */
#include "DecompressStreams.h"

#include <QIODevice>
#include <QStringDecoder>

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string.h>

namespace {

// Compressed input is read in blocks of this size; output goes straight into the reader's buffer.
constexpr qint64 InputBlockSize = 128 * 1024;
// The largest count handed to zlib or libbz2 in one call (their counts are 32-bit).
constexpr qint64 MaxStep = qint64(1) << 30;
// A stored GZIP file name longer than this is not a name anyone can use; the rest is skipped.
constexpr qsizetype MaxStoredNameLength = 4096;

[[noreturn]] void raise(const QString &message)
{
    throw EDecompressError(message);
}

// Whole multiples of 1 MB are shown in MB and other limits in bytes: 3145728 gives "3 MB", while
// 1500000 leaves a remainder of 451424 and is printed as it is.
QString sizeLimitMessage(qint64 limit)
{
    constexpr qint64 mb = 1024 * 1024;
    if (limit >= mb && limit % mb == 0)
        return QStringLiteral("The decompressed data is larger than the limit of %1 MB").arg(limit / mb);
    return QStringLiteral("The decompressed data is larger than the limit of %1 bytes").arg(limit);
}

// Reads until maxSize bytes or the end of the device; a device error is thrown.
qint64 readDevice(QIODevice &device, char *buffer, qint64 maxSize)
{
    qint64 filled = 0;
    // One read of a device may return less than asked for without being at its end, so the loop
    // goes on until a read returns 0. Callers rely on this: a short result from here means the end
    // of the data.
    while (filled < maxSize) {
        const qint64 n = device.read(buffer + filled, maxSize - filled);
        if (n < 0)
            raise(QStringLiteral("Cannot read the file: %1").arg(device.errorString()));
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

// The bytes 78 56 34 12 (hex) give 0x12345678. Each byte is widened to quint32 before its shift,
// because a promoted int would have its sign bit hit by a high byte shifted by 24.
quint32 littleEndian32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Tries UTF-8 first and falls back to Latin-1, in which every byte is a character, so a name
// always decodes to something. A lone byte E9 is not valid UTF-8 and becomes "é".
QString decodeStoredName(const QByteArray &name)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works lazily: the conversion to QString here does the decoding, so hasError()
    // means something only after this line.
    QString text = utf8(name);
    return utf8.hasError() ? QString::fromLatin1(name) : text;
}

// Overwrites the bytes before releasing them. explicit_bzero is used because a plain memset just
// before the memory is given up may be optimised away.
void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

} // namespace

// The compressed side of the GZIP and BZip2 streams: blocks of the source, consumed from the front.
class SourceBuffer
{
public:
    SourceBuffer(QIODevice &device, qint64 blockSize)
        : m_device(device), m_block(std::make_unique<char[]>(size_t(blockSize))), m_blockSize(blockSize)
    {
    }

    // Valid for available() bytes, and only until the next fill() that loads a new block into the
    // same memory.
    const char *data() const { return m_block.get() + m_position; }
    qint64 available() const { return m_count - m_position; }
    void consume(qint64 n) { m_position += n; }
    // Counts what came from the device, not what was consumed; zero after a failed fill() means
    // that the source was empty from the start.
    qint64 totalRead() const { return m_totalRead; }

    // Reads the next block once the current one is used up; false at the end of the source.
    bool fill()
    {
        // Unread bytes are kept: a new block is loaded only when the old one is used up. This
        // makes it cheap and harmless to call fill() before every access.
        if (available() > 0)
            return true;
        if (m_sourceEnded)
            return false;
        m_position = 0;
        m_count = readDevice(m_device, m_block.get(), m_blockSize);
        m_totalRead += m_count;
        // readDevice stops short only at the end, so a partial block is the last one. A source of
        // exactly two blocks needs a third read, which yields 0 and makes fill() return false.
        if (m_count < m_blockSize)
            m_sourceEnded = true;
        return m_count > 0;
    }

    // Returns 0 to 255, or -1 at the end of the source. The cast to unsigned char keeps a byte FF
    // at 255 instead of letting it look like the end.
    int nextByte()
    {
        if (!fill())
            return -1;
        return static_cast<unsigned char>(m_block[size_t(m_position++)]);
    }

    // Copies (or, with a null target, skips) n bytes; false when the source ends first.
    bool take(char *target, qint64 n)
    {
        // A request may span blocks: for 8 bytes with 3 left, 3 are copied, the next block is
        // loaded and the other 5 follow. After a false result the bytes taken so far are already
        // consumed.
        while (n > 0) {
            if (!fill())
                return false;
            const qint64 step = std::min(n, available());
            if (target) {
                std::memcpy(target, data(), size_t(step));
                target += step;
            }
            consume(step);
            n -= step;
        }
        return true;
    }

private:
    QIODevice &m_device;
    std::unique_ptr<char[]> m_block;
    qint64 m_blockSize;
    qint64 m_position = 0;
    qint64 m_count = 0;
    qint64 m_totalRead = 0;
    bool m_sourceEnded = false;
};

// ---------------------------------------------------------------------------------------------------------

DeviceReadStream::DeviceReadStream(QIODevice &device) : m_device(device) {}

// After a failure the decompressor may stand in the middle of its data, so later reads repeat the
// stored message instead of calling readSome again. Errors thrown by a constructor do not pass
// through here.
qint64 StickyReadStream::read(char *buffer, qint64 maxSize)
{
    if (!m_error.isEmpty())
        raise(m_error);
    try {
        return readSome(buffer, maxSize);
    } catch (const EDecompressError &e) {
        m_error = e.message();
        throw;
    }
}

qint64 DeviceReadStream::readSome(char *buffer, qint64 maxSize)
{
    return readDevice(m_device, buffer, maxSize);
}

PrefixedReadStream::PrefixedReadStream(QByteArray prefix, ReadStream &rest)
    : m_prefix(std::move(prefix)), m_rest(rest)
{
}

// Serves the prefix first, then fills up from the other stream within the same call: with 10
// prefix bytes and a request for 16, 6 come from the rest. A short result therefore still means
// the end, as it does for the other streams.
qint64 PrefixedReadStream::read(char *buffer, qint64 maxSize)
{
    qint64 filled = 0;
    if (m_position < m_prefix.size()) {
        filled = std::min(maxSize, qint64(m_prefix.size() - m_position));
        std::memcpy(buffer, m_prefix.constData() + m_position, size_t(filled));
        m_position += filled;
    }
    if (filled < maxSize)
        filled += m_rest.read(buffer + filled, maxSize - filled);
    return filled;
}

// Consumes the bytes it returns; handing them to a PrefixedReadStream as its prefix lets a later
// reader see them again. The result is shorter than maxSize when the stream ends early, and empty
// for an empty stream.
QByteArray readHead(ReadStream &stream, qint64 maxSize)
{
    QByteArray head(maxSize, Qt::Uninitialized);
    head.resize(stream.read(head.data(), maxSize));
    return head;
}

// Looks at the first four bytes only. A ZIP signature counts as Xlsx whatever the archive holds,
// and anything unrecognised, including fewer than four bytes, counts as Text.
SampleFormat sniffSampleFormat(QByteArrayView firstBytes)
{
    if (firstBytes.startsWith(QByteArrayView("\xD0\xCF\x11\xE0", 4)))
        return SampleFormat::Xls;
    if (firstBytes.startsWith(QByteArrayView("PK\x03\x04", 4)))
        return SampleFormat::Xlsx;
    return SampleFormat::Text;
}

// ---------------------------------------------------------------------------------------------------------
// GZIP

namespace {
const QString InvalidGzip = QStringLiteral("Invalid GZIP File");
const QString GzipCutShort = QStringLiteral("Corrupt GZIP file: the file is cut short");
const QString GzipDamaged = QStringLiteral("Corrupt GZIP file: the compressed data is damaged");
const QString GzipChecksum = QStringLiteral("Corrupt GZIP file: checksum error");
const QString GzipLength = QStringLiteral("Corrupt GZIP file: length error");
const QString GzipTrailing = QStringLiteral("Corrupt GZIP file: unexpected data after the end");
const QString GzipMethod = QStringLiteral("Corrupt GZIP file: unknown compression method");
const QString GzipFlags = QStringLiteral("Corrupt GZIP file: unknown header flags set");
const QString GzipHeaderChecksum = QStringLiteral("Corrupt GZIP file: header checksum error");
const QString OutOfMemory = QStringLiteral("Not enough memory to decompress the file");

// Together with the reserved mask these flags cover every bit but the lowest, which is a mere hint
// that the content is text and is ignored.
constexpr int GzipFlagHeaderCrc = 2;
constexpr int GzipFlagExtra = 4;
constexpr int GzipFlagName = 8;
constexpr int GzipFlagComment = 16;
constexpr int GzipFlagsReserved = 0xE0;
} // namespace

struct TGZIPDecompressStream::Inflater
{
    // Zeroed before the init call, since zlib reads the allocator fields from it; null there
    // selects zlib's own allocation functions.
    z_stream z{};
    Inflater()
    {
        // Raw deflate: the members' headers and trailers are read here, so that every member is checked
        // and what follows the last one can be told apart.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            raise(OutOfMemory);
    }
    ~Inflater() { inflateEnd(&z); }
};

// The first header is read at once, so a source that is not GZIP fails here and the stored file
// name is known before any data is read.
TGZIPDecompressStream::TGZIPDecompressStream(QIODevice &source, qint64 sizeLimit)
    : m_source(std::make_unique<SourceBuffer>(source, InputBlockSize)),
      m_inflater(std::make_unique<Inflater>()), m_sizeLimit(sizeLimit)
{
    readMemberHeader(true);
}

TGZIPDecompressStream::~TGZIPDecompressStream() = default;

// Leaves the source at the first byte of the member's deflate data. The optional fields have no
// directory, so they must be read in exactly this order: extra field, name, comment, header
// checksum.
void TGZIPDecompressStream::readMemberHeader(bool first)
{
    // A damaged first header means the file is not GZIP at all; a later one is damage or a tail.
    const QString &cutShort = first ? InvalidGzip : GzipCutShort;
    // Every header byte goes into the header checksum, which the header-CRC flag makes the last field.
    uLong crc = crc32(0, nullptr, 0);
    // Does the work of SourceBuffer::take but also runs each byte through the checksum, even those
    // skipped with a null target. It throws instead of returning false, so the loops over
    // zero-terminated fields below cannot run past the end.
    auto take = [&](unsigned char *target, qint64 n) {
        while (n > 0) {
            if (!m_source->fill())
                raise(cutShort);
            const qint64 step = std::min(n, m_source->available());
            const auto *from = reinterpret_cast<const Bytef *>(m_source->data());
            crc = crc32_z(crc, from, size_t(step));
            if (target) {
                std::memcpy(target, from, size_t(step));
                target += step;
            }
            m_source->consume(step);
            n -= step;
        }
    };
    auto next = [&] {
        unsigned char c;
        take(&c, 1);
        return int(c);
    };
    // The two signature bytes bypass the lambda because the end of the source needs another
    // message here: nextByte() gives -1, which fails the comparison like any wrong byte. After a
    // finished member this reports padding or other foreign bytes as trailing data. The checksum
    // is then given the two bytes by hand.
    const int id1 = m_source->nextByte();
    const int id2 = m_source->nextByte();
    if (id1 != 0x1f || id2 != 0x8b)
        raise(first ? InvalidGzip : GzipTrailing);
    const unsigned char magic[2] = {0x1f, 0x8b};
    crc = crc32_z(crc, magic, 2);
    // Holds the method, the flags and six further bytes (time, extra flags, system) that are read
    // only for the checksum.
    unsigned char rest[8];
    take(rest, sizeof rest);
    // Only deflate is defined, and the reserved flags must be clear: such a member is written by
    // something that means more than this reader would understand.
    if (rest[0] != Z_DEFLATED)
        raise(GzipMethod);
    const int flags = rest[1];
    if (flags & GzipFlagsReserved)
        raise(GzipFlags);
    if (flags & GzipFlagExtra) {
        unsigned char length[2];
        take(length, 2);
        // The length is little-endian: the bytes 02 01 mean 2 + 256 = 258 bytes to skip.
        take(nullptr, length[0] | length[1] << 8);
    }
    if (flags & GzipFlagName) {
        QByteArray name;
        for (int c; (c = next()) != 0;) {
            // Only the storing stops at the maximum; reading goes on to the zero byte, as the next
            // field begins right after it.
            if (name.size() < MaxStoredNameLength)
                name.append(char(c));
        }
        // With several members the file keeps the name stored in the first one.
        if (first)
            m_fileName = decodeStoredName(name);
    }
    if (flags & GzipFlagComment) {
        while (next() != 0) {
        }
    }
    if (flags & GzipFlagHeaderCrc) {
        // Taken before the stored value is read, because take() would mix those two bytes into crc
        // as well. The field holds only the low 16 bits of the CRC-32.
        const quint16 expected = quint16(crc & 0xFFFF);
        unsigned char stored[2];
        take(stored, 2);
        if ((stored[0] | stored[1] << 8) != expected)
            raise(GzipHeaderChecksum);
    }
}

// Called when inflate reports the end of a member, with the source standing on the eight trailer
// bytes: CRC-32, then length, both of the decompressed data. It either marks the end of the file
// or prepares the next member, so that concatenated members read as one stream.
void TGZIPDecompressStream::finishMember()
{
    unsigned char trailer[8];
    if (!m_source->take(reinterpret_cast<char *>(trailer), sizeof trailer))
        raise(GzipCutShort);
    if (littleEndian32(trailer) != m_crc)
        raise(GzipChecksum);
    if (littleEndian32(trailer + 4) != m_memberLength)
        raise(GzipLength);
    if (!m_source->fill()) {
        m_end = true;
        return;
    }
    readMemberHeader(false);
    // Keeps the raw mode chosen at initialisation. The checksum and length start again at zero for
    // each member, while m_total goes on, as the size limit covers the whole file.
    inflateReset(&m_inflater->z);
    m_crc = 0;
    m_memberLength = 0;
}

qint64 TGZIPDecompressStream::readSome(char *buffer, qint64 maxSize)
{
    z_stream &z = m_inflater->z;
    qint64 filled = 0;
    while (filled < maxSize && !m_end) {
        // Even a member whose data is complete is followed by its trailer, so running out of input
        // inside this loop always means a file that is cut short.
        if (!m_source->fill())
            raise(GzipCutShort);
        const uInt inputSize = uInt(std::min(m_source->available(), MaxStep));
        const uInt room = uInt(std::min(maxSize - filled, MaxStep));
        Bytef *out = reinterpret_cast<Bytef *>(buffer + filled);
        // zlib's field is not const in every build, hence the cast; inflate does not write to its
        // input.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_source->data()));
        z.avail_in = inputSize;
        z.next_out = out;
        z.avail_out = room;
        const int ret = inflate(&z, Z_NO_FLUSH);
        // Only what inflate used is consumed. With 1000 bytes offered and 300 left over, 700 are
        // taken and the 300 stay in the buffer, where the trailer and perhaps the next member
        // begin.
        const uInt consumed = inputSize - z.avail_in;
        const uInt produced = room - z.avail_out;
        m_source->consume(consumed);
        if (produced > 0) {
            m_crc = quint32(crc32_z(m_crc, out, produced));
            m_memberLength += produced; // the trailer holds the length modulo 2^32
            m_total += produced;
            filled += produced;
            // Output of exactly the limit passes. One byte more throws, and the bytes already
            // written to the caller's buffer in this call are not reported.
            if (m_total > m_sizeLimit)
                raise(sizeLimitMessage(m_sizeLimit));
        }
        switch (ret) {
        case Z_OK:
            break;
        case Z_STREAM_END:
            finishMember();
            break;
        // Not an error by itself, but there was both input and room, so a call that moved neither
        // would repeat forever.
        case Z_BUF_ERROR:
            if (consumed == 0 && produced == 0)
                raise(GzipDamaged);
            break;
        case Z_MEM_ERROR:
            raise(OutOfMemory);
        default:
            raise(GzipDamaged);
        }
    }
    return filled;
}

// ---------------------------------------------------------------------------------------------------------
// BZip2

namespace {
const QString InvalidBzip2 = QStringLiteral("Invalid BZip2 File");
const QString Bzip2CutShort = QStringLiteral("Corrupt BZip2 file: the file is cut short");
const QString Bzip2Damaged = QStringLiteral("Corrupt BZip2 file: the compressed data is damaged");
const QString Bzip2Trailing = QStringLiteral("Corrupt BZip2 file: unexpected data after the end");
} // namespace

// Owns the libbz2 state. libbz2 has no reset call, so start() ends the old state and builds a new
// one for each concatenated stream; the initialized flag keeps finish() from ending a state that
// was never set up or is already gone.
struct BZip2DecompressStream::Decompressor
{
    bz_stream bz{};
    bool initialized = false;
    bool streamEnded = false;

    void start()
    {
        finish();
        bz = bz_stream{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
            raise(OutOfMemory);
        initialized = true;
        streamEnded = false;
    }
    void finish()
    {
        if (initialized)
            BZ2_bzDecompressEnd(&bz);
        initialized = false;
    }
    ~Decompressor() { finish(); }
};

// Only sets up the decoder. Unlike with GZIP nothing is read here, so a source that is not BZip2
// is noticed at the first read.
BZip2DecompressStream::BZip2DecompressStream(QIODevice &source, qint64 sizeLimit)
    : m_source(std::make_unique<SourceBuffer>(source, InputBlockSize)),
      m_bz(std::make_unique<Decompressor>()), m_sizeLimit(sizeLimit)
{
    m_bz->start();
}

BZip2DecompressStream::~BZip2DecompressStream() = default;

qint64 BZip2DecompressStream::readSome(char *buffer, qint64 maxSize)
{
    bz_stream &bz = m_bz->bz;
    qint64 filled = 0;
    while (filled < maxSize && !m_end) {
        // The next stream is started only when more input is known to exist; otherwise the clean
        // end of a file would look like a stream that is cut short.
        if (m_bz->streamEnded) {
            // Concatenated streams (as parallel compressors write them) are one file.
            if (!m_source->fill()) {
                m_end = true;
                break;
            }
            m_bz->start();
            m_laterStream = true;
        }
        // An empty source is called invalid, whereas one that stops after some bytes is called cut
        // short.
        if (!m_source->fill())
            raise(m_source->totalRead() == 0 ? InvalidBzip2 : Bzip2CutShort);
        const unsigned inputSize = unsigned(std::min(m_source->available(), MaxStep));
        const unsigned room = unsigned(std::min(maxSize - filled, MaxStep));
        bz.next_in = const_cast<char *>(m_source->data());
        bz.avail_in = inputSize;
        bz.next_out = buffer + filled;
        bz.avail_out = room;
        const int ret = BZ2_bzDecompress(&bz);
        m_source->consume(inputSize - bz.avail_in);
        const unsigned produced = room - bz.avail_out;
        m_total += produced;
        filled += produced;
        if (m_total > m_sizeLimit)
            raise(sizeLimitMessage(m_sizeLimit));
        switch (ret) {
        case BZ_OK:
            break;
        // libbz2 has compared the block and stream checksums itself by now, so there is no trailer
        // to check here as there is for GZIP.
        case BZ_STREAM_END:
            m_bz->streamEnded = true;
            break;
        // The signature is wrong: for the first stream the file is not BZip2, for a later one
        // foreign data follows a complete stream.
        case BZ_DATA_ERROR_MAGIC:
            raise(m_laterStream ? Bzip2Trailing : InvalidBzip2);
        case BZ_MEM_ERROR:
            raise(OutOfMemory);
        default:
            raise(Bzip2Damaged);
        }
    }
    return filled;
}

// ---------------------------------------------------------------------------------------------------------
// ZIP

namespace {
const QString InvalidZip = QStringLiteral("Invalid ZIP File");
const QString CorruptZip = QStringLiteral("Corrupt ZIP file");
const QString InvalidPassword = QStringLiteral("Invalid Password");
const QString EmptyZip = QStringLiteral("The ZIP archive holds no file");
const QString FolderZip = QStringLiteral("The first entry of the ZIP archive is a folder, not a file");
const QString ZipMethod =
    QStringLiteral("The first file of the ZIP archive is compressed with a method that is not supported");
const QString ZipEncryption =
    QStringLiteral("The first file of the ZIP archive is encrypted with a method that is not supported");
} // namespace

// The archive read through libzip from the caller's device, which stays the caller's.
struct TZIPDecompressStream::Archive
{
    QIODevice &device;
    // The archive starts where the device stood at construction, and offsets given to libzip count
    // from there: a device of 1100 bytes standing at 100 gives base 100 and size 1000.
    qint64 base;
    qint64 size;
    qint64 position = 0;
    zip_error_t error;
    // Keeps the device's own error text, which a libzip error code cannot carry, for raiseFor to
    // show.
    QString readError;
    zip_t *zip = nullptr;
    zip_file_t *file = nullptr;

    explicit Archive(QIODevice &source)
        : device(source), base(source.pos()), size(std::max<qint64>(0, source.size() - source.pos()))
    {
        zip_error_init(&error);
    }
    // The order matters: the entry is closed before its archive, and zip_discard releases the
    // source through the callback, which still needs this object and its error. Discarding also
    // never tries to write anything.
    ~Archive()
    {
        if (file)
            zip_fclose(file);
        if (zip)
            zip_discard(zip);
        zip_error_fini(&error);
    }

    // libzip hands back the pointer given at creation, so the Archive must keep its address while
    // the archive is open; holding it through a unique_ptr ensures that.
    static zip_int64_t callback(void *self, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<Archive *>(self)->serve(data, length, command);
    }

    // Answers libzip's source commands: -1 means failure, with the cause left in error for a later
    // ZIP_SOURCE_ERROR.
    zip_int64_t serve(void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            if (position >= size)
                return 0;
            // The device may stand elsewhere after a seek command or through use by its owner, so
            // its position is compared before each read and moved only if needed.
            if (device.pos() != base + position && !device.seek(base + position)) {
                zip_error_set(&error, ZIP_ER_SEEK, 0);
                return -1;
            }
            const qint64 want = qint64(std::min<zip_uint64_t>(length, zip_uint64_t(size - position)));
            // A C++ exception must not travel through libzip's C code, so it is stored as text and
            // a code here, and thrown again by raiseFor once libzip has returned.
            try {
                const qint64 n = readDevice(device, static_cast<char *>(data), want);
                position += n;
                return n;
            } catch (const EDecompressError &e) {
                readError = e.message();
                zip_error_set(&error, ZIP_ER_READ, 0);
                return -1;
            }
        }
        // Nothing to release, as the device is not owned here.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = zip_uint64_t(size);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        // libzip's helper resolves the offset against start, current position or end and rejects
        // targets outside the archive. Only the own cursor moves; the device follows at the next
        // read.
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t target = zip_source_seek_compute_offset(
                zip_uint64_t(position), zip_uint64_t(size), data, length, &error);
            if (target < 0)
                return -1;
            position = target;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return position;
        // Seek and tell must be listed because libzip finds the directory at the end of the
        // archive. The -1 ends the argument list.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // Maps a libzip code to a message, with the caller's choice for codes that have none of their
    // own. A missing and a wrong password give the same message.
    [[noreturn]] void raiseFor(int code, const QString &otherwise) const
    {
        // libzip's upper layers do not always pass a read error of ours on as such.
        if (!readError.isEmpty())
            raise(readError);
        switch (code) {
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            raise(readError.isEmpty() ? QStringLiteral("Cannot read the file") : readError);
        case ZIP_ER_MEMORY:
            raise(OutOfMemory);
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            raise(InvalidPassword);
        case ZIP_ER_COMPNOTSUPP:
            raise(ZipMethod);
        case ZIP_ER_ENCRNOTSUPP:
            raise(ZipEncryption);
        default:
            raise(otherwise);
        }
    }
};

// Opens the archive and examines its first entry without decompressing it, so name, encryption and
// declared size are known before a password is needed. Further entries are ignored.
TZIPDecompressStream::TZIPDecompressStream(QIODevice &source, const QString &password, qint64 sizeLimit)
    : m_archive(std::make_unique<Archive>(source)), m_password(password.toUtf8()), m_sizeLimit(sizeLimit)
{
    try {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *zipSource = zip_source_function_create(&Archive::callback, m_archive.get(), &error);
        if (zipSource)
            m_archive->zip = zip_open_from_source(zipSource, ZIP_RDONLY, &error);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        if (!m_archive->zip) {
            // A failed open leaves the source with the caller, while a successful one hands it to
            // the archive; freeing it in both cases would release it twice.
            if (zipSource)
                zip_source_free(zipSource);
            m_archive->raiseFor(code,
                                code == ZIP_ER_NOZIP || code == ZIP_ER_MULTIDISK ? InvalidZip : CorruptZip);
        }
        if (zip_get_num_entries(m_archive->zip, 0) < 1)
            raise(EmptyZip);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive->zip, 0, 0, &st) != 0)
            m_archive->raiseFor(zip_error_code_zip(zip_get_error(m_archive->zip)), CorruptZip);
        if (st.valid & ZIP_STAT_NAME) {
            // ZIP marks a folder by a slash at the end of the entry name.
            m_fileName = QString::fromUtf8(st.name);
            if (m_fileName.endsWith(QLatin1Char('/')))
                raise(FolderZip);
        }
        m_encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        m_hasDeclaredSize = st.valid & ZIP_STAT_SIZE;
        // The directory holds an unsigned 64-bit size; without the cap a value of 2^63 or more
        // would turn negative and slip under the limit check in openEntry.
        if (m_hasDeclaredSize)
            m_declaredSize = qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(LLONG_MAX)));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the password has to be wiped
        // here.
        clearPassword();
        throw;
    }
    if (!m_encrypted)
        clearPassword();
}

TZIPDecompressStream::~TZIPDecompressStream()
{
    clearPassword();
}

// The old password is wiped in any case. The new one is kept only while it can still be used: for
// an encrypted entry that is not yet opened, on a stream that has not failed.
void TZIPDecompressStream::SetPassword(const QString &password)
{
    clearPassword();
    if (m_encrypted && !m_archive->file && !failed())
        m_password = password.toUtf8();
}

void TZIPDecompressStream::clearPassword()
{
    wipe(m_password);
}

// Refuses an entry whose declared size is over the limit before decompressing anything. readSome
// still counts the real output, since the directory may give no size or a wrong one.
void TZIPDecompressStream::openEntry()
{
    if (m_declaredSize > m_sizeLimit) {
        clearPassword();
        raise(sizeLimitMessage(m_sizeLimit));
    }
    const char *password = m_encrypted && !m_password.isEmpty() ? m_password.constData() : nullptr;
    m_archive->file = zip_fopen_index_encrypted(m_archive->zip, 0, 0, password);
    // Wiped before the result is examined, so that success and failure both leave no password
    // behind; it is needed only for this one call.
    clearPassword();
    if (!m_archive->file)
        m_archive->raiseFor(zip_error_code_zip(zip_get_error(m_archive->zip)), CorruptZip);
}

qint64 TZIPDecompressStream::readSome(char *buffer, qint64 maxSize)
{
    if (m_end)
        return 0;
    // Opening waits for the first read, which leaves time to call SetPassword after construction.
    if (!m_archive->file)
        openEntry();
    qint64 filled = 0;
    while (filled < maxSize) {
        // The read that meets the end is the one at which libzip compares the CRC and the size.
        const zip_int64_t n = zip_fread(m_archive->file, buffer + filled, zip_uint64_t(maxSize - filled));
        if (n < 0) {
            // A wrong traditional password passes the one-byte check now and then and yields garbage: for
            // an encrypted entry, damaged data is far more likely a wrong password than a damaged file.
            m_archive->raiseFor(zip_error_code_zip(zip_file_get_error(m_archive->file)),
                                m_encrypted ? InvalidPassword : CorruptZip);
        }
        // If 500 bytes are declared and the data ends after 480, the entry is rejected here, even
        // when its checksum matched. When a read ends exactly at the last byte, this happens in
        // the next call.
        if (n == 0) {
            // libzip compares only the CRC; an entry longer or shorter than its directory says is damaged.
            if (m_hasDeclaredSize && m_total != m_declaredSize)
                raise(CorruptZip);
            m_end = true;
            break;
        }
        filled += n;
        m_total += n;
        if (m_total > m_sizeLimit)
            raise(sizeLimitMessage(m_sizeLimit));
    }
    return filled;
}
