#pragma once

#include <exception>
#include <functional>

// Where a window sends a failure it caught in an event handler (exceptions must not cross Qt's event
// loop). The shell installs its standard report; without one the failure is logged.
using AppExceptionHandler = std::function<void(std::exception_ptr)>;

void setAppExceptionHandler(AppExceptionHandler handler);
void handleAppException(std::exception_ptr error);
