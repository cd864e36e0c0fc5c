/*
 * Supplies the shared rules of the content dialogs as free functions with no state of their own.
 * One group builds the brace tokens and anchors that are put into content, and splice places such
 * a token into text. The others translate between what a combo box shows, a position, and what is
 * stored, an enum value or an ID; these come in pairs that must stay in step, such as combineAt
 * with positionOfCombine and contentIndexOf with contentIdAt. The clash checks walk wizard rows
 * and return a ready message, or nothing when the name is free.
 */
#include "content/variables/ContentTokens.h"

#include "foundation/Translate.h"

using namespace QVWebServices;

namespace ContentTokens {

QString logEvent(qint32 eventId)
{
    return QStringLiteral("{logevent:%1}").arg(eventId);
}

QString viewLink(qint32 templateId, const QString &templateName)
{
    // The name goes in last, after the number, so a percent sign with a digit inside the name is
    // not taken for a placeholder. With ID 7 and the name A&B the token is {viewlink:7} and the
    // anchor text A&amp;B.
    return QStringLiteral("<a href=\"{viewlink:%1}\">%2</a>")
        .arg(templateId)
        .arg(templateName.toHtmlEscaped());
}

QString viewLinkSelf()
{
    return QStringLiteral("<a href=\"{viewlink}\"> Click here to view this email</a>");
}

QString tellAFriend(qint32 templateId, const QString &templateName)
{
    return QStringLiteral("<a href=\"{tellafriend:%1}\"> Tell a friend about, %2</a>")
        .arg(templateId)
        .arg(templateName.toHtmlEscaped());
}

QString tellAFriendSelf()
{
    return QStringLiteral("<a href=\"{tellafriend}\"> Tell a Friend</a>");
}

QString embed(qint32 templateId)
{
    return QStringLiteral("{embed:%1}").arg(templateId);
}

QString addList(qint32 listId)
{
    return QStringLiteral("{addlist:%1}").arg(listId);
}

QString setField(qint32 fieldId)
{
    return QStringLiteral("{setfield:%1}").arg(fieldId);
}

QString parseNameHtml(const QString &parseName)
{
    return parseName.toHtmlEscaped();
}

QString splice(const QString &text, int start, int length, const QString &token)
{
    // The start is bounded first because the limit for the length depends on it. In a text of 5
    // characters, start 4 with length 10 becomes length 1, and start 9 becomes 5 with length 0, so
    // the token is appended.
    start = qBound(0, start, int(text.size()));
    length = qBound(0, length, int(text.size()) - start);
    return text.left(start) + token + text.mid(start + length);
}

} // namespace ContentTokens

namespace ConditionWords {

QStringList operatorWords()
{
    static const char *const texts[] = {
        "equal to",          "not equal to", "less than",       "greater than", "starting with",
        "not starting with", "ending with",  "not ending with", "containing",   "not containing"};
    QStringList words;
    // The keys run from frmstring4 to frmstring13 alongside the ten texts. The position in this
    // list is what the editor casts to QVOperator, so an entry can't be moved or inserted alone.
    for (int i = 0; i < 10; ++i) {
        words.append(TranslatePhrase("frmEditVariable", QStringLiteral("frmstring%1").arg(4 + i),
                                     QString::fromLatin1(texts[i])));
    }
    return words;
}

QStringList combineWords()
{
    return {TranslatePhrase("frmEditVariable", "frmstring14", QStringLiteral("and")),
            TranslatePhrase("frmEditVariable", "frmstring15", QStringLiteral("or")),
            TranslatePhrase("frmEditVariable", "frmstring16", QStringLiteral("done"))};
}

QVCombine combineAt(int position)
{
    switch (position) {
    case 0:
        return QVCombine::QVCM_AND;
    case 1:
        return QVCombine::QVCM_OR;
    // Position 2 ("done") lands here, and so does -1 from a combo box without a selection.
    default:
        return QVCombine::QVCM_NONE;
    }
}

int positionOfCombine(QVCombine combine)
{
    switch (combine) {
    case QVCombine::QVCM_AND:
        return 0;
    case QVCombine::QVCM_OR:
        return 1;
    default:
        return 2;
    }
}

} // namespace ConditionWords

// Positions outside the three listed types, -1 included, get the plain string editor.
QVEditorType editorTypeForVariableType(int typePosition)
{
    switch (typePosition) {
    case int(QVVariableType::QVVT_TEXT):
        return QVEditorType::QVET_TEXT;
    case int(QVVariableType::QVVT_HTML):
        return QVEditorType::QVET_HTML;
    case int(QVVariableType::QVVT_DATE):
        return QVEditorType::QVET_DATE;
    default:
        return QVEditorType::QVET_STRING;
    }
}

// Mode 3, the content editor, never comes from here; the dialog sets it by itself when it edits
// content.
int editorModeFor(QVEditorType editorType)
{
    switch (editorType) {
    case QVEditorType::QVET_TEXT:
    case QVEditorType::QVET_HTML:
        return 1;
    case QVEditorType::QVET_COMBO:
        return 2;
    default:
        return 0;
    }
}

int comboPositionOf(const QStringList &storedValues, const QString &value)
{
    if (storedValues.isEmpty())
        return -1;
    // The comparison is exact, case included. Among "a" and "b", the value "b" gives 1 and "B"
    // gives 0.
    const int at = int(storedValues.indexOf(value));
    return at < 0 ? 0 : at;
}

ContentPair fixContentPair(ContentPair selected, int htmlCount, int textCount, bool htmlChanged)
{
    if (selected.html != 0 || selected.text != 0)
        return selected;
    // Both counts include the "None" entry, so below 2 means there is nothing to choose. If the
    // HTML combo was just set to "None" and the text combo has 3 entries, text becomes 1; if it
    // has 1 entry, html goes back to 1.
    const int otherCount = htmlChanged ? textCount : htmlCount;
    if (otherCount < 2) {
        // Nothing to fall back on in the other combo: the changed one goes back to its first item.
        (htmlChanged ? selected.html : selected.text) = 1;
    } else {
        (htmlChanged ? selected.text : selected.html) = 1;
    }
    return selected;
}

int contentIndexOf(const QList<qint32> &ids, qint32 id)
{
    // A missing ID makes indexOf return -1, which the added 1 turns into 0, the "None" entry.
    return int(ids.indexOf(id)) + 1;
}

qint32 contentIdAt(const QList<qint32> &ids, int index)
{
    return index >= 1 && index <= ids.size() ? ids.at(index - 1) : 0;
}

QString eventUrlsText(const ArrayOfQVURL &urls)
{
    QStringList lines;
    for (const auto &url : urls) {
        if (url && url->AutoMap) {
            lines.append(url->URL);
            // The empty entry makes the blank line: two addresses give address, blank line,
            // address and a final line break.
            lines.append(QString());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

static bool sameAscii(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a.at(i), y = b.at(i);
        // Only characters below 128 are folded, so "Name" equals "NAME" while an accented capital
        // differs from its small form.
        if (x.unicode() < 128)
            x = x.toLower();
        if (y.unicode() < 128)
            y = y.toLower();
        if (x != y)
            return false;
    }
    return true;
}

std::optional<QString> variableClashMessage(const QList<WizardVariableRow> &rows, const QString &name,
                                            const QString &parseName)
{
    const QString lead =
        TranslatePhrase("frmNewVar", "frmstring14", QStringLiteral("A variable with the name/parse of:"));
    const QString exists = TranslatePhrase("frmNewVar", "frmstring15", QStringLiteral("already exists."));
    std::optional<QString> message;
    for (const auto &row : rows) {
        for (int slot = 0; slot < 2; ++slot) {
            const auto &variable = slot == 0 ? row.first : row.second;
            if (!variable)
                continue;
            // One match is enough, either name with name or parse name with parse name; a name is
            // not compared with a parse name.
            if (sameAscii(variable->Name, name) || sameAscii(variable->ParseName, parseName)) {
                QString ending = exists;
                // For the second slot the closing full stop is dropped, if the translated phrase
                // has one.
                if (slot == 1 && ending.endsWith(QLatin1Char('.')))
                    ending.chop(1);
                // The loop goes on after a hit, so a later clash overwrites the message of an
                // earlier one.
                message = lead + variable->Name + QLatin1Char('/') + variable->ParseName + QLatin1Char(' ') +
                          ending;
            }
        }
    }
    return message;
}

std::optional<QString> actionClashMessage(const QList<WizardActionChoice> &choices, const QString &name)
{
    // Unlike the variable check, this lowers the case of all letters, not just the ASCII ones.
    const QString lowered = name.toLower();
    const QString exists = TranslatePhrase("frmNewEvent", "frmstring3", QStringLiteral("already exists."));
    std::optional<QString> message;
    for (const auto &choice : choices) {
        // An existing action decides by its own name; newName is read only when the choice holds
        // no action.
        if (choice.event) {
            if (choice.event->Name.toLower() == lowered) {
                message = TranslatePhrase("frmNewEvent", "frmstring2",
                                          QStringLiteral("An action with the name of")) +
                          QStringLiteral(": ") + choice.event->Name + QLatin1Char(' ') + exists;
            }
        } else if (choice.newName.toLower() == lowered) {
            message = TranslatePhrase("frmNewEvent", "frmstring4",
                                      QStringLiteral("A variable with the name of: ") + choice.newName +
                                          QLatin1Char(' ') + exists);
        }
    }
    return message;
}

int defaultFieldPosition(const ArrayOfQVCompatibleField &fields, const QString &variableName,
                         qint32 initDefaultField)
{
    int position = 0;
    for (int i = 0; i < fields.size(); ++i) {
        const auto &field = fields.at(i);
        // There is no break, so the last match wins: with matches at indexes 0 and 2 the result is
        // 3. The added 1 leaves position 0 to the automatic choice.
        if (field && (sameAscii(field->Name, variableName) || field->ID == initDefaultField))
            position = i + 1;
    }
    return position;
}
