#pragma once

#include "server/FaultDetail.h"
#include "server/soap/SoapErrors.h"

#include <functional>

// The code in the detail of the SOAP fault the call raised; -1 when it did not fail.
inline int faultCode(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &fault) {
        return ReadFaultDetail(fault.detail()).Code;
    }
    return -1;
}
