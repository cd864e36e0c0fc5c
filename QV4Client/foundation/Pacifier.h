#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

// Handler called when the user closes a cancellable busy window.
using TCancelHandler = std::function<void()>;

// Filled by the shell at start-up: in host-application mode busy windows are centred on the screen
// and disable nothing.
void setPacifierHostAppMode(bool on);
bool pacifierHostAppMode();

// Filled once the skin information is known; an invalid colour leaves the bar in the style's colour.
void setPacifierBarColor(const QColor &color);
QColor pacifierBarColor();

// The "Please Wait" busy window. It is an ordinary window of the GUI thread: it paints and animates
// while the GUI thread waits for a worker in a local event loop (see ThreadRunner.h). It comes up in
// the constructor and goes away in the destructor, which also gives the owner back its input.
class TPacifier
{
public:
    TPacifier(QWidget *owner, bool autoProgress, const QString &text, bool modal,
              TCancelHandler onCancel = {});
    ~TPacifier();

    TPacifier(const TPacifier &) = delete;
    TPacifier &operator=(const TPacifier &) = delete;

    // These may be called from any thread; off the GUI thread the change reaches the window queued.
    void SetPosition(int value);
    void SetMax(int value);
    void SetText(const QString &text);

    void DisableOwner();
    void EnableOwner();

    bool Cancelled() const { return m_cancelled; }
    bool Modal() const { return m_modal; }
    bool AutoProgress() const { return m_autoProgress; }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    QString Text() const { return m_text; }
    int Left() const { return m_left; }
    int Top() const { return m_top; }

    // The window and its two children; null when the busy window could not be made on this thread.
    QWidget *Window() const { return m_window.get(); }
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QLabel *StatusLine() const { return m_statusLine; }
    QWidget *OwnerWindow() const { return m_ownerWindow; }

    // While a modal or cancellable busy window is up, the GUI thread's waits drop user input, as a
    // disabled owner would, instead of holding it back for later; only the windows of cancellable busy
    // windows still take input, so that they can be closed.
    static bool holdsInputDuringWait();
    static bool acceptsInputDuringWait(const QObject *receiver);

private:
    friend class PacifierWindow;
    void closeRequested();
    void advance();

    std::unique_ptr<QWidget> m_window;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLine = nullptr;
    QTimer *m_timer = nullptr;
    QPointer<QWidget> m_ownerWindow;
    QPointer<QWidget> m_ownerFocus;
    TCancelHandler m_onCancel;
    QString m_text;
    std::atomic<int> m_max{100};
    std::atomic<int> m_position{0};
    std::atomic<bool> m_autoProgress{false};
    std::atomic<bool> m_cancelled{false};
    bool m_modal = false;
    bool m_ownerWasEnabled = true;
    int m_left = 0;
    int m_top = 0;
};

// The session's progress object: one busy window at a time, with two small adapters named like the
// label and bar of a progress form. It outlives its busy windows: Hide ends one, Show starts the next.
class TfrmProgress
{
public:
    class _lblStatus
    {
    public:
        void SetCaption(const QString &caption);

    private:
        friend class TfrmProgress;
        explicit _lblStatus(TfrmProgress *holder) : m_holder(holder) {}
        TfrmProgress *m_holder;
    };

    class _pbar
    {
    public:
        void SetMax(int value);
        int Position() const;
        void SetPosition(int value);
        int Min = 0; // set by callers, read by nobody

    private:
        friend class TfrmProgress;
        explicit _pbar(TfrmProgress *holder) : m_holder(holder) {}
        TfrmProgress *m_holder;
    };

    explicit TfrmProgress(QWidget *owner);
    ~TfrmProgress();

    TfrmProgress(const TfrmProgress &) = delete;
    TfrmProgress &operator=(const TfrmProgress &) = delete;

    void Show();
    void Hide();
    void Release();

    TPacifier *Pacifier() const { return m_pacifier.get(); }
    QWidget *Owner() const { return m_owner; }

    _lblStatus lblStatus;
    _pbar pbar;

private:
    QPointer<QWidget> m_owner;
    std::unique_ptr<TPacifier> m_pacifier;
};

// The session-wide progress object; its holder clears it after freeing the object.
extern std::unique_ptr<TfrmProgress> frmProgress;
