#pragma once

#include "content/template/TemplateStepContext.h"
#include "server/QVWebServices.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The rules of the template wizard's variable and action steps, apart from their windows: the token
// and link scans of a template, the choice lists the rows offer, and the rewrite of the stored content.

// ---- Variables ----

// One entry of the variable step's choice list, shared by all rows.
struct TVarComboItem
{
    std::shared_ptr<QVWebServices::QVVariable> Variable;    // an own or shared variable of the server
    std::shared_ptr<QVWebServices::QVVariable> NewVariable; // defined in this wizard, not yet on the server
    bool IsShared = false;
    bool IsNew = false; // separator, create command or defined new variable
    QString Name;       // display name of an IsNew entry
    bool NewShared = false;
    bool AutoCreate = false;
    bool ManualCreate = false;
    bool IsSeparator = false;

    // The name shown for the entry (the variable's, or the entry's own).
    QString displayName() const;
};
using VarChoices = QList<std::shared_ptr<TVarComboItem>>;

// Tokens the server gives a meaning of its own; they are never offered for mapping.
bool IsReservedToken(const QString &token);

// The distinct variable tokens of the content, in order of first occurrence (letter case ignored).
// A token is open + 1 to 100 characters without a line break + close, the shortest that ends at a
// close. First turns every opening brace followed by a double quote around, as the step always did.
QList<TImpVar> findTemplateVariables(QString &processedHtml, const QString &varOpen, const QString &varClose);

// The choice list: the creative's variables, the shared ones after a separator, a separator and the
// two create commands.
VarChoices buildVariableChoices(const QVWebServices::ArrayOfQVVariable &builderVariables,
                                const QVWebServices::ArrayOfQVVariable &sharedVariables);

// The entry a row of the token preselects: the first server variable with that parse name (letter case
// ignored), else "Auto-Create New Variable" (autoSelected set). -1 when the list has neither.
int defaultVariableChoice(const VarChoices &choices, const QString &token, bool *autoSelected = nullptr);

// The name of a variable made for the token: the token without its delimiters.
QString autoVariableName(const QString &token, const QString &varOpen, const QString &varClose);

// One token of the content to be written as the parse name of its variable.
struct TokenReplacement
{
    QString token;
    QString parseName;
};
// Every occurrence of each token (letter case ignored) replaced by its parse name in one pass, so a
// parse name written for one token is never taken for another token. The parse name is HTML-escaped:
// it comes from the server or the user and must not turn into markup.
QString applyTokenReplacements(const QString &html, const QList<TokenReplacement> &replacements);

// ---- Actions ----

// One entry of the action step's choice list (or of the auto-named entries of a row).
struct TActionComboItem
{
    std::shared_ptr<QVWebServices::QVEvent> Event;
    bool IsShared = false;
    bool IsNew = false;
    QString Name;
    bool Shared = false;
    bool Notify = false;
    qint32 EventID = 0; // resolved at the finish; kept so one new action is made once
    bool AutoCreate = false;
    bool AutoNamed = false;
    qint32 AutoEventID = 0;
    bool ManualCreate = false;
    bool IsSeparator = false;

    QString displayName() const;
};
using ActionChoices = QList<std::shared_ptr<TActionComboItem>>;

// In-page anchors, the server's own links and links that already track a system action.
bool IsSystemLink(const QString &target, const QVWebServices::ArrayOfQVEvent &creativeEvents);

struct LinkScan
{
    QList<TImpEvent> events;
    QString linkTail; // the content after the last link
};
// The links of the content that can be tracked. HTML: the href values; text content: the http and
// https addresses, each with the action token before it. beginText and endText are the step-1
// delimiters that surround an action token for its identifier.
LinkScan findTemplateLinks(const QString &templateHtml, bool textContent, const QString &beginText,
                           const QString &endText, const QVWebServices::ArrayOfQVEvent &creativeEvents);

// The action identifier of "{logevent:N}" in the link (letter case ignored), -1 when none or not numeric.
qint32 actionIdInLink(const QString &href);
// The link without its own action token "{logevent:...}" (letter case ignored).
QString withoutActionToken(const QString &href);
// The check box caption of a link row: without its action token and scheme, "&" doubled.
QString linkCaption(const QString &href);
// The name of an action made for the link: the link itself up to 60 characters, else its first 30,
// "..." and its last 31.
QString autoActionName(const QString &href);

// The choice list: the creative's own actions, the shared ones, the two commands, separators between.
ActionChoices buildActionChoices(const QVWebServices::ArrayOfQVEvent &creativeEvents,
                                 const QVWebServices::ArrayOfQVEvent &sharedEvents);

// The content with each link written back: tracked links (an action identifier) get "{logevent:N}" in
// front, untracked ones lose the action token they had.
QString rewriteLinks(const QList<TImpEvent> &events, const QList<std::optional<qint32>> &actions,
                     const QString &linkTail);

// Text shown as a tooltip stays text even when it looks like markup.
QString plainToolTip(const QString &text);
