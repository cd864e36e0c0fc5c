/*
 * Reads commands and document states out of the text messages a web page writes to its console,
 * and acts on them. parseConsoleMessage only interprets: it finds markers in an upper-case copy
 * and collects the results in a ConsoleMessageAction. ConsoleProtocol::handleMessage then carries
 * these out in a fixed order through its host and writes the dump. Both message handlers finish by
 * updating the shared DirtyDocuments and WebModuleDirty. handleMessage does not look at a
 * message's origin; that is a separate call to isConsoleMessageTrusted.
 */
#include "shell/ConsoleProtocol.h"

#include "server/SafePath.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>

// The browser window writes every message here, where a developer can switch it on
// (QT_LOGGING_RULES="qv.shell.webconsole.debug=true"); it stays quiet otherwise.
Q_LOGGING_CATEGORY(lcWebConsole, "qv.shell.webconsole", QtInfoMsg)

void clearWebDirtyState()
{
    WebModuleDirty = false;
    DirtyDocuments.clear();
}

// Changes ASCII letters only and keeps the length, so that a position found in the upper-case copy
// is valid in the original message. A full Unicode conversion would turn "ß" into "SS" and shift
// everything after it.
QString consoleUpperCase(const QString &message)
{
    QString upper = message;
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
}

// ---- Addresses ----

namespace {

bool isScheme(const QUrl &url, QLatin1StringView scheme)
{
    return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

int defaultPort(const QUrl &url)
{
    // Fills in the scheme's usual port, so that an https address without a port has the same
    // origin as one that states 443.
    return url.port(isScheme(url, QLatin1StringView("https")) ? 443 : 80);
}

// The text after the marker's first occurrence in the message, cut before the next "%"; empty when no
// "%" follows.
QString markedText(const QString &message, const QString &upper, QLatin1StringView marker)
{
    // The marker is sought in the upper-case text and the value cut from the original, which keeps
    // its case. With the marker "M=", "am=One%b" is found at 1, starts at 3, ends at 6 and gives
    // "One".
    const qsizetype at = upper.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype from = at + marker.size();
    const qsizetype end = message.indexOf(u'%', from);
    return end < 0 ? QString() : message.mid(from, end - from);
}

} // namespace

bool isWebAddress(const QUrl &url)
{
    // The host is required because text such as "http:page" can carry the scheme without naming a
    // server.
    return url.isValid() &&
           (isScheme(url, QLatin1StringView("http")) || isScheme(url, QLatin1StringView("https"))) &&
           !url.host().isEmpty();
}

bool isOpenableAddress(const QUrl &url)
{
    if (isWebAddress(url))
        return true;
    // A mailto address has no host; its recipient is the path, which must not be empty.
    return url.isValid() && isScheme(url, QLatin1StringView("mailto")) && !url.path().isEmpty();
}

bool isSameWebOrigin(const QUrl &a, const QUrl &b)
{
    if (!isWebAddress(a) || !isWebAddress(b))
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

bool isConsoleMessageTrusted(const QUrl &moduleAddress, const QUrl &pageUrl, const QString &sourceId)
{
    // Both the page and the script that wrote the message must come from the module's origin: a
    // foreign script inside the module's page is refused, and so is a module script inside a
    // foreign page. An empty sourceId is no web address and fails too.
    return isSameWebOrigin(moduleAddress, pageUrl) && isSameWebOrigin(moduleAddress, QUrl(sourceId));
}

bool isConsoleMessageTrusted(const QList<QUrl> &moduleAddresses, const QUrl &pageUrl, const QString &sourceId)
{
    // Page and script have to match the same address of the list, not one each. An empty list
    // trusts nothing.
    return std::any_of(moduleAddresses.begin(), moduleAddresses.end(), [&](const QUrl &address) {
        return isConsoleMessageTrusted(address, pageUrl, sourceId);
    });
}

QString webModuleAddress(const QString &moduleUrl, const QString &token, const QString &params,
                         const QString &prefix)
{
    // Token and parameters go in as they are, without percent-encoding, so the caller passes them
    // ready for a query. "m", "t", "a=1" and the prefix "p" give "pm/?token=t&a=1".
    QString address = moduleUrl + QStringLiteral("/?token=") + token;
    if (!params.isEmpty())
        address += u'&' + params;
    return prefix + address;
}

QString webBrowserAddress(const QString &moduleUrl, const QString &token, const QString &params)
{
    // No "/" before the query here, unlike webModuleAddress: "m" and "t" give "m?token=t".
    QString address = moduleUrl + QStringLiteral("?token=") + token;
    if (!params.isEmpty())
        address += u'&' + params;
    return address;
}

QString creativeParams(qint32 creativeId, qint32 creativeCategoryId)
{
    QString params;
    if (creativeId != NoCreativeID)
        params = QStringLiteral("kvcreativeid=") + QString::number(creativeId);
    // The "&" is added only between two values: 5 and 7 give "kvcreativeid=5&kvcreativecatid=7",
    // while a category alone starts the text without one.
    if (creativeCategoryId != NoCreativeID) {
        if (!params.isEmpty())
            params += u'&';
        params += QStringLiteral("kvcreativecatid=") + QString::number(creativeCategoryId);
    }
    return params;
}

bool isLoadErrorLeftToPage(const QString &failedAddress, bool mainWindow)
{
    static const QLatin1StringView pageHandled[] = {
        QLatin1StringView("downloadcontent"), QLatin1StringView("exporttocsv"),
        QLatin1StringView("downloadfile"), QLatin1StringView("assetryvideo")};
    const QString address = failedAddress.trimmed();
    for (QLatin1StringView part : pageHandled) {
        // Case-sensitive, and a match anywhere in the address counts, its query included.
        if (address.contains(part))
            return true;
    }
    return mainWindow && address.contains(QLatin1StringView("youtube"));
}

QString loadErrorMessage()
{
    return QStringLiteral("Could not establish a connection to the selected module.\n"
                          "Please contact the System Administrator.");
}

QString loadErrorStatus(const QString &moduleUrl)
{
    return QStringLiteral("(URL LOAD ERROR:\"") + moduleUrl + QStringLiteral("\")");
}

// ---- Downloads ----

QString downloadFileName(const QString &address)
{
    // Takes the text after the last "="; without one, lastIndexOf gives -1 and the whole address
    // is used. "get?id=4&name=my%20file.pdf" gives "my file.pdf", which SafePathComponent then
    // receives. Other percent codes are left undecoded.
    QString name = address.mid(address.lastIndexOf(u'=') + 1);
    name.replace(QLatin1StringView("%20"), QLatin1StringView(" "));
    return SafePathComponent(name);
}

QString resolveDownloadAddress(const QString &address, const QString &basePath)
{
    // The upper-case copy serves only the test for a full address, which is returned unchanged.
    // Anything else is put under the base path: "b" and "x.pdf" give "b/creativebuilder/x.pdf".
    const QString upper = consoleUpperCase(address);
    if (upper.startsWith(QLatin1StringView("HTTP://")) || upper.startsWith(QLatin1StringView("HTTPS://")))
        return address;
    const QString separator = basePath.endsWith(u'/') ? QString() : QStringLiteral("/");
    return basePath + separator + QStringLiteral("creativebuilder/") + address;
}

// ---- Dump file ----

bool isBareFileName(const QString &name)
{
    // A leading ":" would make Qt take the name for one of its resources, which cannot be written.
    if (name.isEmpty() || name == u"." || name.contains(QLatin1StringView("..")) || name.startsWith(u':'))
        return false;
    for (const QChar c : name) {
        // Both kinds of slash are refused, so the name cannot lead into another folder.
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    // Counted in UTF-8 bytes, not characters: 200 letters "ä" make 400 bytes and are refused.
    return name.toUtf8().size() <= 255;
}

// Two lines holding a single blank set a record apart from the one appended before it. Date and
// time follow the system's locale, so the text is for reading and cannot be relied on for parsing.
QString consoleDumpRecord(const QString &upperMessage, const QDateTime &when)
{
    static const QString crlf = QStringLiteral("\r\n");
    const QString rule = QString(52, u'-');
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(when.time(), QLocale::LongFormat);
    return QStringLiteral(" ") + crlf + QStringLiteral(" ") + crlf + rule + crlf + QStringLiteral("Date: ") +
           date + crlf + rule + crlf + upperMessage + crlf;
}

bool writeConsoleDump(const QString &folder, const QString &fileName, bool clear, const QString &record)
{
    // The name is checked first, so that a refused one does not even create the folder.
    if (!isBareFileName(fileName) || folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    QFile file(QDir(folder).filePath(fileName));
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (clear ? QIODevice::Truncate : QIODevice::Append);
    // The page's messages carry session data: the file is the user's alone, from its creation on,
    // and a file left from before is narrowed too.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode, ownerOnly))
        return false;
    // open applies the permissions only to a file it creates, hence this second step for an
    // existing one. If it fails, no record is written.
    if (!file.setPermissions(ownerOnly))
        return false;
    const QByteArray bytes = record.toUtf8();
    // A partial write counts as a failure.
    return file.write(bytes) == bytes.size();
}

// ---- Document states ----

std::optional<DocumentState> parseDocumentState(const QString &upperMessage)
{
    using namespace ConsoleMarkers;
    // Expects upper-case text. The markers may stand anywhere in it, whereas the values below are
    // taken by position.
    if (!upperMessage.contains(DocumentId))
        return std::nullopt;
    if (!upperMessage.contains(IsDirty) && !upperMessage.contains(Closed) &&
        !upperMessage.contains(IsNotDirty))
        return std::nullopt;
    // For "A:B:C" the id is "B" and the state "C". Empty parts are skipped, so "A::B:C" reads the
    // same, and further fields are ignored. The state is returned as it stands, even if the marker
    // that let the message through stood elsewhere.
    const QStringList fields = upperMessage.split(u':', Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return std::nullopt;
    return DocumentState{fields.at(1).trimmed(), fields.at(2).trimmed()};
}

void applyDocumentState(QStringList &dirtyDocuments, const QString &upperMessage)
{
    const std::optional<DocumentState> document = parseDocumentState(upperMessage);
    // A message without a document state leaves the list as it is.
    if (!document)
        return;
    // A second "ISDIRTY" for a listed document takes it off, as any other state does.
    if (document->state == ConsoleMarkers::IsDirty && !dirtyDocuments.contains(document->id))
        dirtyDocuments.append(document->id);
    else
        dirtyDocuments.removeAll(document->id);
}

// ---- One message ----

ConsoleMessageAction parseConsoleMessage(const QString &message, const QString &webServiceBasePath)
{
    using namespace ConsoleMarkers;
    ConsoleMessageAction action;
    action.upper = consoleUpperCase(message);
    // A reference, not a copy: text appended to action.upper further down is seen by the later
    // searches.
    const QString &upper = action.upper;

    // A status without its closing "%" is still set, but empty.
    if (upper.contains(Status))
        action.statusText = markedText(message, upper, Status);

    if (upper.contains(OpenUrl)) {
        const QString address = markedText(message, upper, OpenUrl).trimmed();
        const QUrl url(address, QUrl::StrictMode);
        // Narrower than isOpenableAddress alone: the lower-case "http" at the start is required as
        // well, so a mailto address ends up in refusedOpenUrl.
        if (address.startsWith(QLatin1StringView("http")) && isOpenableAddress(url))
            action.openUrl = url;
        else
            action.refusedOpenUrl = address;
    }

    // The address runs to the end of the message and loses just its last character, so it may
    // contain "%" itself: "my%20a.pdf%" gives "my%20a.pdf", where a cut at the first "%" would
    // leave "my".
    if (const qsizetype at = upper.indexOf(DownloadFile); at >= 0) {
        QString address = message.mid(at + DownloadFile.size());
        address.chop(1);
        address = resolveDownloadAddress(address, webServiceBasePath);
        const QString fileName = downloadFileName(address);
        // Added at the end, so that positions of markers already in the message do not move. The
        // dump record shows the resolved address this way.
        action.upper += QStringLiteral(" <Added Base Path:") + address + u'>';
        // Tolerant parsing, unlike the strict one for opening, lets an address with unencoded
        // blanks through.
        const QUrl url(address, QUrl::TolerantMode);
        if (isWebAddress(url))
            action.download = ConsoleDownload{url, fileName};
        else
            action.refusedDownload = address;
    }

    action.startDump = upper.contains(StartDump);
    action.stopDump = upper.contains(StopDump);
    action.consoleDump = upper.contains(ConsoleDump);
    action.clearDump = upper.contains(Clear);
    if (const qsizetype at = upper.indexOf(DumpFile); at >= 0) {
        // The end marker is sought after the name's start, so that one earlier in the message does not
        // cut the name to nothing.
        const qsizetype from = at + DumpFile.size();
        const qsizetype end = upper.indexOf(DumpFileEnd, from);
        // The name is cut from the upper-case text, so "log.txt" names the file "LOG.TXT". Without
        // an end marker no name is set.
        if (end >= 0)
            action.dumpFileName = upper.mid(from, end - from);
    }

    action.document = parseDocumentState(upper);
    return action;
}

// Without an outside flag the object keeps the dump state in its own member. A flag passed in is
// written through the pointer and has to outlive this object.
ConsoleProtocol::ConsoleProtocol(ConsoleProtocolHost &host, bool *dumpConsoleMessages)
    : m_host(host), m_dumpConsoleMessages(dumpConsoleMessages ? dumpConsoleMessages : &m_ownDumpFlag)
{
}

void ConsoleProtocol::handleMessage(const QString &message)
{
    const ConsoleMessageAction action = parseConsoleMessage(message, m_host.webServiceBasePath());

    // A status that arrives while the web area is hidden is dropped, not kept for later.
    if (action.statusText && m_host.webAreaVisible())
        m_host.setStatusText(QStringLiteral(" Status: ") + *action.statusText);
    if (action.openUrl)
        m_host.openExternalUrl(*action.openUrl);
    if (action.download)
        m_host.downloadFile(*action.download);
    // Both switches are applied before the dump test below: the message that starts the dump is
    // recorded itself, the one that stops it is not unless it also asks for a console dump. With
    // both in one message, stop wins.
    if (action.startDump)
        *m_dumpConsoleMessages = true;
    if (action.stopDump)
        *m_dumpConsoleMessages = false;

    if (action.consoleDump || *m_dumpConsoleMessages) {
        // Each recorded message has to bring its own file name, also while the dump is merely
        // switched on; an empty name fails this test and goes to the refused names.
        if (isBareFileName(action.dumpFileName)) {
            const QString folder = m_host.dumpFolder();
            if (writeConsoleDump(folder, action.dumpFileName, action.clearDump,
                                 consoleDumpRecord(action.upper, QDateTime::currentDateTime())))
                m_lastDumpFile = QDir(folder).filePath(action.dumpFileName);
        } else {
            m_refusedDumpNames.append(action.dumpFileName);
        }
    }

    applyDocumentState(DirtyDocuments, action.upper);
    // The flag is derived anew from the list after each message, even one without a document
    // state, so a value set elsewhere does not last beyond the next message.
    if (!DirtyDocuments.isEmpty())
        WebModuleDirty = true;
    else
        clearWebDirtyState();
}

// A browser window's messages are logged and update document states only; status, opening,
// download and dump markers have no effect here. The list is the one handleMessage uses, so a
// document left dirty in either place keeps WebModuleDirty set.
void handleBrowserWindowMessage(const QString &message)
{
    const QString upper = consoleUpperCase(message);
    qCDebug(lcWebConsole).noquote() << upper;
    applyDocumentState(DirtyDocuments, upper);
    WebModuleDirty = !DirtyDocuments.isEmpty();
}
