#pragma once

#include "server/QVUtils.h"

#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The shape every server call wrapper shares: a status text before the call, the call with the
// session token, the answer stored, a completion text after it. Nothing is caught and nothing is
// retried: a failing call leaves at once, without the completion text, and its exception reaches the
// calling window.

// The status panel the wrappers write to.
inline constexpr int WsStatusPanel = 2;

// Shows TranslatePhrase("General", key, text) on the wrappers' status panel. From a worker thread the
// text is queued to the GUI thread. A null key shows nothing (wrappers without status texts).
void wsStatus(const char *key, const QString &text);

// What a wrapper does with the previous content of its cache global while it asks for new content.
enum class WsCache
{
    Releases, // emptied before the call: after a failed call the cache stays empty
    Keeps     // replaced only when the answer is there: after a failed call the old content stays
};

// Thrown when a wrapper finds its service's proxy not made yet (the window forgot its creator).
class EProxyMissing : public std::logic_error
{
public:
    explicit EProxyMissing(const char *proxyName)
        : std::logic_error(std::string("The proxy ") + proxyName + " has not been created")
    {
    }
};

// The proxy behind the pointer, or EProxyMissing naming it.
template <class Proxy> Proxy &wsProxy(const std::shared_ptr<Proxy> &proxy, const char *proxyName)
{
    if (!proxy)
        throw EProxyMissing(proxyName);
    return *proxy;
}

// Thrown when a file that a wrapper sends cannot be read.
class EFOpenError : public std::runtime_error
{
public:
    EFOpenError(const QString &fileName, const QString &reason)
        : std::runtime_error(
              QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason).toStdString()),
          m_fileName(fileName)
    {
    }
    const QString &fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

// The whole content of the file, opened read-only; EFOpenError when it cannot be read.
QByteArray wsReadWholeFile(const QString &fileName);
// The file's name without its folder, as the server stores it.
QString wsFileNameOnly(const QString &fileName);

namespace wsdetail {
// Calls with the session token when the callable takes one, else without arguments.
template <class F> decltype(auto) invokeWithToken(F &call)
{
    if constexpr (std::is_invocable_v<F &, const QString &>)
        return std::invoke(call, Session().SessionToken());
    else
        return std::invoke(call);
}
template <class F>
using CallResult = std::conditional_t<std::is_invocable_v<F &, const QString &>,
                                      std::invoke_result<F &, const QString &>, std::invoke_result<F &>>;
} // namespace wsdetail

// The pattern around one call. The callable gets the session token (when it takes a const QString &)
// and returns the answer, which wsCall returns after the completion text:
//   return wsCall("frmstring29", "Requesting List Categories", "frmstring32", "Received List Categories",
//                 [&](const QString &token) { return proxy.GetListCategories(token); });
template <class F>
auto wsCall(const char *key1, const QString &text1, const char *key2, const QString &text2, F &&call) ->
    typename wsdetail::CallResult<F>::type
{
    using Result = typename wsdetail::CallResult<F>::type;
    wsStatus(key1, text1);
    if constexpr (std::is_void_v<Result>) {
        wsdetail::invokeWithToken(call);
        wsStatus(key2, text2);
    } else {
        Result result = wsdetail::invokeWithToken(call);
        wsStatus(key2, text2);
        return result;
    }
}

// The pattern with the answer stored into a cache global (a QList or a shared_ptr) under the rule.
template <class Cache, class F>
void wsCallInto(Cache &cache, WsCache rule, const char *key1, const QString &text1, const char *key2,
                const QString &text2, F &&call)
{
    wsStatus(key1, text1);
    if (rule == WsCache::Releases)
        cache = Cache{};
    Cache answer = wsdetail::invokeWithToken(call);
    cache = std::move(answer);
    wsStatus(key2, text2);
}
