#pragma once

#include "server/QVWebServices.h"

#include <QString>

#include <memory>

// What a server fault's detail carries: the fault code (the decimal attribute "type" of the element
// inside <detail>) and, when that element has content, the client's password policy as an XML text.
struct TFaultDetail
{
    int Code = 0;
    // Null when the detail carried no policy, or one that could not be read.
    std::shared_ptr<QVWebServices::QVPasswordPolicy> Policy;
};

// Reads the detail text as the SOAP runtime keeps it (the <detail> element itself, or the element
// carrying "type" alone). A detail that is empty, not XML or declares a DTD is an ordinary fault: code
// 0 and no policy. A policy text that is not an XML document gives no policy; its missing elements
// stay at their defaults.
TFaultDetail ReadFaultDetail(const QString &detailXml);

// "true"/"false" in any letter case, or a decimal number (0 false, anything else true); any other
// text is false.
bool FaultBooleanText(const QString &text);
// Decimal digits with an optional leading "-", of the first 255 characters; 0 when not a number.
qint32 FaultIntegerText(const QString &text);
