#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QString>

// The send-message service's call wrappers, used by the send wizard, the deployment manager, the list
// manager and content editing. Each works on the session's SendMessageService proxy (made by the
// window with CreateSendMessageService, except where noted), fills its session cache and shows its
// status texts; failures reach the caller unchanged.

// CreativeCategories := the categories the user holds the permission on (no creatives). Makes
// SendMessageService first when there is none.
void WsGetCreativeCategoriesEx(QVWebServices::QVCreativePermission Permission);
// CategoryCreatives := the creatives of CreativeCategories[SelectedCreativeCategoryIndex]. When
// CurrentCreative belongs to that category it becomes the entry of the answer with its ID (null when
// the answer no longer has it); a current creative of another category is left as it is.
void WsGetCategoryCreatives(QVWebServices::QVCreativePermission Permission);
// CreativeVariables := the variables of CurrentCreative.
void WsGetCreativeVariables();
// ListCategories := all list categories.
void WsGetListCategories();
// The default lists.
void WsSAMGetAllLists(QVWebServices::ArrayOfQVSAMList &Lists);
// CompatibleFields := the fields of SelectedLists that fit the variable type.
void WsGetCompatibleFields(QVWebServices::QVVariableType VariableType);
// AvailableAttachments := the client's attachments.
void WsGetAttachments();
// Uploads the file as a new attachment under its name without the folder.
void WsCreateAttachment(const QString &FileName, const QString &Description);
void WsDeleteAttachment(qint32 AttachmentID);
// HTMLTemplates, TextTemplates := the content items of CurrentCreative.
void WsGetHTMLTemplates();
void WsGetTextTemplates();

// Worker bodies (the send wizard runs them through RunInThread).
// Creates or updates the deployment DeploymentID for CurrentCreative and sets its variables, lists,
// attachments and content. A failed update (a fault or a transport failure) reaches the caller with
// DeploymentID unchanged and no new deployment made; DeploymentID is cleared only by finalizing.
void WsSendDeploymentSetup();
// PreviewTotals := the health counts of the deployment's recipients; PreviewTotal := the first count
// (0 when there is none).
void WsPreviewDeploymentTotal();

// Finalize DeploymentID; DeploymentID is 0 afterwards when the server took it, and keeps its value
// when the call failed, so that trying again acts on the same deployment.
void WsFinalizeDeployment(bool SendNow);
void WsFinalizeRecurringDeployment(const QDateTime &EndDate,
                                   QVWebServices::QVRecurringScheduleType Frequency);

void WsGetVariableComboValues(qint32 VariableID, QVWebServices::ArrayOfQVComboValue &Values);
// SuppressionLists := the client's suppression lists.
void WsSAMGetSuppressionLists();
// Schedules DeploymentID at Schedule corrected with FixDST.
void WsSetDeploymentSchedule(const QDateTime &Schedule);
void WsSetDeploymentThrottle(qint32 Choke, qint32 ChokeInterval);
// SpamCheckReport := the spam check report of the message.
void WsGetSAReport(const QString &MessageID);
// AllCompatibleFields := every field that fits the variable type.
void WsGetAllCompatibleFields(QVWebServices::QVVariableType VariableType);
