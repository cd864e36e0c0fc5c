#pragma once

#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "support/TestSoapServer.h"

#include "foundation/ControlHelpers.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// The status bar as the wrappers write it, with the thread each text arrived on.
class WsStatusLog : public StatusPanels
{
public:
    void setPanelText(int panel, const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append({panel, text, QThread::currentThread()});
    }

    // The texts of panel 2 without the "  Status: " prefix the status bar puts before them.
    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (const Entry &entry : m_entries) {
            if (entry.panel == 2)
                result.append(entry.text.startsWith(prefix()) ? entry.text.mid(prefix().size()) : entry.text);
        }
        return result;
    }
    // The texts as shown, prefix included.
    QStringList shown() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (const Entry &entry : m_entries) {
            if (entry.panel == 2)
                result.append(entry.text);
        }
        return result;
    }
    QList<QThread *> threads() const
    {
        QMutexLocker lock(&m_mutex);
        QList<QThread *> result;
        for (const Entry &entry : m_entries)
            result.append(entry.thread);
        return result;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_entries.size());
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }
    static QString prefix() { return QStringLiteral("  Status: "); }

private:
    struct Entry
    {
        int panel;
        QString text;
        QThread *thread;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};

// A logged-in session talking to a test server, with both wrapper proxies made and the status bar
// recorded.
struct WsFixture
{
    qv::test::TestSoapServer server;
    WsStatusLog status;

    WsFixture()
    {
        QCoreApplication::processEvents(); // texts still queued from before belong to no one
        Session().reset();
        Session().WebServiceBasePath = server.url() + QLatin1Char('/');
        Session().CurrentUser.Token = token();
        Session().CurrentUser.Login = QStringLiteral("alice");
        Session().LoggedIn = true;
        CreateSendMessageService();
        CreateCreativeBuilderService();
        setStatusPanels(&status);
    }
    ~WsFixture()
    {
        QCoreApplication::processEvents();
        setStatusPanels(nullptr);
        Session().reset();
    }
    WsFixture(const WsFixture &) = delete;
    WsFixture &operator=(const WsFixture &) = delete;

    static QString token() { return QStringLiteral("tok-7f3a"); }

    // The request's parameters as "Name=text", in wire order.
    static QStringList parameterTexts(const qv::test::RecordedRequest &request)
    {
        QStringList result;
        for (const auto &parameter : request.parameters())
            result.append(parameter.name + QLatin1Char('=') + parameter.text);
        return result;
    }
};

// Arrays of contract objects by their IDs.
template <class T> QList<std::shared_ptr<T>> itemsWithIDs(const QList<qint32> &ids)
{
    QList<std::shared_ptr<T>> items;
    for (qint32 id : ids) {
        auto item = std::make_shared<T>();
        item->ID = id;
        items.append(item);
    }
    return items;
}
template <class T> QList<qint32> idsOf(const QList<std::shared_ptr<T>> &items)
{
    QList<qint32> ids;
    for (const auto &item : items)
        ids.append(item ? item->ID : -1);
    return ids;
}

// One wrapper as the tables check it: the server's answer, the call, the request the server must see
// (parameters as "Name=text", token first), the two status texts and what the session holds after.
struct WrapperCase
{
    QString operation;
    std::function<void(qv::test::TestSoapServer &)> answer;
    std::function<void()> call;
    QStringList parameters;
    QStringList texts;
    std::function<bool()> stored;
};

template <class Response>
std::function<void(qv::test::TestSoapServer &)> answerWith(const QString &operation, Response r)
{
    return [operation, r](qv::test::TestSoapServer &server) { server.on(operation).respondWith(r); };
}

inline std::function<void(qv::test::TestSoapServer &)> answerEmpty(const QString &operation)
{
    return [operation](qv::test::TestSoapServer &server) { server.on(operation).respond({}); };
}

template <class Response, class T> Response listAnswer(const QList<qint32> &ids)
{
    Response response;
    response.result = itemsWithIDs<T>(ids);
    return response;
}

// The token parameter as the recorded request shows it.
inline QString token()
{
    return QStringLiteral("Token=") + WsFixture::token();
}
