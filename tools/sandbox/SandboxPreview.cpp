/*
 * Builds the message a recipient of a deployment would get, as HTML, as plain text or as a served
 * page. A record number stands for a place in the list that previewRecipients works out anew on
 * each call, so the number check, the rendering and the page agree as long as the lists and
 * recipients stay the same. The SAMPreviewEx handler turns deployment and record into an
 * identifier, and previewPage and the report handler read that identifier back and go through
 * renderPreview. The functions store nothing in the state.
 */
#include "SandboxPreview.h"

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxQuery.h"

#include "server/QVWebServicesMessages.h"

#include <QRegularExpression>
#include <QSet>

namespace qv::sandbox {

using namespace QVWebServices;
using Send = QVSendMessageSoap;

namespace {

// The order is that of the deployment's lists and then of the rows in each, and this order is what
// gives a record its number. The result holds pointers from the state rather than copies, so use
// it before the state changes.
QList<const SandboxRecipient *> previewRecipients(const SandboxState &state,
                                                  const SandboxDeployment &deployment)
{
    QList<const SandboxRecipient *> recipients;
    QSet<qint32> seen;
    for (qint32 listId : deployment.recipientLists) {
        for (const SandboxRow &row : state.lists.value(listId).rows) {
            if (seen.contains(row.id))
                continue;
            // Marked before the checks below, so a recipient who is left out is not looked up
            // again when a later list names the same id.
            seen.insert(row.id);
            const SandboxRecipient *recipient = state.findRecipient(row.id);
            if (!recipient || recipient->unsubscribed ||
                recipientAddress(state, *recipient).trimmed().isEmpty())
                continue;
            recipients.append(recipient);
        }
    }
    return recipients;
}

// Reads back what previewMessageId writes: preview-12-3 gives deployment 12 and record 3. At most
// nine digits are taken per number, so the largest value, 999999999, still fits the 32-bit
// integers. Whether the deployment and record exist is left to the caller.
std::optional<std::pair<qint32, int>> parseMessageId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("^preview-(\\d{1,9})-(\\d{1,9})$"));
    const QRegularExpressionMatch match = form.match(id);
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair{match.captured(1).toInt(), match.captured(2).toInt()};
}

// The reference points into the state's container, so it holds good just as long as the deployment
// stays there. The code after the check counts on raiseFault not returning.
const SandboxDeployment &deploymentOf(const SandboxState &state, qint32 id)
{
    const auto it = state.sending.deployments.constFind(id);
    if (it == state.sending.deployments.cend())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no deployment %1.").arg(id));
    return it.value();
}

} // namespace

int previewRecordCount(const SandboxState &state, const SandboxDeployment &deployment)
{
    // A deployment with lists can count 0 here, when its rows name nobody who passes the checks;
    // then no record number is valid. Without lists the count is 1, for the message that is
    // rendered without a recipient.
    return deployment.recipientLists.isEmpty() ? 1 : int(previewRecipients(state, deployment).size());
}

QString previewMessageId(qint32 deploymentId, int record)
{
    return QStringLiteral("preview-%1-%2").arg(deploymentId).arg(record);
}

// Gives nullopt for an unknown deployment or a record outside 1 to the count. A deployment without
// usable content still gives a string, an empty one, so callers must test the optional and not the
// text.
std::optional<QString> renderPreview(const SandboxState &state, qint32 deploymentId, int record)
{
    const auto it = state.sending.deployments.constFind(deploymentId);
    if (it == state.sending.deployments.cend())
        return std::nullopt;
    const SandboxDeployment &deployment = it.value();
    const SandboxRecipient *recipient = nullptr;
    if (!deployment.recipientLists.isEmpty()) {
        const auto recipients = previewRecipients(state, deployment);
        if (record < 1 || record > recipients.size())
            return std::nullopt;
        recipient = recipients.at(record - 1);
    } else if (record != 1) {
        return std::nullopt;
    }
    QString html;
    // An id of 0 means that no template is set. The HTML content comes first; the text content is
    // used when there is no HTML content stored, escaped so that its own angle brackets show as
    // text inside the pre element.
    const qint32 htmlId = deployment.templateValue ? deployment.templateValue->HtmlTemplate : 0;
    const qint32 textId = deployment.templateValue ? deployment.templateValue->TextTemplate : 0;
    if (htmlId && state.templateContents.contains(htmlId))
        html = state.templateContents.value(htmlId);
    else if (textId && state.templateContents.contains(textId))
        html = QStringLiteral("<pre>") + state.templateContents.value(textId).toHtmlEscaped() +
               QStringLiteral("</pre>");
    for (const auto &variable : state.creativeVariables.value(deployment.creativeId)) {
        // An empty ParseName would match between all characters of the text, so such a variable is
        // passed over.
        if (!variable || variable->ParseName.isEmpty())
            continue;
        QString value = variable->DefaultValue ? variable->DefaultValue->Value : QString();
        // The loop does not stop at a match, so the last mapping for a variable decides. A mapping
        // with neither a field nor a value leaves what was there before, at first the default.
        for (const auto &mapping : deployment.variableMappings) {
            if (!mapping || mapping->VariableID != variable->ID)
                continue;
            // A mapped field replaces the default even when the recipient has nothing in it.
            // Without a recipient it gives an empty string.
            if (mapping->FieldID != 0)
                value = recipient ? recipient->values.value(mapping->FieldID) : QString();
            else if (mapping->Value)
                value = mapping->Value->Value;
        }
        // HTML variables go in as markup; other kinds are escaped, so a value such as a<b shows as
        // typed and does not open a tag.
        const bool markup = variable->VariableType == QVVariableType::QVVT_HTML;
        html.replace(variable->ParseName, markup ? value : value.toHtmlEscaped(), Qt::CaseInsensitive);
    }
    return html;
}

QString previewText(const QString &html)
{
    QString text = html;
    static const QRegularExpression blockEnd(QStringLiteral("</(p|div|h[1-6]|li|tr|pre)>|<br\\s*/?>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Line ends go in while the closing tags are still there to mark them, then the tags are
    // dropped: <p>a</p><p>b</p> becomes a and b on two lines. Entities come after that, or an
    // escaped &lt;b&gt; would be taken for a tag and lost.
    text.replace(blockEnd, QStringLiteral("\n"));
    text.remove(tag);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // The ampersand must come last. Escaped text &amp;lt; then ends as &lt;, as the reader would
    // see it; decoded first, it would go on to become a plain angle bracket.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

std::optional<QByteArray> previewPage(const SandboxState &state, const QString &path, const QString &query)
{
    // The path must match exactly, with the closing slash. A wrong path, a malformed identifier
    // and an unknown record all give nullopt, so the caller sees no difference between them.
    if (!state.client || path != QStringLiteral("/content/") + state.client->Directory + QLatin1Char('/'))
        return std::nullopt;
    const auto id = parseMessageId(query);
    if (!id)
        return std::nullopt;
    const std::optional<QString> html = renderPreview(state, id->first, id->second);
    if (!html)
        return std::nullopt;
    return (QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Preview</title></head><body>") +
            *html + QStringLiteral("</body></html>"))
        .toUtf8();
}

void addPreviewHandlers(SandboxDispatcher &d)
{
    d.add<Send::SAMPreviewExRequest, Send::SAMPreviewExResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxDeployment &deployment = deploymentOf(call.state, in.DeploymentID);
            if (in.RecordNumber < 1 || in.RecordNumber > previewRecordCount(call.state, deployment))
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The deployment has no record %1.").arg(in.RecordNumber));
            out.result = previewMessageId(in.DeploymentID, in.RecordNumber);
        });
    d.add<Send::GetSAReportRequest, Send::GetSAReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const auto id = parseMessageId(in.MessageID);
            // The message is rendered just to learn whether it exists; the report below is fixed
            // and does not depend on the content. Its score is the sum of its rows: 1.2 + 0.8 +
            // 0.5 = 2.5.
            if (!id || !renderPreview(call.state, id->first, id->second))
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("There is no message %1.").arg(in.MessageID));
            const auto row = [](const char *points, const char *rule, const char *desc) {
                auto r = std::make_shared<SAReportRow>();
                r->points = QString::fromLatin1(points);
                r->rule = QString::fromLatin1(rule);
                r->desc = QString::fromLatin1(desc);
                return r;
            };
            out.result = std::make_shared<SAReport>();
            out.result->score = QStringLiteral("2.5");
            out.result->Rows = {row("1.2", "HTML_MESSAGE", "The message holds <html> parts"),
                                row("0.8", "MIME_HTML_ONLY", "Only an HTML part & no text part"),
                                row("0.5", "NO_RELAYS", "Informational: the message was not relayed")};
        });
}

} // namespace qv::sandbox
