/*
 * Keeps one process-wide handler for caught exceptions and logs a warning instead while none is
 * set.
 */
#include "foundation/AppExceptionHandler.h"

#include <QtGlobal>

#include <mutex>

namespace {

std::mutex g_mutex;
AppExceptionHandler g_handler;

} // namespace

void setAppExceptionHandler(AppExceptionHandler handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

void handleAppException(std::exception_ptr error)
{
    if (!error)
        return;
    // The handler runs from a copy, outside the lock, so it may itself call setAppExceptionHandler
    // without deadlocking on the non-recursive mutex.
    AppExceptionHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (handler) {
        handler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("Unhandled failure: %s", e.what());
    } catch (...) {
        qWarning("Unhandled failure");
    }
}
