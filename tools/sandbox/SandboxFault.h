#pragma once

#include "server/QVWebServices.h"

#include <QString>

namespace qv::sandbox {

// What a handler throws to answer with a SOAP fault: the code travels as the attribute "type" of the
// detail element, detailText as that element's text (a password policy document for codes 16 and
// 20), message as the fault string.
struct SandboxFault
{
    int code = 0;
    QString message;
    QString detailText;
};

[[noreturn]] inline void raiseFault(QVWebServices::QVExceptionType code, const QString &message,
                                    const QString &detailText = {})
{
    throw SandboxFault{int(code), message, detailText};
}

} // namespace qv::sandbox
