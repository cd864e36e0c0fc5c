// libFuzzer target for the decompressing streams of import sources' sample files.
//
// The first byte picks the stream, the mode and the read block size; the rest is the payload.
// - Round trip: the payload is compressed (GZIP, BZip2, or a one-entry ZIP archive) and must come back
//   exactly, with no error.
// - Raw: the payload itself is the compressed file. Whatever it holds, the stream either ends cleanly or
//   fails with EDecompressError; it never yields more than its size limit; a failure repeats on the next
//   read and a clean end gives 0 afterwards. A GZIP file that zlib's own gzip decoder accepts must give
//   the same bytes here, and one that it refuses must fail here too.

#include "import/readers/DecompressStreams.h"

#include <QBuffer>
#include <QByteArray>

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr qint64 RawLimit = 1024 * 1024;
constexpr qint64 BlockSizes[] = {1, 7, 512, 32768, 65537};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

QByteArray gzip(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size())) + 32), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    check(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray bzip2(const QByteArray &data)
{
    static char nothing = 0;
    unsigned length = unsigned(data.size() + data.size() / 100 + 600);
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    char *source = data.isEmpty() ? &nothing : const_cast<char *>(data.constData());
    check(BZ2_bzBuffToBuffCompress(out.data(), &length, source, unsigned(data.size()), 1, 0, 0) == BZ_OK);
    out.resize(qsizetype(length));
    return out;
}

// A one-entry archive written by libzip in memory.
QByteArray zipArchive(const QByteArray &data)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    check(buffer != nullptr);
    zip_source_keep(buffer);
    zip_t *za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    check(za != nullptr);
    zip_source_t *entry = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    check(zip_file_add(za, "sample.csv", entry, 0) == 0);
    check(zip_close(za) == 0);
    QByteArray out;
    zip_stat_t st;
    check(zip_source_open(buffer) == 0 && zip_source_stat(buffer, &st) == 0);
    out.resize(qsizetype(st.size));
    check(zip_source_read(buffer, out.data(), st.size) == zip_int64_t(st.size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// zlib's own gzip decoder over every member; nothing when it refuses the file.
std::optional<QByteArray> referenceGunzip(const QByteArray &file)
{
    z_stream z{};
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK)
        return std::nullopt;
    QByteArray out;
    std::vector<char> chunk(1 << 16);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.constData()));
    z.avail_in = uInt(file.size());
    bool ok = file.size() > 0;
    while (ok) {
        z.next_out = reinterpret_cast<Bytef *>(chunk.data());
        z.avail_out = uInt(chunk.size());
        const int ret = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.data(), qsizetype(chunk.size() - z.avail_out));
        if (out.size() > RawLimit)
            ok = false;
        else if (ret == Z_STREAM_END) {
            if (z.avail_in == 0)
                break;
            inflateReset(&z);
        } else if (ret != Z_OK) {
            ok = false;
        }
    }
    inflateEnd(&z);
    return ok ? std::optional<QByteArray>(out) : std::nullopt;
}

struct Result
{
    QByteArray data;
    bool failed = false;
};

Result readAll(int kind, const QByteArray &file, qint64 blockSize, qint64 limit)
{
    Result r;
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    std::unique_ptr<ReadStream> stream;
    try {
        if (kind == 0)
            stream = std::make_unique<TGZIPDecompressStream>(source, limit);
        else if (kind == 1)
            stream = std::make_unique<BZip2DecompressStream>(source, limit);
        else
            stream = std::make_unique<TZIPDecompressStream>(source, QStringLiteral("pw"), limit);
    } catch (const EDecompressError &) {
        r.failed = true;
        return r;
    }
    std::vector<char> block(static_cast<size_t>(blockSize));
    try {
        for (;;) {
            const qint64 n = stream->read(block.data(), blockSize);
            check(n >= 0 && n <= blockSize);
            r.data.append(block.data(), n);
            check(r.data.size() <= limit + blockSize);
            if (n < blockSize)
                break;
        }
    } catch (const EDecompressError &e) {
        r.failed = true;
        check(!e.message().isEmpty());
        bool repeated = false;
        try {
            stream->read(block.data(), blockSize);
        } catch (const EDecompressError &again) {
            repeated = again.message() == e.message();
        }
        check(repeated);
        return r;
    }
    check(r.data.size() <= limit);
    check(stream->read(block.data(), blockSize) == 0);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int selector = data[0];
    const int kind = selector % 3;
    const bool roundTrip = (selector / 3) % 2 == 0;
    const qint64 blockSize = BlockSizes[(selector / 6) % 5];
    const QByteArray payload(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    if (roundTrip) {
        const QByteArray file = kind == 0 ? gzip(payload) : kind == 1 ? bzip2(payload) : zipArchive(payload);
        const Result r = readAll(kind, file, blockSize, DefaultSampleSizeLimit);
        check(!r.failed);
        check(r.data == payload);
        return 0;
    }

    const Result r = readAll(kind, payload, blockSize, RawLimit);
    if (kind == 0) {
        if (const auto reference = referenceGunzip(payload)) {
            check(!r.failed);
            check(r.data == *reference);
        } else {
            check(r.failed); // headers and trailers are checked as zlib checks them
        }
    }
    return 0;
}
