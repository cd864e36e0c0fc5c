/*
 * Produces compressed test data at run time, with the compression libraries themselves as the
 * writers. Plain bytes go into gzipMember() or bzip2(), which return one finished stream. The two
 * functions for zeros feed one static block again and again, so a huge input costs little memory.
 * Archives take a longer path: a list of ZipEntry goes through writeZip() into a file, and
 * zipArchive() reads such a file back from a temporary directory.
 */
#pragma once

// Compressed fixtures made on the spot with zlib, libbz2 and libzip, for the decompressing streams' tests,
// benchmark and fuzz target.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace fixtures {

// Comma-separated records of made-up people: text that compresses about as well as a real list.
inline QByteArray sampleText(qint64 size, quint32 seed = 1)
{
    static const char *const first[] = {"Anna", "Bert", "Carla", "Dirk", "Eva", "Frank", "Greta", "Hugo"};
    static const char *const last[] = {"Meyer", "Jansen", "de Vries", "Schulz", "Peeters", "Novak"};
    static const char *const domain[] = {"example.com", "mail.example.org", "post.example.net"};
    QByteArray out;
    // The loop can overshoot by less than one record. The longest record is 50 bytes, so 128 spare
    // bytes avoid a reallocation.
    out.reserve(size + 128);
    // A zero state would stay zero through the shifts below and give the same record for ever, so
    // seed 0 is replaced by 1 and yields the same text as seed 1.
    quint32 x = seed ? seed : 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        const char *f = first[next() % 8];
        const char *l = last[next() % 6];
        out += f;
        out += ',';
        out += l;
        out += ',';
        out += QByteArray(f).toLower() + '.' + QByteArray::number(next() % 10000) + '@' + domain[next() % 3];
        out += ',';
        out += QByteArray::number(next() % 100000);
        out += "\r\n";
    }
    // The result has exactly the requested size, so the last record may be cut anywhere, even
    // between its carriage return and line feed.
    out.truncate(size);
    return out;
}

// Optional header fields for gzipMember(). A null array leaves its field out of the header, while
// an empty but non-null one writes the field with no content.
struct GzipHeader
{
    QByteArray name;
    QByteArray comment;
    QByteArray extra;
    bool headerCrc = false;
};

// One GZIP member, written by zlib's own gzip wrapper.
inline QByteArray gzipMember(QByteArrayView data, const GzipHeader &header = {}, int level = 6)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // zlib takes non-const pointers and keeps them until the header is written, so these copies
    // and h must live until deflate() has run.
    QByteArray name = header.name, comment = header.comment, extra = header.extra;
    gz_header h{};
    h.os = 3;
    if (!name.isNull())
        h.name = reinterpret_cast<Bytef *>(name.data());
    if (!comment.isNull())
        h.comment = reinterpret_cast<Bytef *>(comment.data());
    if (!extra.isNull()) {
        h.extra = reinterpret_cast<Bytef *>(extra.data());
        h.extra_len = uInt(extra.size());
    }
    h.hcrc = header.headerCrc;
    deflateSetHeader(&z, &h);
    // Room for the worst case plus the header fields lets a single deflate() call finish. Any
    // result other than Z_STREAM_END is therefore an error.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64 + name.size() + comment.size() +
                       extra.size(),
                   Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    // The whole input is announced in one 32-bit count, so data has to be smaller than 4 GiB.
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int ret = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (ret != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// A GZIP member of `size` zero bytes, compressed without holding them all.
inline QByteArray gzipZeros(qint64 size)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY);
    static const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    std::vector<char> chunk(1 << 16);
    qint64 left = size;
    int ret = Z_OK;
    // Runs at least once, so size 0 still yields a complete, empty member. For 2.5 MiB the steps
    // are 1, 1 and 0.5 MiB.
    do {
        const qint64 step = std::min<qint64>(left, zeros.size());
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = uInt(step);
        left -= step;
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            // left has already been reduced, so Z_FINISH goes with the last block and stays set
            // while its output is drained.
            ret = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(chunk.data(), qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    if (ret != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// One BZip2 stream.
inline QByteArray bzip2(QByteArrayView data, int blockSize100k = 9)
{
    // In: the capacity, by libbz2's rule of input plus one percent plus 600 bytes, so 1000 bytes
    // get 1610. Out: the length really written, which the resize below uses.
    unsigned length = unsigned(data.size() + data.size() / 100 + 600);
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    static char nothing = 0; // libbz2 refuses a null source even when it is empty
    char *source = data.isEmpty() ? &nothing : const_cast<char *>(data.data());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, source, unsigned(data.size()), blockSize100k, 0, 0) !=
        BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    out.resize(qsizetype(length));
    return out;
}

// The BZip2 counterpart of gzipZeros(), with the same block and chunk sizes.
inline QByteArray bzip2Zeros(qint64 size)
{
    bz_stream bz{};
    BZ2_bzCompressInit(&bz, 9, 0, 0);
    static QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    std::vector<char> chunk(1 << 16);
    qint64 left = size;
    int ret = BZ_RUN_OK;
    do {
        const qint64 step = std::min<qint64>(left, zeros.size());
        bz.next_in = zeros.data();
        bz.avail_in = unsigned(step);
        left -= step;
        do {
            bz.next_out = chunk.data();
            bz.avail_out = unsigned(chunk.size());
            // BZ_RUN may hold output back inside the library, so earlier blocks need only be
            // consumed. The last one is repeated until BZ_STREAM_END, which also completes the
            // stream for size 0.
            ret = BZ2_bzCompress(&bz, left == 0 ? BZ_FINISH : BZ_RUN);
            out.append(chunk.data(), qsizetype(chunk.size() - bz.avail_out));
        } while (bz.avail_in > 0 || (left == 0 && ret != BZ_STREAM_END));
    } while (left > 0);
    BZ2_bzCompressEnd(&bz);
    return out;
}

// One archive member for writeZip(). For a folder, data and stored are ignored; the password
// counts only when an encryption method is set.
struct ZipEntry
{
    ZipEntry(QByteArray name_, QByteArray data_, bool folder_ = false, bool stored_ = false,
             quint16 encryption_ = ZIP_EM_NONE, QByteArray password_ = {})
        : name(std::move(name_)), data(std::move(data_)), folder(folder_), stored(stored_),
          encryption(encryption_), password(std::move(password_))
    {
    }
    QByteArray name;
    QByteArray data;
    bool folder = false;
    bool stored = false;
    quint16 encryption = ZIP_EM_NONE;
    QByteArray password;
};

// Writes an archive with libzip to `path`.
inline void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open");
    for (const ZipEntry &e : entries) {
        zip_int64_t index;
        if (e.folder) {
            index = zip_dir_add(za, e.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller. libzip reads it as late as
            // zip_close(), so entries must stay unchanged until then.
            zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            // On success the archive takes over the source; on failure it still belongs to this
            // function and is freed here.
            index = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(src);
        }
        if (index < 0)
            throw std::runtime_error(zip_strerror(za));
        if (!e.folder)
            zip_set_file_compression(za, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (e.encryption != ZIP_EM_NONE &&
            zip_file_set_encryption(za, zip_uint64_t(index), e.encryption, e.password.constData()) != 0)
            throw std::runtime_error(zip_strerror(za));
    }
    if (zip_close(za) != 0) {
        // The message lives inside the archive handle, so it is copied before zip_discard()
        // releases that handle.
        const std::string message = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error(message);
    }
}

// Returns the archive as bytes. libzip leaves no file behind for an archive without entries, so an
// empty list ends in an exception.
inline QByteArray zipArchive(const QList<ZipEntry> &entries)
{
    // Declared before the file, so the file is closed before the directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.zip"));
    writeZip(path, entries);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture.zip");
    return file.readAll();
}

} // namespace fixtures
