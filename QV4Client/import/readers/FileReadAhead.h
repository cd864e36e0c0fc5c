#pragma once

#include <QString>
#include <QStringDecoder>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// A record read ahead of the tokenizer: the buffer index after its line end, the prepared bytes up to
// and including its own, and its field count.
struct AheadRecordEnd
{
    qsizetype Next;
    qsizetype Written;
    qint64 Fields;
};

// Grows without zero-filling what it adds: the preparers size their record ends for a whole batch, write
// the ones they find and cut the rest, so clearing every added entry first only costs time.
template <class T> struct UnfilledAllocator : std::allocator<T>
{
    template <class U> struct rebind
    {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using AheadRecordEnds = std::vector<AheadRecordEnd, UnfilledAllocator<AheadRecordEnd>>;

struct ReadAheadBlock
{
    std::vector<char> Bytes;     // 8-bit text
    std::vector<char16_t> Units; // Unicode text, host order
    qsizetype Chars = 0;         // characters of text from Headroom on
    qint64 FileBytes = 0;        // the bytes of the file they were read from
    bool Last = false;           // the stretch ends with this block
    QString Error;               // the read failed here; no block follows
    std::exception_ptr Failure;  // or this was thrown (out of memory); no block follows
    qint64 Sequence = 0;
    // Filled by a preparer, when there is one: the records it read from PreparedStart (a buffer index)
    // on, with their chunk bytes.
    qsizetype PreparedStart = -1;
    std::vector<char> PreparedOut;
    AheadRecordEnds PreparedEnds;
};

// Work done on each block of 8-bit text after it is read, on threads of their own, before the reader
// takes it.
struct ReadAheadPreparation
{
    std::function<void(ReadAheadBlock &)> Prepare;
    int Threads = 0;
};

// Reads a stretch of an open file on a thread of its own, a few blocks ahead of the reader that tokenizes
// it, so that the copy out of the page cache (and the decoding of UTF-8 or byte-swapped UTF-16) overlaps the
// tokenizing. Each block's text starts `Headroom` characters into its buffer, which leaves room for the
// reader to put the unfinished record of the previous block in front of it without moving the new one.
// A few blocks wait, more while preparers work on them; the reader hands each buffer back once it has
// moved on to the next.
class FileReadAhead
{
public:
    enum class Text
    {
        Bytes,
        Utf8,
        Utf16LE,
        Utf16BE
    };
    static constexpr qsizetype Headroom = 64 * 1024;

    using Preparation = ReadAheadPreparation;

    // Reads `length` bytes of the file open on `fd` from `offset`, in blocks of up to `blockChars`
    // characters. The descriptor must stay open until this object is gone. With `onCallingThread` no
    // thread is started: Take reads and prepares each block itself, giving the same blocks.
    FileReadAhead(int fd, qint64 offset, qint64 length, Text text, qsizetype blockChars,
                  Preparation preparation = {}, bool onCallingThread = false);
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead &) = delete;
    FileReadAhead &operator=(const FileReadAhead &) = delete;

    // The next block, waiting for it while the thread reads it.
    ReadAheadBlock Take();
    // A buffer the reader no longer needs (any size, empty too).
    void GiveBack(ReadAheadBlock &&block);

private:
    void run();
    void prepareLoop();
    void prepare(ReadAheadBlock &block);
    ReadAheadBlock takeHere();
    void stopThreads();
    void produce(ReadAheadBlock &block);
    // Reads up to `want` bytes at the current offset; -1 with Error set on a failed read.
    qint64 readSome(char *into, qint64 want, ReadAheadBlock &block);

    const int m_fd;
    qint64 m_offset;
    qint64 m_remaining;
    const Text m_text;
    const qsizetype m_blockChars;
    int m_depth = 3;         // blocks read and not yet taken
    std::vector<char> m_raw; // UTF-8 bytes before decoding
    std::optional<QStringDecoder> m_decoder;
    int m_oddByte = -1; // a UTF-16 byte whose partner is still to be read

    Preparation m_preparation;
    const bool m_onCallingThread;

    std::mutex m_mutex;
    // Each waits on its own: the reader for its next block, the preparers for blocks to prepare, the
    // reading thread for room. A wake-up that finds nothing to do costs a processor switch each time.
    std::condition_variable m_readyChanged;
    std::condition_variable m_toPrepareChanged;
    std::condition_variable m_roomChanged;
    std::deque<ReadAheadBlock> m_toPrepare;
    std::map<qint64, ReadAheadBlock> m_ready; // by sequence
    int m_inFlight = 0;                       // read and not yet taken
    qint64 m_nextSequence = 0;
    qint64 m_nextTake = 0;
    std::vector<ReadAheadBlock> m_free;
    bool m_stop = false;
    bool m_ended = false; // the thread made its last block
    QString m_endError;
    std::thread m_thread;
    std::vector<std::thread> m_preparers;
};
