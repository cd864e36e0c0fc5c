#pragma once

#include "server/soap/SoapTransport.h"
#include "server/soap/SoapTypes.h"
#include "server/soap/SoapValue.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

// The wire rules of the contract, for both ends of a call: SOAP 1.1, document
// style, every element in the namespace "QVWebServices". One generic writer
// and one generic reader, streaming (QXmlStreamWriter / QXmlStreamReader),
// driven by the descriptors of SoapTypes.h.
//
// Writing: every property is written in declaration order; an empty string
// or byte array as an empty element, a nil object as an empty element with
// xsi:nil="true", an array as its element with one child per item named after
// the item type ("int", "string", "double", "boolean" or the contract name);
// enumerations by name; date-times as SoapDateTime.h says. Characters XML
// cannot carry (control characters, lone surrogates) are replaced by U+FFFD;
// a carriage return travels as "&#13;" so that it survives.
//
// Reading: children are matched to properties by name in any order; a missing
// element keeps the initial value, an unknown one is skipped. Anything that
// is not a well-formed answer of the contract raises EMalformedResponse: not
// XML, truncated, a document type declaration (refused before any entity is
// read), elements nested deeper than MaxElementDepth, text that is not of the
// element's type ("abc" for an int), an enumeration name the contract does
// not know, an element where text is expected.
namespace qv::soap {

inline constexpr QStringView SoapEnvelopeNamespace = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr QStringView XsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr int MaxElementDepth = 256;

// ---- Client side -----------------------------------------------------------

// The request envelope of an operation: the body element named after the
// operation holds the in and in-out parameters of the request message.
QByteArray writeRequest(const OperationDesc &operation, const void *request);

// Reads the answer to a call into the operation's response message (which
// the caller has initialised: missing elements keep what it holds).
// HTTP status 300 or more other than 500: EHttpStatusError. A SOAP fault
// (HTTP 500, or any status): ERemotableException with the fault string, the
// fault code and the detail element as XML text. Anything else that is not a
// valid answer: EMalformedResponse.
void readResponse(const OperationDesc &operation, const HttpResponse &response, const QString &url,
                  void *responseMessage);
// The same while the body arrives: head carries the status and the headers, body yields the bytes
// (read() blocks until some come and returns 0 or -1 at the end). Long texts are read in chunks, so
// that no text is held twice.
void readResponse(const OperationDesc &operation, const HttpResponse &head, QIODevice &body,
                  const QString &url, void *responseMessage);

// A long array of objects in an answer is cut between its items and the segments read on several
// threads at once; the items keep their order and what is read is the same. For tests: segments of
// segmentBytes, used for every such array whatever the answer's length; 0 goes back to the default, a
// negative size reads every array in one pass. QV_SOAP_SEGMENT_BYTES sets the same at start.
void setArraySegmentBytes(qsizetype segmentBytes);
// For tests and the fuzz targets: at most this many workers read the segments beside the cutting thread;
// 0 reads them in order on the calling thread, a negative count goes back to the default.
void setArraySegmentWorkers(int workers);

// ---- Server side (the test server and the sandbox server) -------------------

// Parses a request envelope addressed to service: finds the operation by the
// body element and reads its request message. EMalformedResponse when the
// body is not a request of the service (the text says why).
ServerRequest readRequest(const ServiceDesc &service, const QByteArray &body);
// Parses a request envelope of a known operation into its request message.
void readRequest(const OperationDesc &operation, const QByteArray &body, void *requestMessage);

// The response envelope: "<Op>Response" with "<Op>Result" first, then the
// out and in-out parameters in order.
QByteArray writeResponse(const OperationDesc &operation, const void *responseMessage);

// A SOAP 1.1 fault envelope (send it with HTTP status 500). detailXml is the
// whole detail element as XML text, e.g. <detail type="17"/>, or empty for
// none; it must be well-formed (EMalformedResponse otherwise).
QByteArray writeFault(const QString &faultCode, const QString &faultString, const QString &detailXml = {});

// ---- One object as an element, outside any envelope (saved queries) ---------

// The object as a UTF-8 element named elementName (default: the type's name)
// in the namespace "QVWebServices", without an XML declaration.
QByteArray writeObjectElement(const TypeDesc &type, const void *object, const QString &elementName = {});
// The same into a writer of the caller's, e.g. as the child of a root element.
void writeObject(QXmlStreamWriter &writer, const TypeDesc &type, const void *object,
                 const QString &elementName = {});

enum class ObjectPosition
{
    Root,             // the document's root element is the object
    FirstChildOfRoot, // the root's first child element is the object
};

// Reads an object of a class type from an XML document; null when the
// element is nil. EMalformedResponse as for a response.
std::shared_ptr<void> readObjectElement(const TypeDesc &type, const QByteArray &xml,
                                        ObjectPosition position = ObjectPosition::Root);

// Typed forms.
template <class T> QByteArray writeObjectElement(const T &object, const QString &elementName = {})
{
    return writeObjectElement(typeOf<T>(), &object, elementName);
}

template <class T>
std::shared_ptr<T> readObjectElement(const QByteArray &xml, ObjectPosition position = ObjectPosition::Root)
{
    return std::static_pointer_cast<T>(readObjectElement(typeOf<T>(), xml, position));
}

template <class Message> QByteArray writeRequest(const Message &request)
{
    return writeRequest(*Message::soapType().operation, &request);
}

template <class Message> QByteArray writeResponse(const Message &response)
{
    return writeResponse(*Message::soapType().operation, &response);
}

template <class Message> Message readRequestAs(const QByteArray &body)
{
    Message message;
    readRequest(*Message::soapType().operation, body, &message);
    return message;
}

} // namespace qv::soap
