/*
 * Keeps HTML documents in memory under numbered addresses and serves them to the web engine as
 * UTF-8 pages with a script-blocking policy in front. publish puts the bytes into one store shared
 * by the whole process; when the engine asks for the address, the handler looks its path up there
 * and replies. registerHtmlEditScheme comes first, then htmlEditProfile installs the handler, and
 * from then on pages of that profile can load published addresses. A document stays stored until
 * its address is passed to withdraw or to a later publish.
 */
#include "content/design/HtmlEditScheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

namespace {

// The page's own scripts, plug-ins and frames are refused; styles and images still load.
constexpr char PolicyMeta[] = "<meta id=\"qv-edit-csp\" http-equiv=\"Content-Security-Policy\" "
                              "content=\"script-src 'none'; object-src 'none'; frame-src 'none'; "
                              "child-src 'none'\">";
constexpr char CharsetMeta[] = "<meta id=\"qv-edit-csp-charset\" charset=\"utf-8\">";

struct Store
{
    QHash<QString, QByteArray> documents;
    // Raised before use, so the first document becomes /doc/1 and a replaced document never shares
    // an address with its successor.
    quint64 next = 0;
    bool stalled = false;
    // Guarded pointers, since a job may be deleted while it waits; its entry then turns null and
    // is skipped on release.
    QList<QPointer<QWebEngineUrlRequestJob>> held;
};

Store &store()
{
    static Store s;
    return s;
}

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (store().stalled) {
            store().held.append(job);
            return;
        }
        answer(job);
    }

    static void answer(QWebEngineUrlRequestJob *job)
    {
        // The path alone is the key: qvedit:/doc/3 is looked up as /doc/3. A withdrawn path and a
        // method other than GET both end as not found.
        const auto found = store().documents.constFind(job->requestUrl().path());
        if (job->requestMethod() != "GET" || found == store().documents.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the buffer, so the bytes stay readable for the whole reply, even if the
        // document is withdrawn meanwhile.
        auto *buffer = new QBuffer(job);
        buffer->setData(*found);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};

} // namespace

void registerHtmlEditScheme()
{
    // The engine's sandbox cannot run as root (CI); only then is it switched off.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // An unregistered name yields a scheme with an empty name, so a repeated call ends here
    // instead of registering twice.
    if (QWebEngineUrlScheme::schemeByName(HtmlEditScheme::Scheme).name() == HtmlEditScheme::Scheme)
        return;
    QWebEngineUrlScheme scheme(HtmlEditScheme::Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *htmlEditProfile()
{
    // The application object owns the profile. Once that is destroyed the pointer turns null, and
    // a later application object gets a new profile.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->installUrlSchemeHandler(HtmlEditScheme::Scheme, new Handler(profile));
        auto *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    }
    return profile;
}

namespace HtmlEditScheme {

QByteArray servedBytes(const QString &html)
{
    QString text = html;
    // A byte-order mark does not count as white space, so left in place it would hide a document
    // type from the loop below.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Placed after a leading document type, so the page keeps its mode; before anything else, so no
    // script of the page comes first.
    // Comments before the html element stay there too, so the read-back finds them where they were.
    qsizetype at = 0;
    for (;;) {
        qsizetype lead = at;
        while (lead < text.size() && text.at(lead).isSpace())
            ++lead;
        qsizetype end = -1;
        if (text.mid(lead, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0)
            end = text.indexOf(u'>', lead) + 1;
        else if (text.mid(lead, 4) == QLatin1String("<!--")) {
            end = text.indexOf(QLatin1String("-->"), lead + 4);
            end = end < 0 ? -1 : end + 3;
        }
        // Ordinary content and an unclosed comment leave -1, a document type without its closing
        // bracket gives -1 + 1 = 0; all stop the scan. For "<!DOCTYPE html><p>" the first round
        // gives 15, the second stops, and the tags go in at 15.
        if (end <= 0)
            break;
        at = end;
    }
    QByteArray bytes;
    const QByteArray before = text.left(at).toUtf8();
    bytes.reserve(text.size() + 512);
    bytes.append(before).append(CharsetMeta).append(PolicyMeta).append(QStringView(text).mid(at).toUtf8());
    return bytes;
}

QUrl publish(const QString &html, const QUrl &previous)
{
    withdraw(previous);
    const QString path = QStringLiteral("/doc/%1").arg(++store().next);
    store().documents.insert(path, servedBytes(html));
    QUrl url;
    url.setScheme(QLatin1String(Scheme));
    url.setPath(path);
    return url;
}

void withdraw(const QUrl &address)
{
    if (address.isValid() && address.scheme() == QLatin1String(Scheme))
        store().documents.remove(address.path());
}

void setStalled(bool stalled)
{
    store().stalled = stalled;
    if (stalled)
        return;
    // The list is emptied before the first answer, so each held job is answered at most once.
    const auto held = std::exchange(store().held, {});
    for (const auto &job : held)
        if (job)
            Handler::answer(job);
}

} // namespace HtmlEditScheme
