/*
 * Turns each creative-builder request into one service call framed by two status texts, with
 * answers left in the session. Reads whose answer is cached whole go through wsCallInto;
 * WsGetLookupColumns, which keeps only part of an answer, and the functions that change server
 * data go through wsCall. Functions without a CreativeID parameter use the session's
 * CurrentCreativeID, so it has to be set before they run. A change does not touch the cached
 * lists: the matching getter must run again to show it.
 */
#include "server/WsCreativeBuilder.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WsCall.h"

#include <QtEndian>

using namespace QVWebServices;

namespace {

QVCreativeBuilderSoap &creativeBuilder()
{
    // The pointer is checked on every use, so the proxy may be made or replaced between calls. The
    // wrappers call this inside their callable, which means a missing proxy throws after the first
    // status text.
    return wsProxy(Session().CreativeBuilderService, "CreativeBuilderService");
}

} // namespace

void WsGetCreativeTemplates(qint32 CreativeID)
{
    // Releases empties CreativeTemplates before the callable looks for the proxy, so a missing
    // proxy leaves the cache empty just as a failed request does.
    wsCallInto(Session().CreativeTemplates, WsCache::Releases, "frmstring85",
               QStringLiteral("Getting Creative Contents"), "frmstring90",
               QStringLiteral("Received Creative Contents"), [&](const QString &token) {
                   return creativeBuilder().GetCreativeTemplates(token, CreativeID);
               });
}

void WsGetCreativeEvents(qint32 CreativeID)
{
    wsCallInto(Session().CreativeEvents, WsCache::Releases, "frmstring88",
               QStringLiteral("Getting Creative Actions"), "frmstring89",
               QStringLiteral("Received Creative Actions"),
               [&](const QString &token) { return creativeBuilder().GetCreativeEvents(token, CreativeID); });
}

void WsGetBuilderCreativeVariables(qint32 CreativeID)
{
    QVSession &s = Session();
    // This has to come before wsCallInto: the callable's creativeBuilder() would throw
    // EProxyMissing for an empty pointer.
    if (!s.CreativeBuilderService)
        CreateCreativeBuilderService();
    // With Keeps, the former variables stay in BuilderVariables until the new answer is complete,
    // and survive a failed request.
    wsCallInto(
        s.BuilderVariables, WsCache::Keeps, "frmstring91", QStringLiteral("Getting Creative Variables"),
        "frmstring92", QStringLiteral("Received Creative Variables"),
        [&](const QString &token) { return creativeBuilder().GetCreativeVariables(token, CreativeID); });
}

void WsAddCreativeFile(const QString &FileName)
{
    wsCall("frmstring93", QStringLiteral("Sending file to server"), "frmstring94",
           QStringLiteral("File Sent to Server"), [&](const QString &token) {
               // The file is read whole into memory before the proxy is touched, so an unreadable
               // file throws EFOpenError with nothing sent.
               const QByteArray data = wsReadWholeFile(FileName);
               creativeBuilder().AddCreativeFile(token, Session().CurrentCreativeID, wsFileNameOnly(FileName),
                                                 data);
           });
}

// For example, "é" with the encoding "UTF-8" becomes the UTF-8 bytes C3 A9, which are read as the
// two characters "Ã©" and leave as C3 00 A9 00. With another encoding name the same "é" leaves as
// E9 00. Only the spelling with the hyphen matches, so "utf8" takes the second path. Empty content
// gives an empty array.
QByteArray creativeContentBytes(const QString &Content, const QString &Encoding)
{
    const QString text =
        Encoding.toLower() == QLatin1String("utf-8") ? Win1252ToWide(Content.toUtf8()) : Content;
    // Each UTF-16 code unit takes two bytes. The buffer may start uninitialized because the
    // conversion below writes exactly text.size() units and so fills all of it.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    // The byte order is fixed here, so the result is the same on a big-endian machine.
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

void WsCreateTemplateB(qint32 CreativeID, const QString &TemplateName, const QString &FileName, bool Text,
                       bool Shared, const QString &VarOpen, const QString &VarClose, const QString &Content,
                       const QString &Encoding, bool CleanHTML, bool NoUnsubscribeText)
{
    // The ID is assigned after wsCall returns, thus after the completion text, and a failed call
    // leaves the old NewTemplateID in place. Code that reacts to the completion text must not read
    // the new ID yet.
    Session().NewTemplateID =
        wsCall("frmstring97", QStringLiteral("Creating Content"), "frmstring98",
               QStringLiteral("Created Content"), [&](const QString &token) {
                   // The service takes the unsubscribe choice in the opposite sense, hence the
                   // negation: NoUnsubscribeText = true is sent as false. Encoding also moves
                   // ahead of Text here, unlike in the wrapper's own parameter list.
                   return creativeBuilder().CreateTemplateB(
                       token, CreativeID, TemplateName, FileName, Encoding, Text, Shared, VarOpen, VarClose,
                       creativeContentBytes(Content, Encoding), !NoUnsubscribeText, CleanHTML);
               });
}

// Unlike WsCreateTemplateB, this sends no unsubscribe flag and leaves NewTemplateID alone. The
// content goes through the same creativeContentBytes conversion, so both must keep using it for an
// item to travel the same way when created and when changed.
void WsUpdateTemplateB(qint32 CreativeID, qint32 TemplateID, const QString &TemplateName,
                       const QString &FileName, bool Text, bool Shared, const QString &VarOpen,
                       const QString &VarClose, const QString &Content, const QString &Encoding,
                       bool CleanHTML)
{
    wsCall("frmstring99", QStringLiteral("Updating Content"), "frmstring100",
           QStringLiteral("Updated Content"), [&](const QString &token) {
               creativeBuilder().UpdateTemplateB(token, CreativeID, TemplateID, TemplateName, FileName,
                                                 Encoding, Text, Shared, VarOpen, VarClose,
                                                 creativeContentBytes(Content, Encoding), CleanHTML);
           });
}

void WsCreateVariable(qint32 RowOrder, const QString &VariableName, const QString &ParseName,
                      QVVariableType VariableType, const std::shared_ptr<QVVariableValue> &DefaultValue,
                      qint32 LookupID, qint32 LookupResult, qint32 LookupCombo, bool ForceMap,
                      qint32 DefaultField, bool Required, bool Hidden, bool Readonly, bool Shared)
{
    wsCall("frmstring103", QStringLiteral("Creating Variable"), "frmstring104",
           QStringLiteral("Created Variable"), [&](const QString &token) {
               // The creative is taken from the session when the call is made, not from the
               // caller. No ID of the new variable is kept.
               creativeBuilder().CreateVariable(token, Session().CurrentCreativeID, RowOrder, VariableName,
                                                ParseName, VariableType, DefaultValue, LookupID, LookupResult,
                                                LookupCombo, ForceMap, DefaultField, Required, Hidden,
                                                Readonly, Shared);
           });
}

void WsUpdateVariable(qint32 VariableID, qint32 RowOrder, const QString &VariableName,
                      const QString &ParseName, QVVariableType VariableType,
                      const std::shared_ptr<QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 LookupResult, qint32 LookupCombo, bool ForceMap, qint32 DefaultField,
                      bool Required, bool Hidden, bool Readonly, bool Shared)
{
    wsCall("frmstring105", QStringLiteral("Updating Variable"), "frmstring106",
           QStringLiteral("Updated Variable"), [&](const QString &token) {
               // CurrentCreativeID goes along with VariableID, so the session must still point at
               // the creative that owns the variable.
               creativeBuilder().UpdateVariable(token, Session().CurrentCreativeID, VariableID, RowOrder,
                                                VariableName, ParseName, VariableType, DefaultValue, LookupID,
                                                LookupResult, LookupCombo, ForceMap, DefaultField, Required,
                                                Hidden, Readonly, Shared);
           });
}

// The two overloads differ only in the number of arguments: 14 without the ignored integer, 15
// with it. Because bool and qint32 convert into each other silently, leaving one of the numbers or
// flags out of a 15-argument call still compiles, but picks the other overload with its values
// shifted.
void WsCreateVariable(qint32 RowOrder, const QString &VariableName, const QString &ParseName,
                      QVVariableType VariableType, const std::shared_ptr<QVVariableValue> &DefaultValue,
                      qint32 LookupID, qint32 /*Unused*/, qint32 LookupResult, qint32 LookupCombo,
                      bool ForceMap, qint32 DefaultField, bool Required, bool Hidden, bool Readonly,
                      bool Shared)
{
    // With 14 arguments this resolves to the sending overload, not back to this one.
    WsCreateVariable(RowOrder, VariableName, ParseName, VariableType, DefaultValue, LookupID, LookupResult,
                     LookupCombo, ForceMap, DefaultField, Required, Hidden, Readonly, Shared);
}

// Here the counts are 16 with the ignored integer and 15 without it; the same care with left-out
// arguments applies as for WsCreateVariable.
void WsUpdateVariable(qint32 VariableID, qint32 RowOrder, const QString &VariableName,
                      const QString &ParseName, QVVariableType VariableType,
                      const std::shared_ptr<QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 /*Unused*/, qint32 LookupResult, qint32 LookupCombo, bool ForceMap,
                      qint32 DefaultField, bool Required, bool Hidden, bool Readonly, bool Shared)
{
    WsUpdateVariable(VariableID, RowOrder, VariableName, ParseName, VariableType, DefaultValue, LookupID,
                     LookupResult, LookupCombo, ForceMap, DefaultField, Required, Hidden, Readonly, Shared);
}

void WsGetCreativeLookupTables()
{
    wsCallInto(Session().LookupTables, WsCache::Releases, "frmstring111",
               QStringLiteral("Getting Lookup Tables"), "frmstring112",
               QStringLiteral("Received Lookup Tables"), [](const QString &token) {
                   return creativeBuilder().GetCreativeLookupTables(token, Session().CurrentCreativeID);
               });
}

// The service is asked for all lookup tables of the creative, and only the columns of the matching
// one are kept. That is why this uses wsCall and fills the cache itself instead of using
// wsCallInto.
void WsGetLookupColumns(qint32 LookupID)
{
    QVSession &s = Session();
    wsCall("frmstring113", QStringLiteral("Getting Lookup Columns"), "frmstring114",
           QStringLiteral("Received Lookup Columns"), [&](const QString &token) {
               // Clearing first means that a failed call or an unknown LookupID leaves no columns
               // of an earlier table behind.
               s.LookupColumns.clear();
               const ArrayOfQVLookupTable tables =
                   creativeBuilder().GetCreativeLookupTables(token, s.CurrentCreativeID);
               for (const auto &table : tables) {
                   // Null entries are skipped. The loop does not stop at a match, so if an ID came
                   // twice the last table would win.
                   if (table && table->ID == LookupID)
                       s.LookupColumns = table->Columns;
               }
           });
}

void WsCreateEvent(const QString &EventName, bool Shared, bool Notify)
{
    // As with NewTemplateID, the ID is stored after the completion text and keeps its old value
    // when the call fails.
    Session().NewEventID = wsCall("frmstring115", QStringLiteral("Creating Event"), "frmstring116",
                                  QStringLiteral("Created Event"), [&](const QString &token) {
                                      return creativeBuilder().CreateEvent(token, Session().CurrentCreativeID,
                                                                           EventName, Shared, Notify);
                                  });
}

void WsUpdateEvent(qint32 EventID, const QString &EventName, bool Shared, bool Notify)
{
    wsCall("frmstring117", QStringLiteral("Updating Event"), "frmstring118", QStringLiteral("Updated Event"),
           [&](const QString &token) {
               creativeBuilder().UpdateEvent(token, Session().CurrentCreativeID, EventID, EventName, Shared,
                                             Notify);
           });
}

void WsGetCreativeFiles(qint32 CreativeID)
{
    wsCallInto(Session().CreativeFiles, WsCache::Releases, "frmstring121",
               QStringLiteral("Requesting File List"), "frmstring122", QStringLiteral("Received File List"),
               [&](const QString &token) { return creativeBuilder().GetCreativeFiles(token, CreativeID); });
}

void WsGetSharedVariables(qint32 CreativeID)
{
    wsCallInto(Session().SharedVariables, WsCache::Releases, "frmstring127",
               QStringLiteral("Requesting Shared Variables"), "frmstring128",
               QStringLiteral("Received Shared variables"),
               [&](const QString &token) { return creativeBuilder().GetSharedVariables(token, CreativeID); });
}

void WsGetSharedEvents(qint32 CreativeID)
{
    wsCallInto(Session().SharedEvents, WsCache::Releases, "frmstring129",
               QStringLiteral("Requesting Shared Actions"), "frmstring130",
               QStringLiteral("Received Shared variables"),
               [&](const QString &token) { return creativeBuilder().GetSharedEvents(token, CreativeID); });
}

void WsImportSharedVariables(qint32 CreativeID, qint32 VariableID)
{
    wsCall("frmstring135", QStringLiteral("Importing Shared Variable"), "frmstring136",
           QStringLiteral("Imported Shared Variable"), [&](const QString &token) {
               // The service takes a list of IDs; the braces wrap the single one. SharedVariables
               // and BuilderVariables are not refreshed by the import.
               creativeBuilder().ImportSharedVariables(token, CreativeID, {VariableID});
           });
}

void WsImportSharedEvents(qint32 CreativeID, qint32 EventID)
{
    wsCall("frmstring137", QStringLiteral("Importing Shared Action"), "frmstring138",
           QStringLiteral("Imported Shared action"),
           [&](const QString &token) { creativeBuilder().ImportSharedEvents(token, CreativeID, {EventID}); });
}
