/*
 * Builds a small HTML page whose buttons log marker messages to the browser console, and the CSV
 * text that its download button asks for. webModulePage() fills the marks of a fixed template; the
 * session token is not written into the page, whose script reads it from the page's own address.
 * The script puts that token into the download request, and webModuleDownload() looks it up again
 * before it gives out the lists.
 */
#include "SandboxWebModule.h"

#include <QStringList>

namespace qv::sandbox {

namespace {

// The page's scripts only log: the console reads its console messages and does the rest. A document
// is reported changed once per change, since a second "changed" of the same document reads as saved.
const char pageTemplate[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Content builder (sandbox)</title>
<style>
body { font-family: sans-serif; margin: 2em; color: #333; }
section { margin: 1em 0; padding: 0.5em 1em; border: 1px solid #ccc; }
#docState { font-weight: bold; }
</style></head>
<body data-support="@SUPPORT@" data-document="@DOCUMENT@">
<h1>Content builder (sandbox)</h1>
<p id="who">@WHO@</p>
<p>Each button logs a console message that the console acts on.</p>
<section><label>Status text <input id="statusText" value="Saving..."></label>
<button id="btnStatus" onclick="showStatus()">Show in the status bar</button></section>
<section>Document: <span id="docState">saved</span>
<button id="btnChange" onclick="changeDocument()">Change it</button>
<button id="btnSave" onclick="saveDocument()">Save it</button></section>
<section><button id="btnOpen" onclick="openSupport()">Open the support page</button></section>
<section><button id="btnDownload" onclick="downloadLists()">Download the lists as CSV</button></section>
<script>
// What the console's own scripts call in the page: the diagnosis log, whose markers come back as
// console messages, and the media switch of the active document.
var App = {
    log: function (source, marker, text) { console.log(source + ": " + marker + " " + text); },
    current: { documents: { activeDocument: function () { return { documentContainer: document.body }; } } }
};
function $(element) {
    return { trigger: function (event, on) { element.dataset.media = on ? "playing" : "stopped"; } };
}
var dirty = false;
function token() { return new URLSearchParams(location.search).get("token") || ""; }
function documentId() { return document.body.dataset.document; }
function showStatus() {
    console.log("%CBDUMPMESSAGESTATUS:" + document.getElementById("statusText").value.replace(/%/g, "") + "%");
}
function changeDocument() {
    if (!dirty)
        console.log("DOCUMENTID:" + documentId() + ":ISDIRTY");
    dirty = true;
    document.getElementById("docState").textContent = "changed";
}
function saveDocument() {
    if (dirty)
        console.log("DOCUMENTID:" + documentId() + ":ISNOTDIRTY");
    dirty = false;
    document.getElementById("docState").textContent = "saved";
}
function openSupport() {
    console.log("%CBDUMPMESSAGESTATUS:OPENURL:" + document.body.dataset.support + "%");
}
function downloadLists() {
    console.log("%DOWNLOADFILEREQUEST:download?token=" + encodeURIComponent(token()) +
                "&file=@DOWNLOAD@%");
}
</script>
</body></html>
)html";

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside:
// A "B", C becomes "A ""B"", C".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

} // namespace

QByteArray webModulePage(SandboxState &state, const QString &token)
{
    // Stays in place when the token has no session and also when the session's user is not found;
    // the page is built either way.
    QString who = QStringLiteral("No session: log in through the console to use the page.");
    if (const SandboxSession *session = state.session(token)) {
        // Both names go in with one arg() call, so a %2 inside the first name is not taken for a
        // place mark.
        if (const SandboxUser *user = state.userById(session->userId))
            who = QStringLiteral("Signed in as %1 %2.").arg(user->info->FirstName, user->info->LastName);
    }
    // Each replace() below changes every occurrence of its mark, so the template must not use a
    // mark's text for anything else.
    QString page = QString::fromUtf8(pageTemplate);
    // The address lands in a quoted attribute, where an unescaped quote would end it. Without a
    // skin the attribute is empty.
    page.replace(QStringLiteral("@SUPPORT@"),
                 (state.skin ? state.skin->SupportURL : QString()).toHtmlEscaped());
    page.replace(QStringLiteral("@DOCUMENT@"), webModuleDocumentId.toString());
    page.replace(QStringLiteral("@WHO@"), who.toHtmlEscaped());
    // Lands in a script string as part of a query, so HTML escaping would be wrong here. The space
    // is encoded, giving Sandbox%20lists.csv; a new name has to do without quotes and ampersands.
    page.replace(QStringLiteral("@DOWNLOAD@"),
                 webModuleDownloadName.toString().replace(QLatin1Char(' '), QStringLiteral("%20")));
    return page.toUtf8();
}

// No session gives nullopt, which differs from a session with no lists: that one gets the header
// row alone.
std::optional<QByteArray> webModuleDownload(SandboxState &state, const QString &token)
{
    if (!state.session(token))
        return std::nullopt;
    QStringList lines{QStringLiteral("ID,Name,Records")};
    // One row per list, in the order the state keeps them; the columns must match the header row.
    for (const SandboxList &list : std::as_const(state.lists))
        lines.append(QStringLiteral("%1,%2,%3")
                         .arg(list.list->ID)
                         .arg(csvField(list.list->Name))
                         .arg(list.recordCount()));
    // join() puts breaks between rows only, so the last row gets its own.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace qv::sandbox
