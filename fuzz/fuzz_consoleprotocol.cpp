// The console messages of the web module page. Messages built from fields (a status text, a document
// state, a dump file name, a download address) read back those fields. Any message at all keeps the
// protocol's bounds: the upper-cased form changes letters a to z only, an address to open is one the
// console may hand to the desktop, a download is a web address whose proposed name is one entry of a
// folder, and a document state lists a document exactly when it says ISDIRTY.

#include "FuzzCheck.h"

#include "shell/ConsoleProtocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

namespace {

const QString BasePath = QStringLiteral("https://services.example/qvws/");

// One entry of one folder: nothing that climbs out of it or names another.
bool isOneEntry(const QString &name)
{
    if (name == u"." || name == u"..")
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control;
    });
}

QString takeText(FuzzedDataProvider &input, size_t length)
{
    const std::string bytes = input.ConsumeRandomLengthString(length);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void fieldsReadBack(FuzzedDataProvider &input)
{
    using namespace ConsoleMarkers;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
        const QString status = takeText(input, 80).remove(u'%');
        const QString message =
            takeText(input, 20).remove(u'%') + Status + status + u'%' + takeText(input, 20);
        const ConsoleMessageAction action = parseConsoleMessage(message, BasePath);
        FUZZ_CHECK(action.statusText && *action.statusText == status, message,
                   action.statusText.value_or(u"-"_qs));
        break;
    }
    case 1: {
        // No marker inside: a download request would add its address (and colons) to the text read.
        const QString id = takeText(input, 40).remove(u':').remove(u'%');
        if (id.isEmpty())
            return;
        static const QLatin1StringView states[] = {IsDirty, IsNotDirty, Closed};
        const QLatin1StringView state = states[input.ConsumeIntegralInRange(0, 2)];
        const QString message = DocumentId + u':' + id + u':' + state;
        const ConsoleMessageAction action = parseConsoleMessage(message, BasePath);
        FUZZ_CHECK(action.document, message);
        FUZZ_CHECK(action.document->id == consoleUpperCase(id).trimmed() && action.document->state == state,
                   message, action.document->id, action.document->state);
        break;
    }
    case 2: {
        QString name = takeText(input, 40);
        if (name.contains(DumpFileEnd) || consoleUpperCase(name).contains(DumpFile))
            return;
        const QString message = ConsoleDump + DumpFile + name + DumpFileEnd;
        const ConsoleMessageAction action = parseConsoleMessage(message, BasePath);
        FUZZ_CHECK(action.consoleDump, message);
        FUZZ_CHECK(action.dumpFileName == consoleUpperCase(name), message, action.dumpFileName);
        break;
    }
    case 3: {
        const QString path = takeText(input, 60);
        const QString address = QStringLiteral("https://cdn.example/") + path;
        const QString message = DownloadFile + address + u'%';
        const ConsoleMessageAction action = parseConsoleMessage(message, BasePath);
        const QUrl url(address, QUrl::TolerantMode);
        if (isWebAddress(url)) {
            FUZZ_CHECK(action.download && action.download->address == url, message);
            FUZZ_CHECK(action.download->fileName == downloadFileName(address), message,
                       action.download->fileName);
        }
        break;
    }
    }
}

void keepsItsBounds(const QString &message)
{
    const QString upper = consoleUpperCase(message);
    FUZZ_CHECK(upper.size() == message.size(), message, upper);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t m = message.at(i).unicode();
        const char16_t u = upper.at(i).unicode();
        FUZZ_CHECK(m >= 'a' && m <= 'z' ? u == m - 'a' + 'A' : u == m, message, upper);
    }

    const ConsoleMessageAction action = parseConsoleMessage(message, BasePath);
    FUZZ_CHECK(action.upper.startsWith(upper), message, action.upper);
    FUZZ_CHECK(bool(action.statusText) == upper.contains(ConsoleMarkers::Status), message);
    if (action.openUrl) {
        FUZZ_CHECK(isOpenableAddress(*action.openUrl), message, action.openUrl->toString());
        FUZZ_CHECK(action.refusedOpenUrl.isEmpty(), message);
    }
    if (action.download) {
        FUZZ_CHECK(isWebAddress(action.download->address), message, action.download->address.toString());
        FUZZ_CHECK(isOneEntry(action.download->fileName), message, action.download->fileName);
    }
    const QString proposed = downloadFileName(message);
    FUZZ_CHECK(isOneEntry(proposed), message, proposed);

    QStringList dirty;
    applyDocumentState(dirty, action.upper);
    const bool listed = action.document && action.document->state == ConsoleMarkers::IsDirty;
    FUZZ_CHECK(dirty == (listed ? QStringList{action.document->id} : QStringList()), message);
    applyDocumentState(dirty, action.upper);
    FUZZ_CHECK(dirty.isEmpty(), message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    if (data[0] & 1) {
        FuzzedDataProvider input(data + 1, size - 1);
        fieldsReadBack(input);
    } else {
        keepsItsBounds(QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)));
    }
    return 0;
}
