#pragma once

#include "content/design/MessagePreviewPage.h"

#include <QString>
#include <QUrl>

#include <functional>

// What a report page may do with a navigation it asks for.
enum class ReportNavigation
{
    Load,           // the browser shows it
    OpenExternally, // a web address: the system's browser shows it, the page stays
    Refuse
};

// The rule of the report pages: the console's own loads show a file of the report folder or a web
// address; a frame shows only the inline document the page carries; a clicked web address goes to the
// system's browser; nothing else happens (no script, form, refresh, redirect or local file).
ReportNavigation reportNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                  const QString &reportFolder);

// The page of the report viewer: script-free like a message preview, with every navigation passed
// first to the viewer's handler (which may take it over) and then to the rule above.
class ReportPage : public MessagePreviewPage
{
    Q_OBJECT
public:
    using BeforeNavigate = std::function<void(const QUrl &url, NavigationType type, bool &cancel)>;

    ReportPage(const QString &reportFolder, QObject *parent = nullptr);

    void setBeforeNavigate(BeforeNavigate handler) { m_beforeNavigate = std::move(handler); }

    // The answer to a navigation request, as the engine asks for it (public for tests, which cannot
    // click a link of a script-free page).
    bool navigationRequested(const QUrl &url, NavigationType type, bool isMainFrame);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QString m_reportFolder;
    BeforeNavigate m_beforeNavigate;
};
