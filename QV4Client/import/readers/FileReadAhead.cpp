/*
 * Reads one stretch of a file with pread and hands it to a single reader as numbered blocks of
 * text, in file order. The reading thread fills each block outside the lock, numbers it and queues
 * it, either straight for the reader or first for the preparers, which may finish out of order;
 * the map keyed by sequence restores the order. The count of blocks in flight limits how far
 * reading runs ahead, and buffers given back are filled again. The end or a failure travels inside
 * the last block, so the reader gets all earlier text first. File position, decoder and odd byte
 * belong to whichever thread produces blocks and need no lock.
 */
#include "import/readers/FileReadAhead.h"

#include "foundation/FastStrings.h"

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

FileReadAhead::FileReadAhead(int fd, qint64 offset, qint64 length, Text text, qsizetype blockChars,
                             Preparation preparation, bool onCallingThread)
    : m_fd(fd), m_offset(offset), m_remaining(length), m_text(text), m_blockChars(blockChars),
      m_preparation(std::move(preparation)), m_onCallingThread(onCallingThread)
{
    if (m_text == Text::Utf8) {
        m_raw.resize(size_t(m_blockChars));
        // The mark, when there is one, lies before the offset: a U+FEFF here is text.
        m_decoder.emplace(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    }
    // Only 8-bit text is prepared. With the count at zero, run() puts its blocks straight into
    // m_ready.
    if (m_text != Text::Bytes || !m_preparation.Prepare)
        m_preparation.Threads = 0;
    // Each preparer holds a block while it works: room for one more than they hold.
    if (m_preparation.Threads > 0)
        m_depth += std::max(3, m_preparation.Threads + 1);
    if (m_onCallingThread)
        return;
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the program. Threads already started are therefore joined here before the exception
    // goes on.
    try {
        for (int i = 0; i < m_preparation.Threads; ++i)
            m_preparers.emplace_back([this] { prepareLoop(); });
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        stopThreads();
        throw;
    }
}

void FileReadAhead::stopThreads()
{
    {
        // Set under the mutex, so that a thread which has just tested its wait condition cannot go
        // to sleep and miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_readyChanged.notify_all();
    m_toPrepareChanged.notify_all();
    m_roomChanged.notify_all();
    // Not joinable when reading happens on the calling thread or when starting a thread failed. A
    // read or preparation under way is finished before its thread sees the stop.
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread &t : m_preparers)
        t.join();
}

FileReadAhead::~FileReadAhead()
{
    stopThreads();
}

ReadAheadBlock FileReadAhead::Take()
{
    if (m_onCallingThread)
        return takeHere();
    std::unique_lock lock(m_mutex);
    // Waits for exactly the next number: with preparers, block 5 may be ready before block 4. The
    // end counts only once every numbered block was taken, or a last block still being prepared
    // would be lost.
    m_readyChanged.wait(
        lock, [this] { return m_ready.count(m_nextTake) != 0 || (m_ended && m_nextTake >= m_nextSequence); });
    const auto it = m_ready.find(m_nextTake);
    if (it == m_ready.end()) {
        // Asked past the end: the failure again, or the end.
        ReadAheadBlock none;
        none.Error =
            m_endError.isEmpty() ? QStringLiteral("The file was already read to its end.") : m_endError;
        return none;
    }
    ReadAheadBlock block = std::move(it->second);
    m_ready.erase(it);
    ++m_nextTake;
    // Room opens when a block is taken, not when its buffer comes back. If the reader keeps the
    // buffer, the reading thread allocates a new one.
    --m_inFlight;
    lock.unlock();
    m_roomChanged.notify_one();
    return block;
}

void FileReadAhead::GiveBack(ReadAheadBlock &&block)
{
    {
        std::lock_guard lock(m_mutex);
        // No block is filled after the end, so the buffer is freed instead of kept.
        if (m_ended)
            return;
        m_free.push_back(std::move(block));
    }
}

void FileReadAhead::run()
{
    for (;;) {
        ReadAheadBlock block;
        {
            std::unique_lock lock(m_mutex);
            // The depth is 3 without preparers and, with four of them, 3 + max(3, 5) = 8.
            m_roomChanged.wait(lock, [this] { return m_stop || m_inFlight < m_depth; });
            if (m_stop)
                return;
            if (!m_free.empty()) {
                block = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        try {
            produce(block);
        } catch (...) {
            // Out of memory, as a rule: the reader gets it where it takes this block.
            block.Failure = std::current_exception();
        }
        // A failed block is queued like any other and takes its place in the sequence, after the
        // good blocks before it.
        const bool end = block.Last || !block.Error.isEmpty() || block.Failure;
        {
            std::lock_guard lock(m_mutex);
            block.Sequence = m_nextSequence++;
            if (!block.Error.isEmpty())
                m_endError = block.Error;
            ++m_inFlight;
            if (m_preparation.Threads > 0)
                m_toPrepare.push_back(std::move(block));
            else
                m_ready.emplace(block.Sequence, std::move(block));
            if (end) {
                m_ended = true;
                m_free.clear();
            }
        }
        if (m_preparation.Threads > 0)
            m_toPrepareChanged.notify_one();
        // The reader also waits for the end, prepared or not.
        if (m_preparation.Threads == 0 || end)
            m_readyChanged.notify_one();
        if (end)
            return;
    }
}

void FileReadAhead::prepareLoop()
{
    for (;;) {
        ReadAheadBlock block;
        {
            std::unique_lock lock(m_mutex);
            m_toPrepareChanged.wait(lock, [this] { return m_stop || !m_toPrepare.empty(); });
            // A stop wins over blocks still queued: nobody will take them any more.
            if (m_stop)
                return;
            block = std::move(m_toPrepare.front());
            m_toPrepare.pop_front();
        }
        // Runs without the lock, so several preparers call Prepare at the same time, each on its
        // own block.
        prepare(block);
        {
            std::lock_guard lock(m_mutex);
            m_ready.emplace(block.Sequence, std::move(block));
        }
        m_readyChanged.notify_one();
    }
}

void FileReadAhead::prepare(ReadAheadBlock &block)
{
    // The buffer may have been used before, and old record ends would describe text that is gone.
    // A start of -1 tells the reader that nothing was prepared.
    block.PreparedStart = -1;
    block.PreparedEnds.clear();
    if (block.Error.isEmpty() && !block.Failure) {
        try {
            m_preparation.Prepare(block);
        } catch (...) {
            // Preparing only saves the reader time.
            block.PreparedStart = -1;
            block.PreparedEnds.clear();
        }
    }
}

// The reading thread's and a preparer's work on one block, done by the reader itself, in the same order.
ReadAheadBlock FileReadAhead::takeHere()
{
    // No other thread exists in this mode, so the state is used without the mutex.
    if (m_ended) {
        ReadAheadBlock none;
        none.Error =
            m_endError.isEmpty() ? QStringLiteral("The file was already read to its end.") : m_endError;
        return none;
    }
    ReadAheadBlock block;
    if (!m_free.empty()) {
        block = std::move(m_free.back());
        m_free.pop_back();
    }
    try {
        produce(block);
    } catch (...) {
        block.Failure = std::current_exception();
    }
    block.Sequence = m_nextSequence++;
    ++m_nextTake;
    if (!block.Error.isEmpty())
        m_endError = block.Error;
    if (block.Last || !block.Error.isEmpty() || block.Failure) {
        m_ended = true;
        m_free.clear();
    }
    // Threads only says here whether preparation is wanted; none was started.
    if (m_preparation.Threads > 0)
        prepare(block);
    return block;
}

qint64 FileReadAhead::readSome(char *into, qint64 want, ReadAheadBlock &block)
{
    qint64 got = 0;
    while (got < want) {
        // pread takes its offset as an argument and leaves the descriptor's own position alone. It
        // may return less than asked, hence the loop.
        const ssize_t n = ::pread(m_fd, into + got, size_t(want - got), off_t(m_offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            block.Error = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    // A file cut short first gives a short block and fails at the next read. Asking for 0 bytes is
    // no failure, so an empty stretch yields one empty last block.
    if (got == 0 && want > 0) {
        block.Error = QStringLiteral("The file became shorter while it was being read.");
        return -1;
    }
    m_offset += got;
    m_remaining -= got;
    block.FileBytes = got;
    return got;
}

void FileReadAhead::produce(ReadAheadBlock &block)
{
    // A reused block still carries the results of its previous use; its vectors keep their size
    // and are only ever enlarged.
    block.Chars = 0;
    block.FileBytes = 0;
    block.Last = false;
    block.Error.clear();
    const size_t size = size_t(Headroom + m_blockChars) + 4;
    switch (m_text) {
    case Text::Bytes: {
        if (block.Bytes.size() < size)
            block.Bytes.resize(size);
        const qint64 n =
            readSome(block.Bytes.data() + Headroom, std::min<qint64>(m_blockChars, m_remaining), block);
        if (n < 0)
            return;
        block.Chars = qsizetype(n);
        break;
    }
    case Text::Utf8: {
        if (block.Units.size() < size)
            block.Units.resize(size);
        const qint64 n = readSome(m_raw.data(), std::min<qint64>(m_blockChars, m_remaining), block);
        if (n < 0)
            return;
        QChar *out = reinterpret_cast<QChar *>(block.Units.data() + Headroom);
        // The decoder keeps an unfinished sequence between calls: when a three-byte character is
        // split over two blocks, it appears in the second. Blocks must therefore be decoded in
        // file order by this one decoder.
        QChar *end = m_decoder->appendToBuffer(out, QByteArrayView(m_raw.data(), qsizetype(n)));
        if (m_decoder->hasError()) {
            block.Error = QStringLiteral("The file is no longer valid UTF-8 text.");
            return;
        }
        block.Chars = end - out;
        break;
    }
    case Text::Utf16LE:
    case Text::Utf16BE: {
        if (block.Units.size() < size)
            block.Units.resize(size);
        char *raw = reinterpret_cast<char *>(block.Units.data() + Headroom);
        qsizetype have = 0;
        // The held byte goes in front and counts towards the block: with 4 characters a block, 7
        // new bytes are read instead of 8.
        if (m_oddByte >= 0) {
            raw[have++] = char(m_oddByte);
            m_oddByte = -1;
        }
        const qint64 n = readSome(raw + have, std::min<qint64>(m_blockChars * 2 - have, m_remaining), block);
        if (n < 0)
            return;
        have += qsizetype(n);
        // Of 5 bytes, 4 make two characters and the fifth waits for the next block. This comes
        // before the swap, which needs whole pairs.
        if (have % 2) {
            m_oddByte = static_cast<unsigned char>(raw[have - 1]);
            --have;
        }
        if (m_text == Text::Utf16BE)
            SwapUtf16Bytes(raw, have / 2);
        block.Chars = have / 2;
        break;
    }
    }
    // Known from the remaining length, so no empty block follows: 8 bytes in blocks of 4 give two
    // blocks, the second marked last.
    block.Last = m_remaining <= 0;
}
