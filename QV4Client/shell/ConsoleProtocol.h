#pragma once

#include "shell/ShellWindows.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The web module page cannot call the console, so it logs console messages carrying markers that the
// console reads. This is the pure side of that protocol: reading one message into what it asks for,
// the checks that keep a page from asking for anything unsafe, and the dispatch to a host, so that all
// of it runs without a browser.

namespace ConsoleMarkers {
inline constexpr QLatin1StringView Status{"%CBDUMPMESSAGESTATUS:"};
inline constexpr QLatin1StringView OpenUrl{"%CBDUMPMESSAGESTATUS:OPENURL:"};
inline constexpr QLatin1StringView DownloadFile{"%DOWNLOADFILEREQUEST:"};
inline constexpr QLatin1StringView StartDump{"%STARTDUMPALLCONSOLEMESSAGES%"};
inline constexpr QLatin1StringView StopDump{"%STOPDUMPALLCONSOLEMESSAGES%"};
inline constexpr QLatin1StringView ConsoleDump{"%CONSOLEDUMP%"};
inline constexpr QLatin1StringView DumpFile{"%DUMPFILE:"};
inline constexpr QLatin1StringView DumpFileEnd{":%"};
inline constexpr QLatin1StringView Clear{"%CLEAR%"};
inline constexpr QLatin1StringView DocumentId{"DOCUMENTID"};
inline constexpr QLatin1StringView IsDirty{"ISDIRTY"};
inline constexpr QLatin1StringView IsNotDirty{"ISNOTDIRTY"};
inline constexpr QLatin1StringView Closed{"CLOSED"};
} // namespace ConsoleMarkers

inline constexpr char DefaultDumpFileName[] = "consoledump.txt";

// WebModuleDirty := false and DirtyDocuments emptied (the shared state of ShellWindows.h).
void clearWebDirtyState();

// The message with the letters a to z upper-cased and nothing else changed, so positions found in it
// hold in the message too.
QString consoleUpperCase(const QString &message);

// ---- Addresses ----

// An http or https address with a host.
bool isWebAddress(const QUrl &url);
// What the console hands to the desktop: http, https (with a host) or mailto addresses only.
bool isOpenableAddress(const QUrl &url);
// Same scheme, host and port (ports defaulted by scheme); both must be web addresses.
bool isSameWebOrigin(const QUrl &a, const QUrl &b);
// A console message is obeyed only when the page shown and the script that logged it both come from
// the origin of the web module's address. Frames of other sites (videos, adverts) and pages the module
// navigated away to are ignored.
bool isConsoleMessageTrusted(const QUrl &moduleAddress, const QUrl &pageUrl, const QString &sourceId);
// The same for a module known by several addresses (its own and the one loaded in front of it): the page
// and the script must both come from the origin of one of them.
bool isConsoleMessageTrusted(const QList<QUrl> &moduleAddresses, const QUrl &pageUrl,
                             const QString &sourceId);

// The address the main window loads: url + "/?token=" + token [+ "&" + params]; when the probe of the
// module address failed, prefix (the client's MHWebUrl) is put in front.
QString webModuleAddress(const QString &moduleUrl, const QString &token, const QString &params,
                         const QString &prefix = {});
// The address the browser window loads: url + "?token=" + token [+ "&" + params].
QString webBrowserAddress(const QString &moduleUrl, const QString &token, const QString &params);

// The creative options of the command line as the page's parameters; NoCreativeID leaves one out.
inline constexpr qint32 NoCreativeID = -777;
QString creativeParams(qint32 creativeId, qint32 creativeCategoryId);

// Load failures of these addresses are left to the page (downloads, exports, files, videos). The main
// window also leaves "youtube" to the page.
bool isLoadErrorLeftToPage(const QString &failedAddress, bool mainWindow);
// The text shown over the browser when the module cannot be loaded, and its status text.
QString loadErrorMessage();
QString loadErrorStatus(const QString &moduleUrl);

// ---- Downloads ----

// The file name a download address proposes: the part after its last "=", every "%20" a space,
// reduced to one safe path component (empty when nothing usable remains).
QString downloadFileName(const QString &address);
// A relative address is taken under basePath + "creativebuilder/".
QString resolveDownloadAddress(const QString &address, const QString &basePath);

// ---- Dump file ----

// A bare file name: not empty, no "/" or "\", no "..", no leading ":", no control characters, short
// enough for any file system.
bool isBareFileName(const QString &name);
// One dump record: two lines of a blank, a rule, the date line, a rule, the message; CR LF endings.
QString consoleDumpRecord(const QString &upperMessage, const QDateTime &when);
// Appends the record to folder/fileName (emptied first when clear is set); the folder is made when
// missing. False when the name is not bare or the file cannot be written.
bool writeConsoleDump(const QString &folder, const QString &fileName, bool clear, const QString &record);

// ---- Document states ----

struct DocumentState
{
    QString id;
    QString state;
};
// The upper-cased message as a document state, or nothing when it is none.
std::optional<DocumentState> parseDocumentState(const QString &upperMessage);
// "ISDIRTY" lists a document that is not listed; anything else takes a listed one off. A message that
// is no document state changes nothing.
void applyDocumentState(QStringList &dirtyDocuments, const QString &upperMessage);

// ---- One message ----

struct ConsoleDownload
{
    QUrl address;
    QString fileName; // proposed, may be empty
};

// What one console message asks for, in the order the console acts on it.
struct ConsoleMessageAction
{
    QString upper; // the upper-cased message, with the download's resolved address noted
    std::optional<QString> statusText;
    std::optional<QUrl> openUrl;             // an openable address only
    QString refusedOpenUrl;                  // an address the page asked to open that is not one
    std::optional<ConsoleDownload> download; // a web address only
    QString refusedDownload;                 // a download address that is not one
    bool startDump = false;
    bool stopDump = false;
    bool consoleDump = false;
    bool clearDump = false;
    QString dumpFileName = QString::fromLatin1(DefaultDumpFileName); // may be unsafe: checked on use
    std::optional<DocumentState> document;
};
ConsoleMessageAction parseConsoleMessage(const QString &message, const QString &webServiceBasePath);

// What the console does for a message. The browser windows implement it; tests record it.
class ConsoleProtocolHost
{
public:
    virtual ~ConsoleProtocolHost() = default;
    // The web-module area is on screen (status texts go to the status bar only then).
    virtual bool webAreaVisible() const = 0;
    virtual void setStatusText(const QString &text) = 0; // panel 2, as given
    virtual void openExternalUrl(const QUrl &url) = 0;
    // Returns once the download is done or declined.
    virtual void downloadFile(const ConsoleDownload &download) = 0;
    virtual QString dumpFolder() const = 0;
    virtual QString webServiceBasePath() const = 0;
};

// The main window's handling of the page's console messages; the document states go to DirtyDocuments
// and WebModuleDirty.
class ConsoleProtocol
{
public:
    // dumpConsoleMessages: the flag "every message goes to the dump file" (the main window's
    // DumpConsoleMessages); null keeps one of its own.
    explicit ConsoleProtocol(ConsoleProtocolHost &host, bool *dumpConsoleMessages = nullptr);

    // Acts on one message of a trusted page.
    void handleMessage(const QString &message);

    bool dumpConsoleMessages() const { return *m_dumpConsoleMessages; }
    void setDumpConsoleMessages(bool on) { *m_dumpConsoleMessages = on; }

    // The dump file last written (empty before the first) and the names refused, for diagnosis.
    QString lastDumpFile() const { return m_lastDumpFile; }
    QStringList refusedDumpNames() const { return m_refusedDumpNames; }

private:
    ConsoleProtocolHost &m_host;
    bool m_ownDumpFlag = false;
    bool *m_dumpConsoleMessages;
    QString m_lastDumpFile;
    QStringList m_refusedDumpNames;
};

// The browser window's handling: document states only.
void handleBrowserWindowMessage(const QString &message);
