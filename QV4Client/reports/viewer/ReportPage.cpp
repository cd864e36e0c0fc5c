/*
 * Decides what becomes of a navigation a report page asks for: load it, hand it to the system's
 * browser or refuse it. A main-frame request goes first to the handler set by the viewer, which
 * can cancel it. What is left is judged by a rule that depends only on its arguments, so it can
 * also be asked before a load starts.
 */
#include "reports/viewer/ReportPage.h"

#include "shell/AppEnd.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool insideFolder(const QString &file, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // The slash stops a sibling with the same beginning: with folder /a/temp, /a/temp2/x.htm does
    // not match. Cleaning resolves any .. first, so a path is judged by where it ends up.
    const QString cleanFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString cleanFile = QDir::cleanPath(file);
    // The page itself, not a folder below: report pages lie in the folder itself.
    return cleanFile.startsWith(cleanFolder) && !cleanFile.mid(cleanFolder.size()).contains(QLatin1Char('/'));
}

} // namespace

ReportNavigation reportNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                  const QString &reportFolder)
{
    const bool web = MessagePreviewPage::isWebAddress(url);
    if (!isMainFrame) {
        // The details page shows a message's HTML inline in a sandboxed frame.
        const QString text = url.toString();
        if (text == QLatin1String("about:srcdoc") || text == QLatin1String("about:blank"))
            return ReportNavigation::Load;
        return type == QWebEnginePage::NavigationTypeLinkClicked && web ? ReportNavigation::OpenExternally
                                                                        : ReportNavigation::Refuse;
    }
    if (type == QWebEnginePage::NavigationTypeTyped) {
        if (url.isLocalFile())
            return insideFolder(url.toLocalFile(), reportFolder) ? ReportNavigation::Load
                                                                 : ReportNavigation::Refuse;
        return web ? ReportNavigation::Load : ReportNavigation::Refuse;
    }
    if (type == QWebEnginePage::NavigationTypeLinkClicked && web)
        return ReportNavigation::OpenExternally;
    return ReportNavigation::Refuse;
}

ReportPage::ReportPage(const QString &reportFolder, QObject *parent)
    : MessagePreviewPage(parent), m_reportFolder(reportFolder)
{
}

bool ReportPage::navigationRequested(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Requests of inner frames skip the handler, so they neither page nor drill; a cancelled
    // request never reaches the rule.
    if (isMainFrame && m_beforeNavigate) {
        bool cancel = false;
        m_beforeNavigate(url, type, cancel);
        if (cancel)
            return false;
    }
    switch (reportNavigation(url, type, isMainFrame, m_reportFolder)) {
    case ReportNavigation::Load:
        return true;
    case ReportNavigation::OpenExternally:
        // False keeps the report on screen while the address opens elsewhere.
        openExternalAddress(url.toString(QUrl::FullyEncoded));
        return false;
    case ReportNavigation::Refuse:
        break;
    }
    return false;
}

bool ReportPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return navigationRequested(url, type, isMainFrame);
}
