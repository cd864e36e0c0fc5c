/*
 * Shows a small "Please Wait" window with a progress bar and a status text while longer work runs.
 * The TPacifier constructor builds and shows the window, setters feed it, and the destructor
 * restores the owner and takes it down. Position, maximum and the auto-progress flag are atomics,
 * so a worker may change them at once while the widget update is queued to the GUI thread. Live
 * windows stand in one list, from which the static input queries decide what a waiting GUI thread
 * lets through. TfrmProgress makes and destroys such windows on demand and forwards captions and
 * positions to the current one.
 */
#include "foundation/Pacifier.h"

#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int windowWidth = 300;
constexpr int windowHeight = 80;
constexpr int autoProgressIntervalMs = 800;
const QColor background(240, 242, 244);

// Read when a busy window is constructed, so a change leaves a window that is already up as it is.
bool g_hostAppMode = false;
QColor g_barColor;

// Live busy windows, touched on the GUI thread only.
QList<TPacifier *> &livePacifiers()
{
    static QList<TPacifier *> list;
    return list;
}

} // namespace

void setPacifierHostAppMode(bool on)
{
    g_hostAppMode = on;
}

bool pacifierHostAppMode()
{
    return g_hostAppMode;
}

void setPacifierBarColor(const QColor &color)
{
    g_barColor = color;
}

QColor pacifierBarColor()
{
    return g_barColor;
}

// The busy window itself; a close request goes to its TPacifier, which decides whether it is a cancel.
class PacifierWindow : public QWidget
{
public:
    PacifierWindow(TPacifier *pacifier, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_pacifier(pacifier)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The window stays until its TPacifier is destroyed, whatever the handler does.
        event->ignore();
        m_pacifier->closeRequested();
    }

private:
    // Not owned: the TPacifier owns this window and so outlives it.
    TPacifier *m_pacifier;
};

TPacifier::TPacifier(QWidget *owner, bool autoProgress, const QString &text, bool modal,
                     TCancelHandler onCancel)
    : m_onCancel(std::move(onCancel)), m_text(TranslateText(text)), m_autoProgress(autoProgress)
{
    // Widgets exist on the GUI thread only; elsewhere the object keeps its state and shows nothing.
    if (!isGuiThread())
        return;

    QWidget *ownerWindow = owner ? owner->window() : nullptr;
    // In host-application mode m_ownerWindow stays null even when an owner is given, which turns
    // the owner handling in DisableOwner and EnableOwner into no-ops. A 1920x1080 screen gives
    // left (1920-300)/2 = 810 and top (1080-80)/2 = 500.
    if (g_hostAppMode || !ownerWindow) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, windowWidth, windowHeight);
        m_left = std::max(0, (area.width() - windowWidth) / 2);
        m_top = std::max(0, (area.height() - windowHeight) / 2);
    } else {
        m_ownerWindow = ownerWindow;
        const QRect area = ownerWindow->frameGeometry();
        // An owner frame at (100, 50) of 800x600 gives left 100+250 = 350 and top 50+260 = 310.
        m_left = area.left() + (area.width() - windowWidth) / 2;
        m_top = area.top() + (area.height() - windowHeight) / 2;
    }

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // CustomizeWindowHint drops the default title bar buttons, so the close button exists only
    // when there is a handler to receive the cancel.
    if (m_onCancel)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    m_window = std::make_unique<PacifierWindow>(this, flags);
    m_window->setObjectName(m_onCancel ? QStringLiteral("PacifierCloseable") : QStringLiteral("Pacifier"));
    m_window->setWindowTitle(TranslateText(QStringLiteral("Please Wait")) + QLatin1Char(':'));
    m_window->setFixedSize(windowWidth, windowHeight);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, background);
    m_window->setPalette(palette);

    m_progressBar = new QProgressBar(m_window.get());
    m_progressBar->setGeometry(12, 8, 270, 19);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, m_max);
    m_progressBar->setValue(0);
    QPalette barPalette = m_progressBar->palette();
    barPalette.setColor(QPalette::Base, background);
    if (g_barColor.isValid())
        barPalette.setColor(QPalette::Highlight, g_barColor);
    m_progressBar->setPalette(barPalette);

    m_statusLine = new QLabel(m_window.get());
    m_statusLine->setGeometry(12, 29, 282, 19);
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(false);
    m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    m_statusLine->setFont(font);
    m_statusLine->setText(m_text);

    // Created even without auto-progress, because SetMax and the destructor stop it without a null
    // check. Bar, label and timer are children of the window and die with it.
    m_timer = new QTimer(m_window.get());
    m_timer->setInterval(autoProgressIntervalMs);
    QObject::connect(m_timer, &QTimer::timeout, m_window.get(), [this] { advance(); });
    if (m_autoProgress)
        m_timer->start();

    m_window->move(m_left, m_top);
    if (m_ownerWindow) {
        // Forces the native window into being, since windowHandle() would otherwise still be null
        // here. The transient parent ties the window to the owner without making it a child, which
        // would be disabled along with the owner.
        m_window->winId();
        if (QWindow *handle = m_window->windowHandle(); handle && m_ownerWindow->windowHandle())
            handle->setTransientParent(m_ownerWindow->windowHandle());
    }
    // Registered before events are processed below, so that the input queries already know this
    // window.
    livePacifiers().append(this);
    m_window->show();
    if (modal)
        DisableOwner();
    // Let the window come up before the caller starts its work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Undoes the constructor, or does nothing if no window was made. After a cancel m_modal is already
// false, so the owner is not activated a second time. The list entry must go before the object
// does, because the input queries dereference the entries.
TPacifier::~TPacifier()
{
    if (!m_window)
        return;
    // The bar shows full for the last moment.
    SetPosition(m_max);
    if (m_modal)
        EnableOwner();
    m_timer->stop();
    livePacifiers().removeAll(this);
    m_window->hide();
}

// A value above the maximum wraps to 0: with a maximum of 100, 100 shows a full bar and 101 an
// empty one. A negative value is stored as it is, but the bar shows its minimum. The queued call
// has the bar as its context, so it is dropped if the bar is gone by then.
void TPacifier::SetPosition(int value)
{
    const int max = m_max;
    const int position = value > max ? 0 : value;
    m_position = position;
    if (!m_progressBar)
        return;
    QProgressBar *bar = m_progressBar;
    auto show = [bar, position] { bar->setValue(std::clamp(position, bar->minimum(), bar->maximum())); };
    if (isGuiThread())
        show();
    else
        QMetaObject::invokeMethod(bar, show, Qt::QueuedConnection);
}

// Ends auto-progress for good; nothing turns it on again for this window. The stored position is
// kept: at position 80 a new maximum of 50 shows a full bar, while Position() still returns 80.
void TPacifier::SetMax(int value)
{
    m_autoProgress = false;
    m_max = value;
    if (!m_progressBar)
        return;
    QProgressBar *bar = m_progressBar;
    QTimer *timer = m_timer;
    const int position = m_position;
    auto apply = [bar, timer, value, position] {
        timer->stop();
        // The range goes first, because the clamp below reads it and QProgressBar ignores values
        // outside it. A maximum of 0 or less gives the range 0 to 0, which Qt shows as a busy
        // indicator.
        bar->setRange(0, std::max(0, value));
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    };
    if (isGuiThread())
        apply();
    else
        QMetaObject::invokeMethod(bar, apply, Qt::QueuedConnection);
}

// Takes the text as it is, whereas the constructor translates its own. m_text has no lock and is
// written on the GUI thread, so after a call from a worker Text() returns the old text until the
// queued update has run.
void TPacifier::SetText(const QString &text)
{
    if (!m_statusLine) {
        if (isGuiThread())
            m_text = text;
        return;
    }
    auto apply = [this, text] {
        m_text = text;
        m_statusLine->setText(text);
    };
    if (isGuiThread())
        apply();
    else
        QMetaObject::invokeMethod(m_statusLine, apply, Qt::QueuedConnection);
}

void TPacifier::DisableOwner()
{
    // Set even without an owner window, since holdsInputDuringWait goes by this flag.
    m_modal = true;
    if (!m_ownerWindow)
        return;
    // State and focus must be read before the owner is disabled, which takes the focus away. There
    // is one slot for them, so calls must not be nested.
    m_ownerWasEnabled = m_ownerWindow->isEnabled();
    m_ownerFocus = m_ownerWindow->focusWidget();
    if (m_window)
        m_window->activateWindow();
    m_ownerWindow->setEnabled(false);
}

void TPacifier::EnableOwner()
{
    m_modal = false;
    if (!m_ownerWindow)
        return;
    // An owner that was already disabled before the wait stays so.
    if (m_ownerWasEnabled)
        m_ownerWindow->setEnabled(true);
    m_ownerWindow->activateWindow();
    // Disabling the window took the focus away; give it back where it was.
    if (m_ownerFocus && m_ownerWindow->isEnabled())
        m_ownerFocus->setFocus();
}

void TPacifier::closeRequested()
{
    // Without a handler a close request is no cancel, and the window simply stays up.
    if (!m_onCancel)
        return;
    m_cancelled = true;
    EnableOwner();
    if (m_ownerWindow) {
        // Unlike EnableOwner, a cancel enables the owner even if it was disabled before the wait.
        m_ownerWindow->setEnabled(true);
        m_ownerWindow->activateWindow();
    }
    m_onCancel();
}

void TPacifier::advance()
{
    // SetMax on a worker clears the flag at once but stops the timer through a queued call; ticks
    // arriving in between must not move the position.
    if (!m_autoProgress)
        return;
    // Two units per 800 ms tick fill the default range of 100 in 50 ticks, or 40 seconds; the next
    // tick would give 102 and starts again at 0.
    int position = m_position + 2;
    if (position > m_max)
        position = 0;
    m_position = position;
    m_progressBar->setValue(std::clamp(position, m_progressBar->minimum(), m_progressBar->maximum()));
}

bool TPacifier::holdsInputDuringWait()
{
    const QList<TPacifier *> &list = livePacifiers();
    return std::any_of(list.begin(), list.end(),
                       [](const TPacifier *p) { return p->m_modal || p->m_onCancel; });
}

bool TPacifier::acceptsInputDuringWait(const QObject *receiver)
{
    for (const TPacifier *p : livePacifiers()) {
        const QWidget *window = p->m_window.get();
        if (!p->m_onCancel || !window)
            continue;
        // Input can be addressed to the native QWindow before it reaches a widget, so both forms
        // of the window count, as do the widgets inside it.
        if (receiver == window || receiver == window->windowHandle())
            return true;
        if (receiver && receiver->isWidgetType() &&
            static_cast<const QWidget *>(receiver)->window() == window)
            return true;
    }
    return false;
}

// --- TfrmProgress

std::unique_ptr<TfrmProgress> frmProgress;

namespace {
const char requestingData[] = "Requesting Data...";
}

TfrmProgress::TfrmProgress(QWidget *owner) : lblStatus(this), pbar(this), m_owner(owner)
{
    // Runs in the body because Show needs m_owner, which is initialized by then.
    Show();
}

TfrmProgress::~TfrmProgress() = default;

void TfrmProgress::Show()
{
    // Does nothing while a window is up. A new one starts afresh in auto-progress with position 0
    // and maximum 100.
    if (!m_pacifier)
        m_pacifier = std::make_unique<TPacifier>(m_owner, true, QString::fromLatin1(requestingData), true);
}

void TfrmProgress::Hide()
{
    // Destroying the TPacifier is what gives the owner back its input.
    m_pacifier.reset();
}

void TfrmProgress::Release()
{
    m_pacifier.reset();
}

void TfrmProgress::_lblStatus::SetCaption(const QString &caption)
{
    // A caption set while no window is up is dropped, not kept for the next Show.
    if (TPacifier *p = m_holder->Pacifier())
        p->SetText(caption);
}

void TfrmProgress::_pbar::SetMax(int value)
{
    if (TPacifier *p = m_holder->Pacifier())
        p->SetMax(value);
}

int TfrmProgress::_pbar::Position() const
{
    const TPacifier *p = m_holder->Pacifier();
    return p ? p->Position() : 0;
}

void TfrmProgress::_pbar::SetPosition(int value)
{
    if (TPacifier *p = m_holder->Pacifier())
        p->SetPosition(value);
}
