#pragma once

#include "foundation/AppExceptionHandler.h"

#include <QString>
#include <QStringList>

#include <exception>

// What a failure that reached the application's handler says.
inline QString appFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// A handler that appends each failure's text to the list.
inline AppExceptionHandler appFailureCollector(QStringList &failures)
{
    return [&failures](std::exception_ptr error) { failures.append(appFailureText(error)); };
}

// The application handler's failures go into the list (emptied first), for the test's cleanup to
// check; setAppExceptionHandler({}) ends it.
inline void collectAppFailures(QStringList &failures)
{
    failures.clear();
    setAppExceptionHandler(appFailureCollector(failures));
}
