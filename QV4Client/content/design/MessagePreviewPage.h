#pragma once

#include <QUrl>
#include <QWebEnginePage>

// The page of a view that shows a message as a mail client would: the message's scripts do not run, it
// refreshes and navigates nowhere by itself, loads no frames and reads no local files. Only the
// console's own loads of set content pass; a clicked web address opens in the system's browser.
class MessagePreviewPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit MessagePreviewPage(QObject *parent = nullptr);

    // Scripts run only while the page shown is one of the console's own (the click-statistics page).
    void setOwnScripts(bool on);

    // True for a web address the system's browser may be given: http and https only.
    static bool isWebAddress(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};
