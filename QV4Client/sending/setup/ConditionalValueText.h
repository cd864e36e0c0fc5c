#pragma once

#include "server/QVWebServices.h"

#include <QString>

#include <memory>

// The tagged text that a message setup keeps a variable's conditional values and the content choice in
// ("<defvalue>", "<condvalue0>", "<op1-0>", ... and "<defhtml>", "<condhtml0>", ...). The text is kept
// wide, so every character survives; the format has no escaping, so a text holding one of its own tags
// cannot be written (see conditionalTextProblem).
namespace sendsetup {

QString EncodeConditionalValue(const QVWebServices::QVVariableValue &value);
// A new value owned by the caller; reading never fails (missing tags read as empty text or 0).
std::shared_ptr<QVWebServices::QVVariableValue> DecodeConditionalValue(const QString &text);

QString EncodeConditionalContent(const QVWebServices::QVTemplateValue &value);
std::shared_ptr<QVWebServices::QVTemplateValue> DecodeConditionalContent(const QString &text);

// Empty when the text can be stored as a value or operand; otherwise the tag it holds that the format
// would read back differently (shown to the user when the value is entered).
QString conditionalTextProblem(const QString &text);

} // namespace sendsetup
