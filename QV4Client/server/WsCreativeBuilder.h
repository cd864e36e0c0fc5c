#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The creative-builder service's call wrappers, used by the content-editing windows and the send
// wizard's creative list. Each works on the session's CreativeBuilderService proxy (made by the window
// with CreateCreativeBuilderService, except where noted) and on the creative given or the session's
// CurrentCreativeID; failures reach the caller unchanged.

// CreativeTemplates, CreativeEvents, CreativeFiles, SharedVariables, SharedEvents := the creative's
// content items, actions, files, shared variables and shared actions.
void WsGetCreativeTemplates(qint32 CreativeID);
void WsGetCreativeEvents(qint32 CreativeID);
void WsGetCreativeFiles(qint32 CreativeID);
void WsGetSharedVariables(qint32 CreativeID);
void WsGetSharedEvents(qint32 CreativeID);
// BuilderVariables := the creative's variables. Makes CreativeBuilderService first when there is none.
void WsGetBuilderCreativeVariables(qint32 CreativeID);

// Sends the file to CurrentCreativeID under its name without the folder.
void WsAddCreativeFile(const QString &FileName);

// The bytes a content item travels as: the UTF-16LE code units of the content, which for the
// encoding "utf-8" (any case) is first turned into UTF-8 with each byte read as a Windows-1252
// character.
QByteArray creativeContentBytes(const QString &Content, const QString &Encoding);

// NewTemplateID := a new content item of the creative.
void WsCreateTemplateB(qint32 CreativeID, const QString &TemplateName, const QString &FileName, bool Text,
                       bool Shared, const QString &VarOpen, const QString &VarClose, const QString &Content,
                       const QString &Encoding, bool CleanHTML, bool NoUnsubscribeText);
void WsUpdateTemplateB(qint32 CreativeID, qint32 TemplateID, const QString &TemplateName,
                       const QString &FileName, bool Text, bool Shared, const QString &VarOpen,
                       const QString &VarClose, const QString &Content, const QString &Encoding,
                       bool CleanHTML);

// A new variable, or a changed one, of CurrentCreativeID.
void WsCreateVariable(qint32 RowOrder, const QString &VariableName, const QString &ParseName,
                      QVWebServices::QVVariableType VariableType,
                      const std::shared_ptr<QVWebServices::QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 LookupResult, qint32 LookupCombo, bool ForceMap, qint32 DefaultField,
                      bool Required, bool Hidden, bool Readonly, bool Shared);
void WsUpdateVariable(qint32 VariableID, qint32 RowOrder, const QString &VariableName,
                      const QString &ParseName, QVWebServices::QVVariableType VariableType,
                      const std::shared_ptr<QVWebServices::QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 LookupResult, qint32 LookupCombo, bool ForceMap, qint32 DefaultField,
                      bool Required, bool Hidden, bool Readonly, bool Shared);
// The forms the variable editors call, with an integer after LookupID that is not sent.
void WsCreateVariable(qint32 RowOrder, const QString &VariableName, const QString &ParseName,
                      QVWebServices::QVVariableType VariableType,
                      const std::shared_ptr<QVWebServices::QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 Unused, qint32 LookupResult, qint32 LookupCombo, bool ForceMap,
                      qint32 DefaultField, bool Required, bool Hidden, bool Readonly, bool Shared);
void WsUpdateVariable(qint32 VariableID, qint32 RowOrder, const QString &VariableName,
                      const QString &ParseName, QVWebServices::QVVariableType VariableType,
                      const std::shared_ptr<QVWebServices::QVVariableValue> &DefaultValue, qint32 LookupID,
                      qint32 Unused, qint32 LookupResult, qint32 LookupCombo, bool ForceMap,
                      qint32 DefaultField, bool Required, bool Hidden, bool Readonly, bool Shared);

// LookupTables := the lookup tables of CurrentCreativeID.
void WsGetCreativeLookupTables();
// LookupColumns := the columns of that lookup table of CurrentCreativeID (empty when there is no such
// table); LookupTables is left as it is.
void WsGetLookupColumns(qint32 LookupID);

// NewEventID := a new action of CurrentCreativeID.
void WsCreateEvent(const QString &EventName, bool Shared, bool Notify);
void WsUpdateEvent(qint32 EventID, const QString &EventName, bool Shared, bool Notify);

// Copies one shared variable or action into the creative.
void WsImportSharedVariables(qint32 CreativeID, qint32 VariableID);
void WsImportSharedEvents(qint32 CreativeID, qint32 EventID);
