// The send-message service's operations of the send wizard: creative categories and creatives, a
// creative's variables, combo values and content items, the fields a variable can be mapped to, the
// client's attachments, and the deployment that page 2 sets up with its preview count.

#include "SandboxDeploymentChanges.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxQuery.h"

#include "server/QVWebServicesMessages.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace qv::sandbox {

using namespace QVWebServices;
using Send = QVSendMessageSoap;

// Builds the ID from four random 32-bit words read as 16 raw bytes, which gives 32 hexadecimal
// characters. It stands outside the unnamed namespace, so other source files can call it too; here
// CreateAttachment is its user.
QString newAttachmentMessageId()
{
    // This must stay an array: fillRange takes its length from the type, and sizeof below has to
    // give 16 bytes rather than the size of a pointer.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

namespace {

// The attribute lets callers go on without a return after the call, as creativeById does when it
// dereferences its pointer. It also binds this function: raiseFault has to leave by an exception,
// because coming back from a noreturn function is undefined behaviour.
[[noreturn]] void notFound(const QString &message)
{
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, message);
}

// The counterpart of notFound for requests that name existing things but break a rule, such as a
// suppression list given as a recipient list. It is bound by the same promise not to return.
[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

// Looks the creative up or ends the call with a fault, so callers never test for null. Some
// handlers call it for that fault alone and drop the result.
const QVCreative &creativeById(const SandboxState &state, qint32 id)
{
    // value() yields an empty pointer for an unknown ID and adds no entry, so a failed lookup
    // leaves the state unchanged.
    const auto creative = state.sending.creatives.value(id);
    if (!creative)
        notFound(QStringLiteral("There is no creative %1.").arg(id));
    return *creative;
}

// The permissions add up: asking for MODIFY and DEPLOY on a creative with only ModifyAccess gives
// false. An empty list asks for nothing and gives true, and a value other than these three never
// excludes a creative.
bool hasPermissions(const QVCreative &creative, const ArrayOfQVCreativePermission &permissions)
{
    for (const QVCreativePermission permission : permissions) {
        if ((permission == QVCreativePermission::QVCP_MODIFY && !creative.ModifyAccess) ||
            (permission == QVCreativePermission::QVCP_DEPLOY && !creative.DeployAccess) ||
            (permission == QVCreativePermission::QVCP_REPORT && !creative.ReportAccess))
            return false;
    }
    return true;
}

// A deployment that may still be changed: known, and not yet handed to the mailer.
SandboxDeployment &deploymentInSetup(SandboxState &state, qint32 id)
{
    // Uses find rather than value so that the reference returned is the stored deployment and what
    // a handler assigns to it persists. Adding or removing deployments while holding the reference
    // could invalidate it.
    const auto it = state.sending.deployments.find(id);
    if (it == state.sending.deployments.end())
        notFound(QStringLiteral("There is no deployment %1.").arg(id));
    // The status decides here, not the finalized flag. Both finalize operations move the status on
    // to queued or scheduled, so this same test also refuses a second finalization.
    if (it->status != QVDeploymentStatus::QVDS_SETUP)
        invalid(QStringLiteral("The deployment %1 has been finalized and can no longer be changed.").arg(id));
    return *it;
}

// Content item IDs of a content choice: 0 or less for none, else an item of the creative of the kind.
// A deployment about to be finalized: in setup and with its content, unless a test asked this call
// to fail.
SandboxDeployment &deploymentToFinalize(SandboxState &state, qint32 id)
{
    // Comes first so that an unknown or already finalized deployment is refused without using up
    // one of the failures a test asked for.
    SandboxDeployment &deployment = deploymentInSetup(state, id);
    // A countdown: with failFinalizeCalls at 2, two calls that reach this point fail and the third
    // goes through. The fault is raised before the callers assign anything, so the deployment
    // stays in setup and the same call can be tried again.
    if (state.failFinalizeCalls > 0) {
        --state.failFinalizeCalls;
        raiseFault(QVExceptionType::QVET_DATABASEERROR,
                   QStringLiteral("The deployment %1 could not be queued. Please try again.").arg(id));
    }
    // The flag is set by SetDeploymentVariables, which therefore has to succeed once before either
    // finalize operation.
    if (!deployment.variablesSet)
        invalid(QStringLiteral("The deployment %1 has no content or lists yet.").arg(id));
    return deployment;
}

// The kind has to match as well as the ID: if item 7 of the creative is HTML, asking for it with
// text true ends in a fault about a missing text item 7. It returns nothing, so passing without a
// fault is the result.
void checkContentItem(const SandboxState &state, qint32 creativeId, qint32 itemId, bool text)
{
    if (itemId <= 0)
        return;
    // A creative without content items gives an empty list here, so a positive ID then falls
    // through to the fault.
    for (const auto &item : state.creativeTemplates.value(creativeId)) {
        if (item->ID == itemId && item->Text == text)
            return;
    }
    notFound(QStringLiteral("The creative %1 has no %2 content item %3.")
                 .arg(creativeId)
                 .arg(text ? QStringLiteral("text") : QStringLiteral("HTML"))
                 .arg(itemId));
}

// The recipient lists of a send: recipient lists only, each once.
QList<qint32> recipientListsOf(SandboxState &state, const ArrayOfInt &ids)
{
    // Keeps the order of first appearance: the IDs 5, 3, 5 become 5, 3. GetCompatibleFields relies
    // on this for the order of the lists it reports, and the kind of each list is checked before
    // repeats are dropped.
    QList<qint32> lists;
    for (qint32 id : ids) {
        if (!state.listById(id).isRecipientList())
            invalid(QStringLiteral("The list %1 is not a recipient list.").arg(id));
        if (!lists.contains(id))
            lists.append(id);
    }
    return lists;
}

// Serves both template operations; text chooses which of the creative's items are wanted. Each
// entry is a new object, so the reply does not share the stored items.
ArrayOfQVSAMTemplate contentItems(const SandboxState &state, qint32 creativeId, bool text)
{
    // Called for its fault only: without it an unknown creative would look like one that has no
    // content items.
    creativeById(state, creativeId);
    ArrayOfQVSAMTemplate items;
    for (const auto &item : state.creativeTemplates.value(creativeId)) {
        if (item->Text != text)
            continue;
        auto entry = std::make_shared<QVSAMTemplate>();
        entry->ID = item->ID;
        entry->Name = item->Name;
        entry->Text = item->Text;
        items.append(entry);
    }
    return items;
}

// Hands out a copy, so changes to a reply cannot reach the stored attachment. The file's bytes are
// not part of it, since CreateAttachment keeps them apart in attachmentData.
std::shared_ptr<QVSAMAttachment> attachmentInfo(const QVSAMAttachment &attachment)
{
    return std::make_shared<QVSAMAttachment>(attachment);
}

// Accepts a plain name only: "a/b.txt" and "a\b.txt" are refused, as are blank names, the two dot
// names and control characters below 32. Dots inside a name are fine, so "a..b" passes. Trimming
// serves the blank test alone; the caller stores the name as it was given.
bool isOneFileName(const QString &name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32;
    });
}

} // namespace

// Each handler captures nothing and works on the state that comes with the call; it fills out on
// success and raises a fault on failure. The usual path is CreateDeployment, then
// SetDeploymentVariables, optional settings and a schedule, then one of the finalize operations.
// Handlers that change a deployment run their checks before the first assignment, and new ones
// should keep to that, because nothing here rolls a half-made change back.
void addSendMessageHandlers(SandboxDispatcher &d)
{
    // Every category (or those asked for), in the server's order, each with its creatives that allow
    // all the permissions asked for when creatives are wanted. An ID without a category is left out.
    d.add<Send::GetCreativeCategoriesExRequest, Send::GetCreativeCategoriesExResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxSendData &sending = call.state.sending;
            for (const auto &category : sending.categories) {
                // An empty list of IDs means no filter, not no categories.
                if (!in.CategoryIDs.isEmpty() && !in.CategoryIDs.contains(category->ID))
                    continue;
                // The creatives are appended to this copy; on the stored category they would pile
                // up with every call.
                auto item = std::make_shared<QVCreativeCategory>(*category);
                if (in.GetCreatives) {
                    for (const auto &creative : sending.creatives) {
                        if (creative->CategoryID == category->ID &&
                            hasPermissions(*creative, in.PermissionIDs))
                            item->Creatives.append(std::make_shared<QVCreative>(*creative));
                    }
                }
                out.result.append(item);
            }
        });

    // What page 2 shows a row for: the creative builder's variables of the creative that are not
    // hidden, in their row order.
    d.add<Send::GetCreativeVariablesRequest, Send::GetCreativeVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Makes an unknown creative a fault instead of an empty list of rows.
            creativeById(call.state, in.CreativeID);
            // A copy of the list, so sorting it leaves the data's own order alone. The elements
            // are still the stored variables, which is why the loop below only reads them and
            // builds new items.
            ArrayOfQVVariable variables = call.state.creativeVariables.value(in.CreativeID);
            // The stable sort keeps variables with equal RowOrder in the data's order: A with 2, B
            // with 1 and C with 2 come out as B, A, C, the same on every call.
            std::stable_sort(variables.begin(), variables.end(),
                             [](const auto &a, const auto &b) { return a->RowOrder < b->RowOrder; });
            for (const auto &variable : std::as_const(variables)) {
                if (variable->Hidden)
                    continue;
                auto item = std::make_shared<QVSAMVariable>();
                item->ID = variable->ID;
                item->VariableType = variable->VariableType;
                item->EditorType = variable->EditorType;
                item->Name = variable->Name;
                item->ParseName = variable->ParseName;
                // The reply's default value is never null: a variable without one gets an empty
                // value object, and an existing one is copied rather than shared.
                item->DefaultValue = variable->DefaultValue
                                         ? std::make_shared<QVVariableValue>(*variable->DefaultValue)
                                         : std::make_shared<QVVariableValue>();
                item->ForceMap = variable->ForceMap;
                item->DefaultField = variable->DefaultField;
                item->Required = variable->Required;
                item->Readonly = variable->Readonly;
                out.result.append(item);
            }
        });

    d.add<Send::GetVariableComboValuesRequest, Send::GetVariableComboValuesResponse>([](SandboxCall &call,
                                                                                        const auto &in,
                                                                                        auto &out) {
        creativeById(call.state, in.CreativeID);
        const ArrayOfQVVariable variables = call.state.creativeVariables.value(in.CreativeID);
        // Combo values are stored by variable ID alone, so the lookup below would also answer for
        // a variable of another creative. This test ties the variable to the creative given; a
        // hidden variable passes it.
        if (std::none_of(variables.cbegin(), variables.cend(),
                         [&](const auto &v) { return v->ID == in.VariableID; }))
            notFound(
                QStringLiteral("The creative %1 has no variable %2.").arg(in.CreativeID).arg(in.VariableID));
        // A variable that has no combo values gives an empty result, not a fault.
        for (const auto &value : call.state.sending.comboValues.value(in.VariableID))
            out.result.append(std::make_shared<QVComboValue>(*value));
    });

    d.add<Send::GetHTMLTemplatesRequest, Send::GetHTMLTemplatesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The flag false selects the items that are not text, which are the HTML ones.
            out.result = contentItems(call.state, in.CreativeID, false);
        });
    d.add<Send::GetTextTemplatesRequest, Send::GetTextTemplatesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = contentItems(call.state, in.CreativeID, true);
        });

    // The fields of the given recipient lists that can hold a value of the type, in the account's
    // field order, each with the given lists that have it (in the order given).
    d.add<Send::GetCompatibleFieldsRequest, Send::GetCompatibleFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            // The whole request is refused if one of the lists is not a recipient list, before any
            // field is looked at.
            const QList<qint32> lists = recipientListsOf(state, in.Lists);
            for (const auto &field : std::as_const(state.fields)) {
                if (!fieldFitsVariable(field->FieldType, in.VariableType))
                    continue;
                auto compatible = std::make_shared<QVCompatibleField>();
                compatible->ID = field->ID;
                compatible->Name = field->Name;
                for (qint32 id : lists) {
                    if (state.lists.value(id).fieldIds.contains(field->ID))
                        compatible->CommonLists.append(id);
                }
                // A field that fits the type but is in none of the given lists is left out. With
                // lists 4 and 9 and a field only in 9, the field is reported with CommonLists
                // holding just 9; with no lists given the result is empty.
                if (!compatible->CommonLists.isEmpty())
                    out.result.append(compatible);
            }
        });

    d.add<Send::GetAttachmentsRequest, Send::GetAttachmentsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &attachment : call.state.sending.attachments)
                out.result.append(attachmentInfo(*attachment));
        });

    // A file of one name (no folder); the same name twice is two attachments, as uploads are.
    d.add<Send::CreateAttachmentRequest, Send::CreateAttachmentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            if (!isOneFileName(in.FileName))
                invalid(QStringLiteral("The file name %1 is not allowed.").arg(in.FileName));
            SandboxSendData &sending = call.state.sending;
            auto attachment = std::make_shared<QVSAMAttachment>();
            // Takes the current number and moves the counter on. Deleting does not turn it back,
            // so a new attachment does not take over the ID of a deleted one that a deployment may
            // still name.
            attachment->ID = sending.nextAttachmentId++;
            attachment->FileName = in.FileName;
            attachment->Description = in.Description;
            attachment->MessageID = newAttachmentMessageId();
            sending.attachments.insert(attachment->ID, attachment);
            // The bytes are stored under the same ID as the description of the file. The two maps
            // have to stay in step, so DeleteAttachment removes from both.
            sending.attachmentData.insert(attachment->ID, in.Data);
            out.result = attachment->ID;
        });

    d.add<Send::DeleteAttachmentRequest, Send::DeleteAttachmentResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSendData &sending = call.state.sending;
            // remove reports whether there was an entry, so the lookup and the removal are one
            // step and an unknown ID raises the fault before attachmentData is touched.
            if (!sending.attachments.remove(in.AttachmentID))
                raiseFault(QVExceptionType::QVET_ATTACHMENTNOTFOUND,
                           QStringLiteral("There is no attachment %1.").arg(in.AttachmentID));
            sending.attachmentData.remove(in.AttachmentID);
        });

    d.add<Send::CreateDeploymentRequest, Send::CreateDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The creative and the right to send it are checked before an ID is drawn, so a
            // refused call neither uses up a number nor leaves a deployment behind.
            const QVCreative &creative = creativeById(call.state, in.CreativeID);
            if (!creative.DeployAccess)
                raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                           QStringLiteral("You may not send the creative %1.").arg(creative.Name));
            SandboxSendData &sending = call.state.sending;
            SandboxDeployment deployment;
            deployment.id = sending.nextDeploymentId++;
            deployment.creativeId = in.CreativeID;
            deployment.userId = call.currentUser().id();
            deployment.name = in.Name;
            deployment.created = deployment.modified = QDateTime::currentDateTime();
            // The map holds its own copy, so a field assigned to the local object after this line
            // would be lost.
            sending.deployments.insert(deployment.id, deployment);
            out.result = deployment.id;
        });

    d.add<Send::UpdateDeploymentRequest, Send::UpdateDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            // The last argument tells deploymentToChange which kind of change is meant. The
            // reference it returns is the stored deployment, so the assignments below take effect
            // at once and have to come after the check of the creative.
            SandboxDeployment &deployment =
                deploymentToChange(call.state, in.DeploymentID, DeploymentChange::Settings);
            const QVCreative &creative = creativeById(call.state, in.CreativeID);
            if (!creative.DeployAccess)
                raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                           QStringLiteral("You may not send the creative %1.").arg(creative.Name));
            deployment.creativeId = in.CreativeID;
            deployment.name = in.Name;
            deployment.modified = QDateTime::currentDateTime();
        });

    // Checked as a whole before anything is stored, so that a refused call leaves the deployment as
    // it was.
    d.add<Send::SetDeploymentVariablesRequest, Send::SetDeploymentVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            SandboxDeployment &deployment = deploymentInSetup(state, in.DeploymentID);
            // Content items and variables are checked against the creative the deployment has now,
            // not one named in the request, so a change of creative by UpdateDeployment has to
            // come before this call.
            const qint32 creativeId = deployment.creativeId;
            const QList<qint32> lists = recipientListsOf(state, in.RecipientLists);
            for (qint32 id : in.Attachments) {
                if (!state.sending.attachments.contains(id))
                    raiseFault(QVExceptionType::QVET_ATTACHMENTNOTFOUND,
                               QStringLiteral("There is no attachment %1.").arg(id));
            }
            // Content may be missing altogether: the checks are then skipped and the empty pointer
            // is stored. A missing entry within the conditional values is refused, because it
            // would be dereferenced.
            if (const auto &content = in.TemplateValue) {
                checkContentItem(state, creativeId, content->HtmlTemplate, false);
                checkContentItem(state, creativeId, content->TextTemplate, true);
                for (const auto &conditional : content->ConditionalValues) {
                    if (!conditional)
                        invalid(QStringLiteral("A conditional content choice is missing."));
                    checkContentItem(state, creativeId, conditional->HtmlTemplate, false);
                    checkContentItem(state, creativeId, conditional->TextTemplate, true);
                }
            }
            const ArrayOfQVVariable variables = state.creativeVariables.value(creativeId);
            // Collects the variables met so far, so that each has at most one mapping and a second
            // one is refused instead of overriding the first.
            QSet<qint32> mapped;
            for (const auto &mapping : in.VariableMapping) {
                if (!mapping)
                    invalid(QStringLiteral("A variable mapping is missing."));
                if (std::none_of(variables.cbegin(), variables.cend(),
                                 [&](const auto &v) { return v->ID == mapping->VariableID; }))
                    notFound(QStringLiteral("The creative %1 has no variable %2.")
                                 .arg(creativeId)
                                 .arg(mapping->VariableID));
                if (mapped.contains(mapping->VariableID))
                    invalid(QStringLiteral("The variable %1 is mapped twice.").arg(mapping->VariableID));
                mapped.insert(mapping->VariableID);
                // The result is dropped, as the call is there to check the ID. Zero or less means
                // that the variable is not mapped to a field, and there is nothing to look up.
                if (mapping->FieldID > 0)
                    state.fieldById(mapping->FieldID);
            }
            // From here on nothing can raise a fault. The lists are stored without repeats, as
            // recipientListsOf returned them, while attachments and mappings are stored as given
            // and replace those of an earlier call.
            deployment.templateValue = in.TemplateValue;
            deployment.recipientLists = lists;
            deployment.attachments = in.Attachments;
            deployment.variableMappings = in.VariableMapping;
            deployment.proof = in.ProofDeployment;
            // Opens the way to finalizing: deploymentToFinalize refuses a deployment without this
            // flag.
            deployment.variablesSet = true;
            deployment.modified = QDateTime::currentDateTime();
        });

    // The actions a deployment can notify about are the events of the sandbox's data; the first two
    // are notified by default. The address is the user's own until one is set.
    d.add<Send::GetDeploymentNotifyRequest, Send::GetDeploymentNotifyResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Only the deployment's existence matters here, so the settings can still be read
            // after it has been finalized.
            const auto it = call.state.sending.deployments.constFind(in.DeploymentID);
            if (it == call.state.sending.deployments.cend())
                notFound(QStringLiteral("There is no deployment %1.").arg(in.DeploymentID));
            int index = 0;
            for (const auto &event : call.state.queryEvents) {
                if (!event)
                    continue;
                auto notify = std::make_shared<QVEventNotify>();
                notify->EventID = event->ID;
                notify->EventName = event->Name;
                notify->Notify = it->notifySet && it->notifyEvents.contains(event->ID);
                // The index moves on only for events that exist: with a missing entry followed by
                // A, B and C, it is A and B that are marked as defaults. Until SetDeploymentNotify
                // has been called, Notify is false even for those two, so a client has to look at
                // Default itself.
                notify->Default = index++ < 2;
                out.result.append(notify);
            }
            out.NotifyComplete = it->notifyComplete;
            // Once the settings have been stored their address is returned even if it is empty;
            // the user's own address does not come back in its place.
            if (it->notifySet)
                out.NotifyEmail = it->notifyEmail;
            else if (const auto &info = call.currentUser().info)
                out.NotifyEmail = info->Email;
        });

    d.add<Send::SetDeploymentSuppressionRequest, Send::SetDeploymentSuppressionResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            SandboxDeployment &deployment =
                deploymentToChange(state, in.DeploymentID, DeploymentChange::Schedule);
            // The lists and the threshold are all checked before anything is stored, so one wrong
            // list leaves the former suppression settings in force.
            for (qint32 id : in.SuppressLists) {
                if (state.listById(id).isRecipientList())
                    invalid(QStringLiteral("The list %1 is not a suppression list.").arg(id));
            }
            // Both ends are allowed. The range is the one PreviewDeploymentTotal counts over, so
            // each accepted threshold has an entry there: 5 is entry 25.
            if (in.HealthThreshold < -20 || in.HealthThreshold > 30)
                invalid(QStringLiteral("The health threshold %1 is out of range.").arg(in.HealthThreshold));
            deployment.suppressionLists = in.SuppressLists;
            deployment.suppressEvents = in.SuppressEvents;
            deployment.healthThreshold = in.HealthThreshold;
            deployment.suppressionSet = true;
            deployment.modified = QDateTime::currentDateTime();
        });

    d.add<Send::SetDeploymentNotifyRequest, Send::SetDeploymentNotifyResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDeployment &deployment =
                deploymentToChange(call.state, in.DeploymentID, DeploymentChange::Settings);
            // The event IDs are stored unchecked. GetDeploymentNotify looks them up from its own
            // list of events, so an ID that is not in that list simply has no effect there.
            deployment.notifyComplete = in.NotifyComplete;
            deployment.notifyEvents = in.NotifyEvents;
            deployment.notifyEmail = in.NotifyEmail;
            deployment.notifySet = true;
            deployment.modified = QDateTime::currentDateTime();
        });

    d.add<Send::SetDeploymentSmartlistRefreshRequest, Send::SetDeploymentSmartlistRefreshResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            deploymentToChange(call.state, in.DeploymentID, DeploymentChange::Settings).smartlistRefresh =
                in.RefreshSmartlists;
        });

    d.add<Send::SetDeploymentScheduleRequest, Send::SetDeploymentScheduleResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDeployment &deployment =
                deploymentToChange(call.state, in.DeploymentID, DeploymentChange::Schedule);
            // After finalizing, a new time is more than a stored field, so rescheduleDeployment
            // takes over the whole change. The return keeps the plain assignment below for
            // deployments that are still being set up.
            if (deployment.finalized) {
                rescheduleDeployment(call.state, deployment, in.Schedule);
                return;
            }
            // The finalize operations read an invalid time as no schedule at all, so storing one
            // here would count as taking the schedule away.
            if (!in.Schedule.isValid())
                invalid(QStringLiteral("The schedule is not a date and time."));
            deployment.schedule = in.Schedule;
            deployment.modified = QDateTime::currentDateTime();
        });

    d.add<Send::SetDeploymentThrottleRequest, Send::SetDeploymentThrottleResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDeployment &deployment =
                deploymentToChange(call.state, in.DeploymentID, DeploymentChange::Settings);
            // (0, 0) lifts the limit; anything else needs both numbers.
            if ((in.Choke != 0 || in.ChokeInterval != 0) && (in.Choke <= 0 || in.ChokeInterval <= 0))
                invalid(QStringLiteral("A throttle needs a positive number of messages and seconds."));
            // Reached only with two zeros or two positive numbers: (100, 60) is stored, while
            // (100, 0) and (-5, 60) have been refused.
            deployment.choke = in.Choke;
            deployment.chokeInterval = in.ChokeInterval;
            deployment.modified = QDateTime::currentDateTime();
        });

    d.add<Send::FinalizeDeploymentRequest, Send::FinalizeDeploymentResponse>([](SandboxCall &call,
                                                                                const auto &in, auto &) {
        SandboxDeployment &deployment = deploymentToFinalize(call.state, in.DeploymentID);
        // Sending now needs no schedule, and one that was set earlier is neither checked nor
        // cleared.
        if (!in.SendNow && !deployment.schedule.isValid())
            invalid(QStringLiteral("The deployment %1 has no schedule.").arg(in.DeploymentID));
        // The flag and the status change together and serve different readers:
        // SetDeploymentSchedule goes by the flag to reschedule, and deploymentInSetup goes by the
        // status to refuse further setup.
        deployment.finalized = true;
        deployment.sendNow = in.SendNow;
        deployment.status = in.SendNow ? QVDeploymentStatus::QVDS_QUEUED : QVDeploymentStatus::QVDS_SCHEDULED;
        deployment.modified = QDateTime::currentDateTime();
    });

    d.add<Send::FinalizeRecurringDeploymentRequest, Send::FinalizeRecurringDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDeployment &deployment = deploymentToFinalize(call.state, in.DeploymentID);
            // Tested before the end date, since the comparison below means something only with a
            // valid start. A recurring deployment cannot be sent at once, so the schedule is
            // required in every case.
            if (!deployment.schedule.isValid())
                invalid(QStringLiteral("The deployment %1 has no schedule.").arg(in.DeploymentID));
            // An end equal to the start is refused as well.
            if (!(in.Enddate > deployment.schedule))
                invalid(QStringLiteral("The recurrence must end after the scheduled start."));
            deployment.finalized = true;
            deployment.recurring = true;
            deployment.frequency = in.Frequency;
            deployment.recurrenceEnd = in.Enddate;
            deployment.status = QVDeploymentStatus::QVDS_SCHEDULED;
            deployment.modified = QDateTime::currentDateTime();
        });

    // The recipients the deployment would reach, by health threshold. Each recipient of the
    // recipient lists counts once, unless it unsubscribed, has no address, or its address (or its
    // domain, or the address's MD5) is on one of the suppression lists. Suppress events take nobody
    // out: the sandbox records no actions of recipients. Health comes from
    // SandboxState::emailHealth; entry i (0 to 50) counts those of health i - 20 or higher, so the
    // first entry is everyone.
    d.add<Send::PreviewDeploymentTotalRequest, Send::PreviewDeploymentTotalResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            // The deployment only has to exist, in whatever status. The lists come from the
            // request, so a preview works before SetDeploymentVariables has stored any, and it
            // changes nothing in the deployment.
            if (!state.sending.deployments.contains(in.DeploymentID))
                notFound(QStringLiteral("There is no deployment %1.").arg(in.DeploymentID));
            const QList<qint32> lists = recipientListsOf(state, in.RecipientLists);
            // Entries are grouped by list type because the type decides what an address is
            // compared by. Several suppression lists of one type share a set, so a recipient needs
            // one lookup for each type rather than for each list.
            QHash<QVListType, QSet<QString>> suppressed;
            for (qint32 id : in.SuppressionLists) {
                const SandboxList &list = state.listById(id);
                if (list.isRecipientList())
                    invalid(QStringLiteral("The list %1 is not a suppression list.").arg(id));
                QSet<QString> &keys = suppressed[list.list->ListType];
                for (auto it = list.entries.cbegin(); it != list.entries.cend(); ++it)
                    keys.insert(it.value().trimmed().toCaseFolded());
            }
            constexpr int lowest = -20;
            constexpr int positions = 51;
            QList<qint32> atHealth(positions, 0);
            QSet<qint32> seen;
            for (qint32 listId : lists) {
                for (const SandboxRow &row : state.lists.value(listId).rows) {
                    if (seen.contains(row.id))
                        continue;
                    // Marked before the other tests, so a recipient who is dropped is not examined
                    // again in the next list. The outcome depends on the recipient and not on the
                    // list, so a second look could change nothing.
                    seen.insert(row.id);
                    const SandboxRecipient *recipient = state.findRecipient(row.id);
                    if (!recipient || recipient->unsubscribed)
                        continue;
                    const QString address = recipientAddress(state, *recipient);
                    if (address.trimmed().isEmpty())
                        continue;
                    bool onList = false;
                    // The key is worked out anew for each type, and the loop ends at the first
                    // match.
                    for (auto it = suppressed.cbegin(); it != suppressed.cend() && !onList; ++it)
                        onList = it.value().contains(suppressionKey(it.key(), address));
                    if (onList)
                        continue;
                    // Holding the health within -20 to 30 keeps the index below within 0 to 50: a
                    // health of 45 counts as 30 and lands in entry 50. Nobody is lost at the ends,
                    // so the first total still covers everyone.
                    const int health =
                        std::clamp(SandboxState::emailHealth(*recipient), lowest, lowest + positions - 1);
                    ++atHealth[health - lowest];
                }
            }
            // Adds up from the top, so one pass turns the counts for each health into counts for
            // that health or higher. With one recipient at 30 and two at 0, entries 50 down to 21
            // hold 1, and entries 20 down to 0 hold 3. The list starts with empty pointers, and
            // the loop fills every one.
            qint32 orHigher = 0;
            ArrayOfHealthCount counts(positions);
            for (int i = positions - 1; i >= 0; --i) {
                orHigher += atHealth.at(i);
                counts[i] = std::make_shared<HealthCount>(HealthCount{lowest + i, orHigher});
            }
            out.result = counts;
        });
}

} // namespace qv::sandbox
