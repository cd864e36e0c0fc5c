// The SOAP reader, on any answer to any operation of the contract. The first byte picks the operation,
// the second the HTTP status (200 or 500); the rest is the body. What reads as a message is written
// again and reads back to the same text; what reads as a fault is sent again as a fault and reads back
// with the same code, string and detail. Anything else must be one of the reader's own failures.
// Read again with its arrays of objects cut into segments at every item, the body reads the same, or
// fails with the same message at the same line and column.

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
    QString malformed;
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
    } catch (const EMalformedResponse &e) {
        outcome.malformed = e.message();
        return false;
    }
}

} // namespace

// The segments are read on the calling thread, so that a run's coverage, and with it the path the fuzzer
// takes, is the same on every machine; QV_FUZZ_THREADS reads them on workers, for longer runs by hand.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setArraySegmentWorkers(qEnvironmentVariableIsSet("QV_FUZZ_THREADS") ? -1 : 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 256 * 1024)
        return 0;
    const OperationDesc &operation = *operations()[data[0] % operations().size()];
    const int status = (data[1] & 1) ? 500 : 200;
    const QByteArray body(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));

    setArraySegmentBytes(1);
    Outcome segmented;
    const bool segmentedRead = readAnswer(operation, status, body, segmented);
    setArraySegmentBytes(-1);
    Outcome first;
    const bool firstRead = readAnswer(operation, status, body, first);
    FUZZ_CHECK(segmentedRead == firstRead, first.malformed, segmented.malformed);
    if (!firstRead) {
        // The same failure, told at the same place.
        FUZZ_CHECK(segmented.malformed == first.malformed, first.malformed, segmented.malformed);
        return 0;
    }
    FUZZ_CHECK(segmented.fault == first.fault, body);
    if (!first.fault) {
        FUZZ_CHECK(writeResponse(operation, segmented.message.get()) ==
                       writeResponse(operation, first.message.get()),
                   body);
    }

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
