#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Embedding the console into a host application's window and the window messages of the console.
//
// The host window ("axwnd:") is an X11 window id: the main window becomes a borderless child of it
// (QWindow::fromWinId). Without X11 (another display server, offscreen) nothing is embedded and the
// console runs as an ordinary window.
//
// Messages travel through the per-user local sockets of ConsoleWindowEndpoint, accepted only from
// processes of the same user: consoles find each other's main windows by the class "TfrmMain"; a
// host that wants the console's messages listens on an endpoint whose handle is its window id (the
// socket "qvwnd-<window id>-<class>" in the user's runtime folder), receives message 1024 with the
// console's own handle once the console has embedded itself, and posts 1924 to 1927 to that handle.
namespace HostLink {

inline constexpr quint32 MsgEmbedded = 1024;       // console to host: first the console's handle
inline constexpr quint32 MsgSAMPage1 = 1924;       // host: open the send-message module anew
inline constexpr quint32 MsgSAMSetCreative = 1925; // host: first category, second creative
inline constexpr quint32 MsgSAMPage2 = 1926;       // host: the send wizard's second page
inline constexpr quint32 MsgSAMSetList = 1927;     // host: second the list to add
inline constexpr quint32 MsgOtherInstance = 2024;  // console to console: first 0 started, 1 closing
inline constexpr quint32 MsgClose = 0x0010;        // console to console: close (a self-update's request)

// Whether the console talks to an X11 display.
bool x11Available();

// Whether the window still exists; nullopt when that cannot be told (no X11). Tests replace the
// probe.
std::optional<bool> windowExists(quint64 window);
using WindowProbe = std::function<std::optional<bool>(quint64 window)>;
void setWindowProbe(WindowProbe probe);

// The top-level ancestor of the window (the window itself when it has no parent below the root or
// when that cannot be told).
quint64 topLevelAncestor(quint64 window);

// The size of the window's client area; nullopt when unknown.
std::optional<QSize> clientSize(quint64 window);

// Makes the window a borderless child of the host window, filling the host's client area. False
// (and nothing changed) when the host cannot be reached.
bool embedIntoHost(QWidget *window, quint64 hostWindow);
// Takes the window out of its host again before it is destroyed.
void releaseHost(QWidget *window);

} // namespace HostLink
