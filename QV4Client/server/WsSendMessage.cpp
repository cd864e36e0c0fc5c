/*
 * Wraps the requests of the send-message service: each function runs one lambda through wsCall or
 * wsCallInto, which hands it the token and carries the pair of status texts. Answers land in the
 * session or in a caller's reference. The functions share state through the session: the category
 * list and its selected index lead to the creatives, CurrentCreative feeds the content and setup
 * requests, and DeploymentID ties the deployment steps together. The order for a deployment is
 * setup first, then preview count, schedule or throttle, and finalizing last, since finalizing
 * sets DeploymentID back to 0.
 */
#include "server/WsSendMessage.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WsCall.h"

#include "foundation/FixDst.h"

using namespace QVWebServices;

namespace {

// Looks the proxy up in the session anew at each use instead of holding on to it, so a service
// object put into the session later is picked up by the next call.
QVSendMessageSoap &sendMessage()
{
    return wsProxy(Session().SendMessageService, "SendMessageService");
}

// The wrappers that work on the current creative need one; without it there is nothing to ask for.
qint32 currentCreativeID()
{
    // Callers evaluate this inside their request lambda, so the exception is thrown before the
    // service method runs and takes the same way out as a failed request.
    if (!Session().CurrentCreative)
        throw std::logic_error("No creative is selected");
    return Session().CurrentCreative->ID;
}

} // namespace

void WsGetCreativeCategoriesEx(QVCreativePermission Permission)
{
    QVSession &s = Session();
    // Only this function creates the service on demand; the others here count on it being in the
    // session already, so this check has to come before the request.
    if (!s.SendMessageService)
        CreateSendMessageService();
    wsCallInto(s.CreativeCategories, WsCache::Releases, "frmstring26",
               QStringLiteral("Requesting Creative Categories"), "frmstring27",
               QStringLiteral("Received List of Creatives"), [&](const QString &token) {
                   // The empty ID list names no particular category and the final false leaves the
                   // creatives out. WsGetCategoryCreatives uses the same service method with one
                   // ID and true to get them.
                   return sendMessage().GetCreativeCategoriesEx(token, {}, {Permission}, false);
               });
}

void WsGetCategoryCreatives(QVCreativePermission Permission)
{
    QVSession &s = Session();
    wsCall("frmstring28", QStringLiteral("Requesting Creatives"), "frmstring27",
           QStringLiteral("Received List of Creatives"), [&](const QString &token) {
               // value() gives a null pointer for an index outside the list, such as -1 or an
               // index into an empty list, so a missing selection and a null entry both end in the
               // exception below.
               const std::shared_ptr<QVCreativeCategory> category =
                   s.CreativeCategories.value(s.SelectedCreativeCategoryIndex);
               if (!category)
                   throw std::logic_error("No creative category is selected");
               const qint32 categoryID = category->ID;

               // What is needed of the current creative is noted before the request. The 0 is only
               // a filler: currentID is read solely when currentInCategory is true, which requires
               // a current creative.
               const bool hadCurrent = s.CurrentCreative != nullptr;
               const qint32 currentID = hadCurrent ? s.CurrentCreative->ID : 0;
               const bool currentInCategory = hadCurrent && s.CurrentCreative->CategoryID == categoryID;
               // The old list is emptied before the request, so a failed call leaves
               // CategoryCreatives empty. CurrentCreative shares ownership of its entry and
               // therefore outlives the clearing, and a failure leaves it as it was.
               s.CategoryCreatives.clear();

               const ArrayOfQVCreativeCategory answer =
                   sendMessage().GetCreativeCategoriesEx(token, {categoryID}, {Permission}, true);
               // One category was asked for, so only the first entry counts. An empty answer or a
               // null entry yields an empty creative list rather than an error.
               const std::shared_ptr<QVCreativeCategory> returned = answer.value(0);
               const ArrayOfQVCreative creatives = returned ? returned->Creatives : ArrayOfQVCreative();
               if (currentInCategory) {
                   // The current creative is an entry of the list it was picked from; the fresh list
                   // replaces the old one, and a creative that left it is no longer current.
                   s.CurrentCreative = nullptr;
                   // The match goes by ID because the answer holds new objects, so the old pointer
                   // would never compare equal. With current ID 7, an answer of 5, 7, 9 makes the
                   // new 7 current, while an answer of 5, 9 leaves CurrentCreative null.
                   for (const auto &creative : creatives) {
                       if (creative && creative->ID == currentID) {
                           s.CurrentCreative = creative;
                           break;
                       }
                   }
               }
               s.CategoryCreatives = creatives;
           });
}

void WsGetCreativeVariables()
{
    wsCallInto(Session().CreativeVariables, WsCache::Keeps, "frmstring30",
               QStringLiteral("Requesting Creative Variables"), "frmstring31",
               QStringLiteral("Received List of Variables"), [](const QString &token) {
                   return sendMessage().GetCreativeVariables(token, currentCreativeID());
               });
}

void WsGetListCategories()
{
    wsCallInto(Session().ListCategories, WsCache::Releases, "frmstring29",
               QStringLiteral("Requesting List Categories"), "frmstring32",
               QStringLiteral("Received List Categories"),
               [](const QString &token) { return sendMessage().GetListCategories(token); });
}

void WsSAMGetAllLists(ArrayOfQVSAMList &Lists)
{
    // The assignment happens only after wsCall has returned, so when the call throws, the caller's
    // Lists keeps its earlier contents.
    Lists = wsCall("frmstring33", QStringLiteral("Requesting Default Lists"), "frmstring34",
                   QStringLiteral("Received Default Lists"),
                   [](const QString &token) { return sendMessage().SAMGetAllLists(token, true); });
}

void WsGetCompatibleFields(QVVariableType VariableType)
{
    QVSession &s = Session();
    // The service takes bare IDs, so they are collected before the call in the order of
    // SelectedLists, with duplicates kept: lists 3 and 8 are sent as 3, 8. With nothing selected
    // an empty array is sent and the request is still made.
    ArrayOfInt lists;
    lists.reserve(s.SelectedLists.size());
    for (const TSelList &list : s.SelectedLists)
        lists.append(list.ID);
    // The previous fields are dropped before the call (whoever still holds one keeps it).
    wsCallInto(s.CompatibleFields, WsCache::Releases, "frmstring35", QStringLiteral("Requesting Fields"),
               "frmstring36", QStringLiteral("Received Fields"), [&](const QString &token) {
                   return sendMessage().GetCompatibleFields(token, VariableType, lists);
               });
}

void WsGetAttachments()
{
    wsCallInto(Session().AvailableAttachments, WsCache::Releases, "frmstring37",
               QStringLiteral("Requesting Attachments"), "frmstring38",
               QStringLiteral("Received Attachments"),
               [](const QString &token) { return sendMessage().GetAttachments(token); });
}

void WsCreateAttachment(const QString &FileName, const QString &Description)
{
    // The file is read into memory before wsCall starts, so reading it is not part of the request.
    // AvailableAttachments is not changed here; WsGetAttachments has to run again for the new
    // attachment to appear in it.
    const QByteArray data = wsReadWholeFile(FileName);
    wsCall("frmstring39", QStringLiteral("Creating Attachment"), "frmstring40",
           QStringLiteral("Created Attachment"), [&](const QString &token) {
               sendMessage().CreateAttachment(token, wsFileNameOnly(FileName), Description, data);
           });
}

void WsDeleteAttachment(qint32 AttachmentID)
{
    // The cached AvailableAttachments still lists the attachment afterwards, until
    // WsGetAttachments fetches the list again.
    wsCall("frmstring41", QStringLiteral("Deleting Attachment"), "frmstring42",
           QStringLiteral("Deleted Attachment"),
           [&](const QString &token) { sendMessage().DeleteAttachment(token, AttachmentID); });
}

void WsGetHTMLTemplates()
{
    wsCallInto(Session().HTMLTemplates, WsCache::Releases, "frmstring43",
               QStringLiteral("Requesting HTML Content Items"), "frmstring44",
               QStringLiteral("Received HTML Content Items"), [](const QString &token) {
                   return sendMessage().GetHTMLTemplates(token, currentCreativeID());
               });
}

void WsGetTextTemplates()
{
    wsCallInto(
        Session().TextTemplates, WsCache::Releases, "frmstring45", QStringLiteral("Requesting Content Items"),
        "frmstring46", QStringLiteral("Received Content Items"),
        [](const QString &token) { return sendMessage().GetTextTemplates(token, currentCreativeID()); });
}

void WsSendDeploymentSetup()
{
    QVSession &s = Session();
    wsCall("frmstring47", QStringLiteral("Sending Preview Deployment to Server"), "frmstring48",
           QStringLiteral("Done Sending Preview Deployment to Server"), [&](const QString &token) {
               QVSendMessageSoap &service = sendMessage();
               // Fetched before anything is sent, so without a current creative no deployment is
               // created or updated.
               const qint32 creativeID = currentCreativeID();
               // A refused update is the failure it is: the deployment stays as it was on the server
               // and DeploymentID keeps naming it (only finalizing clears it), and no second
               // deployment is made behind the user's back.
               if (s.DeploymentID == 0)
                   s.DeploymentID = service.CreateDeployment(token, creativeID, QString());
               else
                   service.UpdateDeployment(token, s.DeploymentID, creativeID, QString());
               // Fills in an empty value object where a mapping has none, and passes over null
               // mappings. The mappings are shared pointers held by the session, so the filled-in
               // values stay there after the call.
               for (const auto &mapping : s.VariableMappings) {
                   if (mapping && !mapping->Value)
                       mapping->Value = std::make_shared<QVVariableValue>();
               }
               // This has to follow the create or update, because it needs a valid DeploymentID.
               // If it fails after a create, the new ID is already stored, so the next attempt
               // takes the update branch: an ID going from 0 to 42 is then updated as 42.
               service.SetDeploymentVariables(token, s.DeploymentID, s.TemplateValue, s.RecipientListIDs,
                                              s.AttachmentIDs, s.VariableMappings, s.ProofDeployment);
           });
}

void WsPreviewDeploymentTotal()
{
    QVSession &s = Session();
    wsCall("frmstring51", QStringLiteral("Getting Preview Count"), "frmstring52",
           QStringLiteral("Received Preview Count"), [&](const QString &token) {
               // The answer goes into a local first, so a failed request leaves both PreviewTotals
               // and PreviewTotal at their previous values and the two stay in step.
               ArrayOfHealthCount totals = sendMessage().PreviewDeploymentTotal(
                   token, s.DeploymentID, s.RecipientListIDs, s.SuppressionListIDs, s.SuppressEventIDs);
               s.PreviewTotals = std::move(totals);
               const std::shared_ptr<HealthCount> first = s.PreviewTotals.value(0);
               s.PreviewTotal = first ? first->Count : 0;
           });
}

// A finalized deployment is done with, so DeploymentID is cleared; a refused one is still in setup on
// the server, and keeping its ID lets the user try again on the same deployment.
void WsFinalizeDeployment(bool SendNow)
{
    wsCall("frmstring49", QStringLiteral("Sending Deployment to Server"), "frmstring50",
           QStringLiteral("Done Sending Deployment to Server"), [&](const QString &token) {
               sendMessage().FinalizeDeployment(token, Session().DeploymentID, SendNow);
           });
    // Reached only when wsCall returned without throwing. With the ID at 0, the next
    // WsSendDeploymentSetup creates a new deployment instead of updating the finalized one.
    Session().DeploymentID = 0;
}

void WsFinalizeRecurringDeployment(const QDateTime &EndDate, QVRecurringScheduleType Frequency)
{
    wsCall("frmstring49", QStringLiteral("Sending Deployment to Server"), "frmstring50",
           QStringLiteral("Done Sending Deployment to Server"), [&](const QString &token) {
               sendMessage().FinalizeRecurringDeployment(token, Session().DeploymentID, EndDate, Frequency);
           });
    // Follows the same rule as WsFinalizeDeployment: an exception from wsCall skips this line and
    // the ID survives for another try.
    Session().DeploymentID = 0;
}

void WsGetVariableComboValues(qint32 VariableID, ArrayOfQVComboValue &Values)
{
    // The variable is looked up within the current creative, so one must be selected. As the
    // result is assigned after the call, a failure leaves Values untouched.
    Values = wsCall("frmstring61", QStringLiteral("Getting Combo Variables"), "frmstring62",
                    QStringLiteral("Received combo variables"), [&](const QString &token) {
                        return sendMessage().GetVariableComboValues(token, currentCreativeID(), VariableID);
                    });
}

void WsSAMGetSuppressionLists()
{
    wsCallInto(Session().SuppressionLists, WsCache::Releases, "frmstring63",
               QStringLiteral("Getting Suppression Lists"), "frmstring64",
               QStringLiteral("Received Suppression Lists"),
               [](const QString &token) { return sendMessage().SAMGetSuppressionLists(token); });
}

void WsSetDeploymentSchedule(const QDateTime &Schedule)
{
    wsCall("frmstring67", QStringLiteral("Setting Deployment Schedule"), "frmstring68",
           QStringLiteral("Set Deployment Schedule"), [&](const QString &token) {
               // The server reads the time with today's offset; FixDST moves a date of the other
               // daylight-saving season so that it still means the intended wall-clock time.
               const QDateTime corrected = DateTimeFromValue(FixDST(DateTimeToValue(Schedule)));
               // Acts on the deployment WsSendDeploymentSetup stored, so it belongs after the
               // setup and before finalizing. The corrected time exists only in this request; the
               // caller's Schedule is not altered.
               sendMessage().SetDeploymentSchedule(token, Session().DeploymentID, corrected);
           });
}

void WsSetDeploymentThrottle(qint32 Choke, qint32 ChokeInterval)
{
    wsCall("frmstring69", QStringLiteral("Setting Deployment Throttle"), "frmstring70",
           QStringLiteral("Set Deployment Throttle"), [&](const QString &token) {
               // Both numbers are passed on as given, with no range applied here. Like the
               // schedule, this needs the DeploymentID of a deployment that is still in setup.
               sendMessage().SetDeploymentThrottle(token, Session().DeploymentID, Choke, ChokeInterval);
           });
}

void WsGetSAReport(const QString &MessageID)
{
    // The report is asked for by message ID alone, so neither a current creative nor a
    // DeploymentID is needed.
    wsCallInto(Session().SpamCheckReport, WsCache::Keeps, "frmstring71",
               QStringLiteral("Getting Spam Check Report"), "frmstring72",
               QStringLiteral("Received Spam Check Report"),
               [&](const QString &token) { return sendMessage().GetSAReport(token, MessageID); });
}

void WsGetAllCompatibleFields(QVVariableType VariableType)
{
    wsCallInto(Session().AllCompatibleFields, WsCache::Releases, "frmstring109",
               QStringLiteral("Getting Compatible Fields"), "frmstring110",
               QStringLiteral("Received Compatible Fields"), [&](const QString &token) {
                   // Unlike WsGetCompatibleFields this sends no list IDs, so the answer does not
                   // depend on SelectedLists, and it has a cache of its own so that neither result
                   // overwrites the other.
                   return sendMessage().GetAllCompatibleFields(token, VariableType);
               });
}
