#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Where an import run takes its chunks from: the wizard's file reader filling its chunk buffer, or
// a stand-in in tests. Used by the coordinator thread only.
class ImportChunkSource
{
public:
    struct Chunk
    {
        enum class Kind
        {
            Records, // a chunk (possibly of no records) was appended
            End,     // nothing more to read
            Error    // the file could not be read; error says why
        };
        Kind kind = Kind::End;
        qint32 records = 0;
        QString error;
    };

    virtual ~ImportChunkSource() = default;
    // Appends the next chunk's bytes to data: whole records, up to the first record end at which
    // the chunk holds byteLimit bytes or more, or the rest of the file.
    virtual Chunk readChunk(qint32 byteLimit, QByteArray &data) = 0;
    // The reading is over (at the end, after a failure or an abort).
    virtual void endRead() = 0;
    // The whole file and what has been read of it, in the same unit; the total is 0 when unknown.
    virtual qint32 estimatedTotal() const = 0;
    virtual qint32 readProgress() const = 0;
};

// What the wizard hands the run: the destination and, for each imported column in order, the ID of
// the list field (or the number of the lookup column) it goes to.
struct TListInfo
{
    quint8 TargetKind = 0;               // 0..9; 2 and 3 are lookup tables
    qint32 ID = 0;                       // the list, or the lookup table
    bool Unicode = false;                // the chunks are UTF-16 (the reader's IsUnicode)
    ImportChunkSource *Source = nullptr; // not owned; outlives the run
    QList<qint32> FieldOrder;
};

struct TUploadImportStatus
{
    qint32 Chunks = 0;
    qint32 Records = 0;
    qint32 Updated = 0;
    qint32 Created = 0;
    qint32 Added = 0;
    qint32 Ignored = 0;
    QDateTime StartTime;
    QDateTime LastTime;
    double PrevPercent = 0;
    double Percent = 0;
    double RowsPerSecond = 0;
    double InsertedPerSecond = 0;
    double UploadRate = 0; // kilobytes per second
    std::shared_ptr<QVWebServices::QVImportStatus> LastResult;
    qint32 LastChunkRecords = 0;
    qint32 CurrentChunkRecords = 0; // 0 once the run has ended: nothing is in flight then
    qint32 LastChunkBytes = 0;
    quint32 ImportTicks = 0;
    quint32 UploadTicks = 0;
    quint32 TicksSinceLast = 0;
};

class TUploadImport;

// The upload worker of a run: on a thread of its own, with a list-manager proxy of its own, it sends
// each chunk the coordinator hands it (UploadData), then waits for the next.
class TUploadThread
{
public:
    explicit TUploadThread(TUploadImport &owner);
    ~TUploadThread();
    void Start();
    void WaitFor();

private:
    void Execute();

    TUploadImport &Owner;
    std::thread m_thread;
};

// The import worker of a run: on a thread of its own, with a proxy of its own, it has the server import
// the chunk last uploaded (InsertListData or InsertTableData), after InitializeListImport for a list
// and before its FinalizeListImport.
class TImportThread
{
public:
    explicit TImportThread(TUploadImport &owner);
    ~TImportThread();
    void Start();
    void WaitFor();

private:
    void Execute();

    TUploadImport &Owner;
    std::thread m_thread;
};

// An import run: the coordinator reads chunks and hands them to two workers, one that uploads a chunk
// and one that has the server import it, so that the server imports chunk n while chunk n+1 is read
// and uploaded. Each worker has a list-manager proxy of its own.
//
// Order of calls, for a list: InitializeListImport; then per chunk UploadData and InsertListData;
// then FinalizeListImport (not after a server failure). A chunk's upload starts only once the
// import request of the chunk before has gone out (the first one once the import is initialized),
// because the server imports what was uploaded last. A lookup table has only the per-chunk calls,
// with InsertTableData.
//
// Any failure (a server fault, a transport error or time-out, a read error) ends the run with
// Failed and Aborted set and an ErrorMessage that names the chunk; the counts are those of the
// chunks whose import the server answered, and no chunk is imported after the failure was seen.
// A user's abort lets the calls in flight complete and still finalizes a list import.
//
// Made and used on the GUI thread; OnStatus and OnTerminate run there. OnStatus is called after
// each imported chunk and the coordinator waits for it, so the GUI thread must keep serving
// events while it waits for the run (WaitFor does).
class TUploadImport : public QObject
{
    Q_OBJECT

public:
    TUploadImport(const QString &BasePath, const TListInfo &Info, const QString &Token,
                  QObject *parent = nullptr);
    ~TUploadImport() override; // aborts a run still going and waits for it

    qint32 ChunkSize = 1000000;
    std::function<void(const TUploadImportStatus &)> OnStatus;
    std::function<void()> OnTerminate; // the run has ended
    bool Done = false;                 // set by the wizard once it has shown the end

    // How long a server call may connect, send or receive nothing before it counts as failed: a
    // server that has said nothing for this long about one chunk is not coming back, and a run
    // left to end on its own (Detach) must end. 0 keeps the proxies' own two-hour time-outs.
    static constexpr int DefaultCallStallTimeoutMs = 300000;
    int CallStallTimeoutMs = DefaultCallStallTimeoutMs; // set before Start

    void Start();
    // The user's abort: no further chunk is read, uploaded or imported; returns at once.
    void Abort();
    // Waits for the end of the run, serving the GUI thread's events meanwhile.
    void WaitFor();
    bool Finished() const;
    // The chunk whose import call is out and unanswered (whether the server imported it is not known
    // until the answer comes); 0 when none.
    int ChunkBeingImported() const;

    // Hands a run over to end by itself: it calls back nothing more, keeps what its source reads from
    // alive (released last to first) and deletes itself once its calls have returned. A run that
    // has ended is deleted at once.
    static void Detach(std::unique_ptr<TUploadImport> run, std::vector<std::shared_ptr<void>> keepAlive = {});
    // Runs handed over that have not ended yet.
    static int DetachedRuns();
    // Waits on the GUI thread, under a closeable busy window, until the runs handed over have ended;
    // closing the busy window stops waiting. Each call of a run is bounded by its stall time-out, so
    // the wait is too. The console's end waits so (registered at the first hand-over).
    static void WaitForDetachedRuns();

    bool Failed() const;
    bool Aborted() const;
    QString ErrorMessage() const;
    // A copy of the counters, safe to read at any time.
    TUploadImportStatus Status() const;
    // Whether each worker is waiting for work (not in a server call).
    bool UploadParked() const;
    bool ImportParked() const;

private:
    friend class TUploadThread;
    friend class TImportThread;

    struct ChunkInfo
    {
        qint32 records = 0;
        qint32 bytes = 0;
        qint32 progress = 0; // the reader's progress once the chunk was read
        quint32 uploadTicks = 0;
    };

    void execute();
    void fail(const QString &message, bool byServer);
    void reportStatus(int chunk, const std::shared_ptr<QVWebServices::QVImportStatus> &result,
                      quint32 importTicks);
    std::shared_ptr<QVWebServices::QVListManagerSoap> newProxy(std::function<void()> onRequestSent);

    const QString m_basePath;
    const QString m_token;
    const TListInfo m_info;
    const bool m_isLookup;
    bool m_reportsStatus = false;           // OnStatus was set at Start
    std::atomic<bool> m_destroying = false; // the GUI side calls nothing more
    bool m_detached = false;                // GUI thread only: deletes itself at its end
    std::vector<std::shared_ptr<void>> m_keepAlive;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Everything below is guarded by m_mutex.
    TUploadImportStatus m_status;
    QString m_errorMessage;
    bool m_failed = false;
    bool m_serverFailed = false; // a server call failed: nothing more is sent, nor finalized
    bool m_userAborted = false;  // nothing more is sent; the import is finalized
    bool m_aborted = false;      // any of the above, or a read error
    bool m_finished = false;
    bool m_stopWorkers = false;
    QList<ChunkInfo> m_chunks; // by chunk number - 1
    // Upload worker: the chunk handed to it (0 none), its data, the chunks it has uploaded.
    int m_uploadJob = 0;
    QByteArray m_uploadData;
    int m_uploaded = 0;
    bool m_uploadBusy = false;
    // Import worker: whether the import is initialized, the chunk handed to it, the chunks whose
    // request has gone out and whose answer came, and the answers not yet reported.
    bool m_initialized = false;
    int m_importJob = 0;
    int m_importSent = 0;
    int m_imported = 0;
    bool m_importBusy = false;
    struct Answer
    {
        int chunk = 0;
        std::shared_ptr<QVWebServices::QVImportStatus> result;
        quint32 ticks = 0;
    };
    QList<Answer> m_answers;
    quint32 m_lastStatusTicks = 0;

    TUploadThread UploadThread;
    TImportThread ImportThread;
    std::thread m_coordinator;
};
