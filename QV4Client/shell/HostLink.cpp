/*
 * Asks the X server about foreign windows over Qt's own xcb connection and places the console's
 * window inside a host's. embedIntoHost checks the host, sizes the console to it, reparents it and
 * parks the Qt wrapper of the host window in g_hostWindow, where releaseHost later picks it up.
 * Without an xcb connection, sizes are unknown, an ancestor search returns the id it was given and
 * embedding is refused.
 */
#include "shell/HostLink.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <mutex>

#ifdef QV_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

std::mutex g_mutex;
HostLink::WindowProbe g_probe;
// Owns Qt's wrapper of the host window and, like g_probe, is guarded by g_mutex. It must live as
// long as the embedding, being the parent of the console's QWindow.
std::unique_ptr<QWindow> g_hostWindow;

#ifdef QV_HAVE_XCB
xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

// X11 window ids are 32-bit (29 bits used); anything larger is no window.
bool plausibleWindowId(quint64 window)
{
    return window != 0 && window <= 0xFFFFFFFFu;
}

} // namespace

namespace HostLink {

bool x11Available()
{
#ifdef QV_HAVE_XCB
    return x11Connection() != nullptr;
#else
    return false;
#endif
}

std::optional<bool> windowExists(quint64 window)
{
    WindowProbe probe;
    {
        // The probe is copied under the lock and called outside it, so a probe that itself calls
        // setWindowProbe cannot deadlock.
        std::lock_guard lock(g_mutex);
        probe = g_probe;
    }
    if (probe)
        return probe(window);
#ifdef QV_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;
    if (!plausibleWindowId(window))
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, xcb_window_t(window)), &error);
    // A window that is gone yields an error and no reply. Both blocks belong to the caller, and
    // free accepts whichever is null.
    const bool exists = reply != nullptr;
    std::free(reply);
    std::free(error);
    return exists;
#else
    return std::nullopt;
#endif
}

void setWindowProbe(WindowProbe probe)
{
    std::lock_guard lock(g_mutex);
    g_probe = std::move(probe);
}

quint64 topLevelAncestor(quint64 window)
{
#ifdef QV_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection || !plausibleWindowId(window))
        return window;
    xcb_window_t current = xcb_window_t(window);
    // The chain of parents is short; the bound only guards against a server that loops.
    for (int depth = 0; depth < 64; ++depth) {
        xcb_query_tree_reply_t *reply =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (!reply)
            break;
        const xcb_window_t parent = reply->parent;
        const xcb_window_t root = reply->root;
        std::free(reply);
        // With window 30 inside 20 inside root 10, the first pass moves current to 20; the second
        // finds parent 10 equal to the root and stops, so 20 is returned. A failed query likewise
        // ends the climb at the last window reached.
        if (parent == XCB_WINDOW_NONE || parent == root)
            break;
        current = parent;
    }
    return current;
#else
    return window;
#endif
}

std::optional<QSize> clientSize(quint64 window)
{
#ifdef QV_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection || !plausibleWindowId(window))
        return std::nullopt;
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window)), nullptr);
    if (!reply)
        return std::nullopt;
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

bool embedIntoHost(QWidget *window, quint64 hostWindow)
{
    // Comparing the optional with true refuses both a missing window and one whose existence is
    // unknown.
    if (!window || !x11Available() || windowExists(hostWindow) != true)
        return false;
    std::unique_ptr<QWindow> host(QWindow::fromWinId(WId(hostWindow)));
    if (!host)
        return false;
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // A larger minimum would keep the console from shrinking to a small host area.
    window->setMinimumSize(0, 0);
    if (const std::optional<QSize> size = clientSize(hostWindow))
        window->resize(*size);
    window->move(0, 0);
    window->winId(); // the native window must exist before it can be given a parent
    QWindow *own = window->windowHandle();
    if (!own)
        return false;
    own->setParent(host.get());
    std::lock_guard lock(g_mutex);
    g_hostWindow = std::move(host);
    return true;
}

void releaseHost(QWidget *window)
{
    std::unique_ptr<QWindow> host;
    {
        std::lock_guard lock(g_mutex);
        // Moving the wrapper out leaves the global empty, so a second call returns early. The
        // local destroys it on return, after the console's window is detached.
        host = std::move(g_hostWindow);
    }
    if (!host)
        return;
    // The foreign window would otherwise take the console's own window down with it.
    if (window && window->windowHandle() && window->windowHandle()->parent() == host.get())
        window->windowHandle()->setParent(nullptr);
}

} // namespace HostLink
