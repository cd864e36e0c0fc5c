#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::soap {
class CurlTransport;
}

// The header line of a downloaded CSV file: the captions joined by ",", each quoted as RFC 4180 says
// when it holds a comma, a double quote, a CR or an LF, optionally after "recipientid,", ended by CR LF
// as the server's records are. UTF-8, every character kept.
QByteArray csvHeaderLine(const QStringList &captions, bool includeRecipientId);

// The line end the text's first line uses ("\r\n" or "\n"); the fallback when it holds no line feed.
QByteArray csvLineEnd(const QByteArray &text, const QByteArray &fallback);

// "%.2d:%.2d:%.2d" of hours (not limited to 24), minutes and seconds.
QString FormatSeconds(qint64 seconds);

// The estimate of the time left: the time per record so far times the records, less what has gone;
// rounded to whole seconds, never below 0. -1 while nothing is known yet.
qint64 remainingSeconds(qint64 elapsedMs, qint64 spanToLastPageMs, int downloaded, int recordCount);

struct DownloadHub;

// One page fetcher: its own transport and list-manager proxy; fetches the page it is given, keeps it
// until the coordinator has taken it, and waits for the next.
class TDownloadThread
{
public:
    TDownloadThread(DownloadHub &hub, const QString &token, const QString &basePath,
                    const QVWebServices::ArrayOfInt &fieldIds, bool includeRecipientId, int queryKind);
    ~TDownloadThread();

    TDownloadThread(const TDownloadThread &) = delete;
    TDownloadThread &operator=(const TDownloadThread &) = delete;

    // Under the hub's lock: the state of the last request.
    enum class State
    {
        Idle,
        Requesting,
        PageReady,
        Failed
    };
    State state = State::Idle;
    qint32 StartIndex = 1;
    QByteArray PageText;
    qint32 PageRecordCount = 0;
    std::exception_ptr FatalError;
    // Cleared as the response begins to arrive.
    std::atomic<bool> Waiting{false};

    // Under the hub's lock: sends the request for the page from startIndex.
    void requestPage(qint32 startIndex);
    // Ends the request in flight at once and the thread after it.
    void terminate();
    void join();

private:
    void run();

    DownloadHub &m_hub;
    QString m_token;
    QVWebServices::ArrayOfInt m_fieldIds;
    bool m_includeRecipientId = false;
    int m_queryKind = 0;
    std::shared_ptr<qv::soap::CurlTransport> m_transport;
    std::shared_ptr<QVWebServices::QVListManagerSoap> m_proxy;
    bool m_stop = false;
    std::thread m_thread;
};

struct DownloadHub
{
    std::mutex mutex;
    std::condition_variable changed;
};

// Drives the two fetchers: both keep a page request outstanding while pages remain, so the server's
// time for one page overlaps the other's, and each fetcher asks for its next page as soon as its page
// is written. Pages go to the file strictly in order, and at most two pages are held at any time.
class TDownloadOptimizer
{
public:
    static constexpr int PageSize = 3000;

    // Creates (or overwrites) the file and writes the header; throws std::runtime_error when the
    // file cannot be written. Nothing is requested until Start. The header's line end becomes the one
    // the records use, so that the whole file has one line end; without records it stays as given.
    TDownloadOptimizer(const QString &token, const QString &basePath,
                       const QVWebServices::ArrayOfInt &fieldIds, const QString &fileName,
                       const QByteArray &header, int recordCount, bool includeRecipientId, int queryKind);
    ~TDownloadOptimizer();

    TDownloadOptimizer(const TDownloadOptimizer &) = delete;
    TDownloadOptimizer &operator=(const TDownloadOptimizer &) = delete;

    void Start();
    // Cancel: the transfers in flight are aborted, not waited for.
    void Terminate();
    // Waits until the optimizer's thread has ended.
    void WaitFor();

    // Called on the optimizer's thread once it has closed the file and ended both fetchers.
    std::function<void()> OnTerminate;

    std::atomic<int> Downloaded{0};
    const int RecordCount;
    std::atomic<bool> Cancelled{false};
    // Milliseconds since the epoch; LastPageTime 0 before the first page.
    std::atomic<qint64> StartTime{0};
    std::atomic<qint64> LastPageTime{0};
    // Set before OnTerminate runs.
    std::exception_ptr Error;
    QString ErrorMessage() const;

    // For tests and measurements: the start index of each page written, in order, and the most
    // pages held in memory at once.
    QList<qint32> writtenStarts() const;
    int peakPagesHeld() const { return m_peakHeld; }

private:
    void run();

    DownloadHub m_hub;
    bool writeOut(const QByteArray &bytes);

    QFile m_file;
    // The header's line end, written before the first page in that page's form.
    QByteArray m_headerLineEnd;
    std::unique_ptr<TDownloadThread> m_threads[2];
    std::atomic<bool> m_terminated{false};
    QList<qint32> m_writtenStarts;
    int m_peakHeld = 0;
    std::thread m_thread;
};
