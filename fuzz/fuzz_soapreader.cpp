// The SOAP reader, on any answer to any operation of the contract. The first byte picks the operation,
// the second the HTTP status (200 or 500); the rest is the body. What reads as a message is written
// again and reads back to the same text; what reads as a fault is sent again as a fault and reads back
// with the same code, string and detail. Anything else must be one of the reader's own failures.

#include "FuzzCheck.h"

#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapTypes.h"

#include <cstdint>
#include <vector>

using namespace qv::soap;

namespace {

const std::vector<const OperationDesc *> &operations()
{
    static const std::vector<const OperationDesc *> all = [] {
        std::vector<const OperationDesc *> list;
        for (const ServiceDesc *service : contractServices())
            for (const OperationDesc *operation : service->operationList())
                list.push_back(operation);
        return list;
    }();
    return all;
}

const QString Url = QStringLiteral("http://fuzz.example/ws/service.asmx");

struct Outcome
{
    bool fault = false;
    QString code;
    QString string;
    QString detail;
    std::shared_ptr<void> message;
};

// false when the reader refused the body, as it may.
bool readAnswer(const OperationDesc &operation, int status, const QByteArray &body, Outcome &outcome)
{
    HttpResponse response;
    response.status = status;
    response.statusText = "Status";
    response.body = body;
    outcome.message = operation.response->classOps.make();
    try {
        readResponse(operation, response, Url, outcome.message.get());
        return true;
    } catch (const ERemotableException &e) {
        outcome.fault = true;
        outcome.code = e.faultCode();
        outcome.string = e.message();
        outcome.detail = e.detail();
        return true;
    } catch (const EMalformedResponse &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 256 * 1024)
        return 0;
    const OperationDesc &operation = *operations()[data[0] % operations().size()];
    const int status = (data[1] & 1) ? 500 : 200;
    const QByteArray body(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));

    Outcome first;
    if (!readAnswer(operation, status, body, first))
        return 0;

    const QByteArray written = first.fault ? writeFault(first.code, first.string, first.detail)
                                           : writeResponse(operation, first.message.get());
    Outcome second;
    const bool read = readAnswer(operation, first.fault ? 500 : 200, written, second);
    FUZZ_CHECK(read, QByteArray("what was written does not read:"), written);
    FUZZ_CHECK(second.fault == first.fault, written);
    if (first.fault) {
        FUZZ_CHECK(second.code == first.code, first.code, second.code);
        FUZZ_CHECK(second.string == first.string, first.string, second.string);
        FUZZ_CHECK(second.detail == first.detail, first.detail, second.detail);
    } else {
        const QByteArray again = writeResponse(operation, second.message.get());
        FUZZ_CHECK(again == written, written, again);
    }
    return 0;
}
