#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The texts and rules the content dialogs share: the tokens written into content, the words of a
// condition row, the pairing of content choices and the duplicate-name checks.

namespace ContentTokens {

// The tokens the server replaces when it builds a message. Names are HTML-escaped where they become
// the text of an anchor, so a name from the server can never turn into markup.
QString logEvent(qint32 eventId);
QString viewLink(qint32 templateId, const QString &templateName);
QString viewLinkSelf();
QString tellAFriend(qint32 templateId, const QString &templateName);
QString tellAFriendSelf();
QString embed(qint32 templateId);
QString addList(qint32 listId);
QString setField(qint32 fieldId);
// The item of the content links list that stands for the message's own web version.
inline QString viewLinkItem()
{
    return QStringLiteral("{viewlink}");
}
// A variable's parse name as the design view receives it: text, not markup.
QString parseNameHtml(const QString &parseName);

// The code view's text with the selection [start, start + length) replaced by the token.
QString splice(const QString &text, int start, int length, const QString &token);

} // namespace ContentTokens

namespace ConditionWords {

// The operator words in QVOperator order, translated; and their keys.
QStringList operatorWords();
// "and", "or", "done", translated.
QStringList combineWords();
QVWebServices::QVCombine combineAt(int position);
int positionOfCombine(QVWebServices::QVCombine combine);

} // namespace ConditionWords

// The editor type the conditional value editor gets for a variable type position.
QVWebServices::QVEditorType editorTypeForVariableType(int typePosition);
// 0 single-line, 1 multi-line, 2 list, by editor type.
int editorModeFor(QVWebServices::QVEditorType editorType);

// The position of value among the stored values; the first entry (0) when it is not among them, and -1
// when there are none.
int comboPositionOf(const QStringList &storedValues, const QString &value);

// Content choices are never both "None" (index 0 of both combos). After a change of one combo,
// given the two selections and entry counts, the selections to apply.
struct ContentPair
{
    int html = 0;
    int text = 0;
};
ContentPair fixContentPair(ContentPair selected, int htmlCount, int textCount, bool htmlChanged);

// The combo index for a content identifier: its position among the ids plus 1, else 0 ("None").
int contentIndexOf(const QList<qint32> &ids, qint32 id);
// The identifier at a combo index, 0 for "None".
qint32 contentIdAt(const QList<qint32> &ids, int index);

// The text of the tracked-addresses window: every address whose auto-map flag is set, each followed
// by an empty line.
QString eventUrlsText(const QVWebServices::ArrayOfQVURL &urls);

// One row of the template wizard's variable step: its two variable slots (either may be null).
struct WizardVariableRow
{
    std::shared_ptr<QVWebServices::QVVariable> first;
    std::shared_ptr<QVWebServices::QVVariable> second;
};
// The message for the last clash of name or parse name (ASCII case ignored) among the rows; nothing
// when none clashes.
std::optional<QString> variableClashMessage(const QList<WizardVariableRow> &rows, const QString &name,
                                            const QString &parseName);

// One choice of the template wizard's action step: an existing action, or the name of a new one.
struct WizardActionChoice
{
    std::shared_ptr<QVWebServices::QVEvent> event;
    QString newName;
};
std::optional<QString> actionClashMessage(const QList<WizardActionChoice> &choices, const QString &name);

// The default field's combo position among " Auto-Select" and the fields: the last field named like
// the variable (ASCII case ignored) or carrying initDefaultField; 0 when none.
int defaultFieldPosition(const QVWebServices::ArrayOfQVCompatibleField &fields, const QString &variableName,
                         qint32 initDefaultField);
