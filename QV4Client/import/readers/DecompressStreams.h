#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

class QIODevice;

// Every failure of a sample file's stream: an unknown or damaged file, a wrong password, data over the
// size limit, a source that cannot be read. what() is the UTF-8 form of message(); no text ever holds a
// password.
class EDecompressError : public std::runtime_error
{
public:
    explicit EDecompressError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The pull interface the text and record readers read sample files through. read() fills the buffer
// completely and returns fewer bytes only at the end of the data, 0 at every read after it; a failure is
// thrown as EDecompressError, and every later read throws it again, so that data read only in part never
// looks like a clean end. There is no writing and no seeking: the streams are read once from the start.
class ReadStream
{
public:
    virtual ~ReadStream() = default;
    virtual qint64 read(char *buffer, qint64 maxSize) = 0;

protected:
    ReadStream() = default;
    Q_DISABLE_COPY_MOVE(ReadStream)
};

// A stream whose first failure sticks: readSome() does the reading, and after it has thrown once every
// later read throws the same error again.
class StickyReadStream : public ReadStream
{
public:
    qint64 read(char *buffer, qint64 maxSize) final;

protected:
    StickyReadStream() = default;
    virtual qint64 readSome(char *buffer, qint64 maxSize) = 0;
    bool failed() const { return !m_error.isEmpty(); }

private:
    QString m_error;
};

// Decompressed samples are cut off here unless the caller says otherwise: a preview needs the first
// records only, and a small archive must not be able to fill the memory.
inline constexpr qint64 DefaultSampleSizeLimit = 64LL * 1024 * 1024;

// A file or memory device read as it stands (an uncompressed sample), from its current position.
class DeviceReadStream : public StickyReadStream
{
public:
    explicit DeviceReadStream(QIODevice &device);

private:
    qint64 readSome(char *buffer, qint64 maxSize) override;

    QIODevice &m_device;
};

// Hands out bytes already read from a stream (to sniff the format) and then the rest of that stream.
class PrefixedReadStream : public ReadStream
{
public:
    PrefixedReadStream(QByteArray prefix, ReadStream &rest);
    qint64 read(char *buffer, qint64 maxSize) override;

private:
    QByteArray m_prefix;
    qsizetype m_position = 0;
    ReadStream &m_rest;
};

// Reads up to maxSize bytes from the start of a stream, for sniffing.
QByteArray readHead(ReadStream &stream, qint64 maxSize = 8);

// What a (decompressed) sample holds, told by its first bytes rather than by the outer file's name.
enum class SampleFormat
{
    Text,
    Xls,  // an OLE2 compound file: D0 CF 11 E0
    Xlsx, // a ZIP container: "PK" 03 04
};
SampleFormat sniffSampleFormat(QByteArrayView firstBytes);

class SourceBuffer;

// A GZIP file, every member of it. The header of the first member is read at creation; each member's
// CRC-32 and length are checked when it ends, and anything after the last member that is not another
// member is refused.
class TGZIPDecompressStream : public StickyReadStream
{
public:
    explicit TGZIPDecompressStream(QIODevice &source, qint64 sizeLimit = DefaultSampleSizeLimit);
    ~TGZIPDecompressStream() override;

    // The file name stored in the first member's header, empty when absent.
    const QString &FileName() const { return m_fileName; }

private:
    qint64 readSome(char *buffer, qint64 maxSize) override;
    void readMemberHeader(bool first);
    void finishMember();

    struct Inflater;
    std::unique_ptr<SourceBuffer> m_source;
    std::unique_ptr<Inflater> m_inflater;
    QString m_fileName;
    qint64 m_sizeLimit;
    qint64 m_total = 0;
    quint32 m_crc = 0;
    quint32 m_memberLength = 0;
    bool m_end = false;
};

// A BZip2 file, every stream of it; the library checks each block's and each stream's CRC.
class BZip2DecompressStream : public StickyReadStream
{
public:
    explicit BZip2DecompressStream(QIODevice &source, qint64 sizeLimit = DefaultSampleSizeLimit);
    ~BZip2DecompressStream() override;

private:
    qint64 readSome(char *buffer, qint64 maxSize) override;

    struct Decompressor;
    std::unique_ptr<SourceBuffer> m_source;
    std::unique_ptr<Decompressor> m_bz;
    qint64 m_sizeLimit;
    qint64 m_total = 0;
    bool m_laterStream = false;
    bool m_end = false;
};

// The first entry, in directory order, of a ZIP archive; the other entries are ignored. The directory is
// read at creation; the entry is opened (and the password tried) by the first read, so that a password
// asked for after creation can still be set. The source must be random-access (a file or a buffer).
class TZIPDecompressStream : public StickyReadStream
{
public:
    TZIPDecompressStream(QIODevice &source, const QString &password = QString(),
                         qint64 sizeLimit = DefaultSampleSizeLimit);
    ~TZIPDecompressStream() override;

    // Before the first read only; the password is forgotten as soon as the entry is open.
    void SetPassword(const QString &password);

    const QString &FileName() const { return m_fileName; }
    bool Encrypted() const { return m_encrypted; }

private:
    qint64 readSome(char *buffer, qint64 maxSize) override;
    void openEntry();
    void clearPassword();

    struct Archive;
    std::unique_ptr<Archive> m_archive;
    QByteArray m_password;
    QString m_fileName;
    qint64 m_declaredSize = 0;
    qint64 m_sizeLimit;
    qint64 m_total = 0;
    bool m_hasDeclaredSize = false;
    bool m_encrypted = false;
    bool m_end = false;
};
