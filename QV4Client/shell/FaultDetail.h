#pragma once

#include "server/FaultDetail.h"

#include <QString>

#include <exception>
#include <memory>

// The server's own sentence of a fault message: everything up to and including the first ": "
// goes, then everything from the first " --->" on.
QString ServerErrorText(const QString &message);
// The inner error text of a fault message, from the first " --->" on; the whole message when it
// has none.
QString ServerErrorDetail(const QString &message);

// Raised to stop an operation silently: the application's handler shows nothing for it.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
