/*
 * Finds the variable tokens and links of a template's HTML, builds the lists of variables and
 * actions they can be mapped to, and writes the choices back into the text. Variables are found as
 * distinct tokens and later replaced wherever they occur. Links are handled by position:
 * findTemplateLinks cuts the text into pieces and a tail, and rewriteLinks joins them again, so
 * both must come from one scan. The context's accessors prefer a value set in the context and
 * otherwise fall back to a default or the session.
 */
#include "content/template/TemplateMapping.h"

#include "server/QVUtils.h"

#include "foundation/Translate.h"

#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>

using namespace QVWebServices;

QString TemplateStepContext::varOpen() const
{
    // The brace stands in only for an unset marker. One that is set but empty comes back empty,
    // and findTemplateVariables finds nothing with an empty marker.
    return VarOpen ? *VarOpen : QStringLiteral("{");
}

QString TemplateStepContext::varClose() const
{
    return VarClose ? *VarClose : QStringLiteral("}");
}

QString TemplateStepContext::varOpenW() const
{
    return VarOpenW ? *VarOpenW : QStringLiteral("{");
}

QString TemplateStepContext::varCloseW() const
{
    return VarCloseW ? *VarCloseW : QStringLiteral("}");
}

QString TemplateStepContext::beginText() const
{
    // The callback is asked on each call, so its answer may change between calls. Without one,
    // varOpen() decides, not varOpenW().
    return variableBegin ? variableBegin() : varOpen();
}

QString TemplateStepContext::endText() const
{
    return variableEnd ? variableEnd() : varClose();
}

const ArrayOfQVVariable &TemplateStepContext::builderVariables() const
{
    // A list set in the context hides the session's even when it is empty. The result is a
    // reference into one of the two, so it must not outlive that list.
    return BuilderVariables ? *BuilderVariables : Session().BuilderVariables;
}

const ArrayOfQVVariable &TemplateStepContext::sharedVariables() const
{
    return SharedVariables ? *SharedVariables : Session().SharedVariables;
}

const ArrayOfQVEvent &TemplateStepContext::creativeEvents() const
{
    return CreativeEvents ? *CreativeEvents : Session().CreativeEvents;
}

const ArrayOfQVEvent &TemplateStepContext::sharedEvents() const
{
    return SharedEvents ? *SharedEvents : Session().SharedEvents;
}

namespace {

// rewriteLinks writes this prefix as it stands, while actionTokenText looks for it in any letter
// case.
const QString LogEvent = QStringLiteral("{logevent:");

// Escapes the five characters that can end a text or an attribute value.
QString htmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just added is not escaped again.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString TVarComboItem::displayName() const
{
    // Name serves the entries without a variable: the separators and the two that create one.
    return Variable ? Variable->Name : Name;
}

QString TActionComboItem::displayName() const
{
    return Event ? Event->Name : Name;
}

bool IsReservedToken(const QString &token)
{
    // These count only as the whole token. The token is lowered before the comparison, so entries
    // in both lists must be in lower case.
    static const QStringList exact = {
        QStringLiteral("{messageopen}"), QStringLiteral("{viewlink}"),     QStringLiteral("{attachments}"),
        QStringLiteral("{preferences}"), QStringLiteral("{gdcform}"),      QStringLiteral("{imagepath}"),
        QStringLiteral("{basepath}"),    QStringLiteral("{rsslink}"),      QStringLiteral("{logvalue}"),
        QStringLiteral("{recipientid}"), QStringLiteral("{deploymentid}"), QStringLiteral("{tellafriend}"),
        QStringLiteral("{now}"),         QStringLiteral("{utcnow}"),       QStringLiteral("{error}"),
        QStringLiteral("{redirect}")};
    // Most of these take an argument, so they end at the colon and are looked for anywhere in the
    // token: "{ViewLink:3}" is reserved through "{viewlink:".
    static const QStringList contained = {
        QStringLiteral("{redirect:"),    QStringLiteral("{logevent:"),    QStringLiteral("{viewlink:"),
        QStringLiteral("{tellafriend:"), QStringLiteral("{embed:"),       QStringLiteral("{setfield:"),
        QStringLiteral("{addlist:"),     QStringLiteral("{sendmessage:"), QStringLiteral("{pref:"),
        QStringLiteral("{setpref:"),     QStringLiteral("{error:"),       QStringLiteral("{posted:"),
        QStringLiteral("{gdcform:"),     QStringLiteral("javascript:"),   QStringLiteral("mailto:")};
    if (token.startsWith(QLatin1Char('#')))
        return true;
    const QString lower = token.toLower();
    if (exact.contains(lower))
        return true;
    return std::any_of(contained.cbegin(), contained.cend(),
                       [&](const QString &text) { return lower.contains(text); });
}

QList<TImpVar> findTemplateVariables(QString &processedHtml, const QString &varOpen, const QString &varClose)
{
    // Moves a quote from just inside the brace to just before it, so {"Name}" becomes "{Name}".
    // This changes the caller's text, even when the markers are empty and nothing is searched.
    processedHtml.replace(QStringLiteral("{\""), QStringLiteral("\"{"));
    QList<TImpVar> found;
    if (varOpen.isEmpty() || varClose.isEmpty())
        return found;
    // The markers are escaped since a brace or bracket has a meaning in a pattern. The match is
    // the shortest one, with 1 to 100 characters between the markers and no line break.
    const QRegularExpression pattern(
        QRegularExpression::escape(varOpen) + QStringLiteral("[^\\r\\n]{1,100}?") +
            QRegularExpression::escape(varClose),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    auto it = pattern.globalMatch(processedHtml);
    while (it.hasNext()) {
        const QString token = it.next().captured(0);
        // The second test also drops a "{logevent" without its colon, which the reserved list does
        // not cover.
        if (IsReservedToken(token) || token.toLower().contains(QLatin1String("{logevent")))
            continue;
        // Tokens differing only in letter case are one variable: {Name} and {NAME} give one entry,
        // in the spelling found first.
        const bool known = std::any_of(found.cbegin(), found.cend(), [&](const TImpVar &v) {
            return v.Token.compare(token, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            found.append(TImpVar{token});
    }
    return found;
}

VarChoices buildVariableChoices(const ArrayOfQVVariable &builderVariables,
                                const ArrayOfQVVariable &sharedVariables)
{
    VarChoices choices;
    auto separator = [] {
        auto item = std::make_shared<TVarComboItem>();
        // IsNew is set although nothing is created; the entry has no Variable, and IsSeparator
        // tells it from the real create entries.
        item->IsNew = true;
        item->IsSeparator = true;
        item->Name = QStringLiteral(" ");
        return item;
    };
    for (const auto &variable : builderVariables) {
        if (!variable)
            continue;
        auto item = std::make_shared<TVarComboItem>();
        item->Variable = variable;
        choices.append(item);
    }
    // The group and its separator are left out together, so an empty shared list does not leave
    // two separators in a row.
    if (!sharedVariables.isEmpty()) {
        choices.append(separator());
        for (const auto &variable : sharedVariables) {
            if (!variable)
                continue;
            auto item = std::make_shared<TVarComboItem>();
            item->Variable = variable;
            item->IsShared = true;
            choices.append(item);
        }
    }
    choices.append(separator());
    auto autoCreate = std::make_shared<TVarComboItem>();
    autoCreate->IsNew = true;
    // defaultVariableChoice finds its fallback by this flag, not by the translated name.
    autoCreate->AutoCreate = true;
    autoCreate->Name = TranslateText(QStringLiteral("Auto-Create New Variable"));
    choices.append(autoCreate);
    auto manual = std::make_shared<TVarComboItem>();
    manual->IsNew = true;
    manual->ManualCreate = true;
    manual->Name = TranslateText(QStringLiteral("Manually Create New Variable"));
    choices.append(manual);
    return choices;
}

int defaultVariableChoice(const VarChoices &choices, const QString &token, bool *autoSelected)
{
    if (autoSelected)
        *autoSelected = false;
    // The token is compared whole, markers included. The first match wins, so in a list from
    // buildVariableChoices a builder variable comes before a shared one with the same ParseName.
    for (int i = 0; i < choices.size(); ++i) {
        const auto &entry = choices.at(i);
        if (entry->Variable && entry->Variable->ParseName.compare(token, Qt::CaseInsensitive) == 0)
            return i;
    }
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i)->AutoCreate) {
            // Set only for the fallback, so the caller can tell a preset creation from a variable
            // that really matched.
            if (autoSelected)
                *autoSelected = true;
            return i;
        }
    }
    // Reached only when the list has no auto-create entry; buildVariableChoices adds one.
    return -1;
}

QString autoVariableName(const QString &token, const QString &varOpen, const QString &varClose)
{
    // Markers are removed wherever they occur and blanks inside stay: "{First Name}" becomes
    // "First Name".
    QString name = token;
    if (!varOpen.isEmpty())
        name.remove(varOpen);
    if (!varClose.isEmpty())
        name.remove(varClose);
    return name;
}

QString applyTokenReplacements(const QString &html, const QList<TokenReplacement> &replacements)
{
    QList<TokenReplacement> sorted;
    for (const auto &r : replacements) {
        // An empty token would make an empty alternative, which matches at every position of the
        // text.
        if (!r.token.isEmpty())
            sorted.append(r);
    }
    if (sorted.isEmpty())
        return html;
    // Longer tokens first, so that a token inside another is not taken for it.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TokenReplacement &a, const TokenReplacement &b) {
        // Equal lengths keep their order, so of two replacements for the same token the first one
        // is used.
        return a.token.size() > b.token.size();
    });
    QStringList alternatives;
    for (const auto &r : sorted)
        alternatives.append(QRegularExpression::escape(r.token));
    // One pattern for all tokens means one pass, and inserted text is not searched again. With {A}
    // to {B} and {B} to {C}, the text "{A}{B}" becomes "{B}{C}", not "{C}{C}".
    const QRegularExpression pattern(alternatives.join(QLatin1Char('|')),
                                     QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = pattern.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(html).mid(last, match.capturedStart() - last);
        const QString found = match.captured(0);
        for (const auto &r : sorted) {
            // The pattern ignores letter case, so the lookup has to do the same, or a match in
            // another spelling would vanish from the text.
            if (r.token.compare(found, Qt::CaseInsensitive) == 0) {
                // Escaped because the token may stand inside an attribute value, which a quote in
                // the name would end.
                out += htmlEscaped(r.parseName);
                break;
            }
        }
        last = match.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

// ---- Actions ----

namespace {

// The text between "{logevent:" and the next "}" (letter case ignored); nothing without a token.
std::optional<QString> actionTokenText(const QString &href, qsizetype *start = nullptr,
                                       qsizetype *end = nullptr)
{
    const qsizetype at = href.indexOf(LogEvent, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype close = href.indexOf(QLatin1Char('}'), at + LogEvent.size());
    if (close < 0)
        return std::nullopt;
    if (start)
        *start = at;
    if (end)
        *end = close + 1;
    return href.mid(at + LogEvent.size(), close - at - LogEvent.size());
}

qint32 numberOrMinusOne(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    // A name, an empty text and a number too large for 32 bits all give -1; blanks around a number
    // are ignored.
    return ok ? value : -1;
}

} // namespace

bool IsSystemLink(const QString &target, const ArrayOfQVEvent &creativeEvents)
{
    if (target.startsWith(QLatin1Char('#')))
        return true;
    // The entries ending in a colon cover the forms with an argument, whatever follows it.
    static const QStringList own = {QStringLiteral("{preferences}"), QStringLiteral("{viewlink}"),
                                    QStringLiteral("{viewlink:"),    QStringLiteral("{tellafriend:"),
                                    QStringLiteral("{tellafriend}"), QStringLiteral("{rsslink}")};
    const QString lower = target.toLower();
    for (const auto &text : own) {
        if (lower.contains(text))
            return true;
    }
    const auto named = actionTokenText(target);
    if (!named)
        return false;
    bool numeric = false;
    // An action may be named by ID or by name. Once the text reads as a number only the IDs are
    // compared; otherwise the names are, ignoring letter case.
    const qint32 id = named->toInt(&numeric);
    for (const auto &event : creativeEvents) {
        if (!event)
            continue;
        const bool same = numeric ? event->ID == id : event->Name.toLower() == named->toLower();
        // The first action that fits decides, even when it is not a system one.
        if (same)
            return event->System;
    }
    // A token for an action not in the list does not make a system link, so findTemplateLinks
    // still reports it.
    return false;
}

LinkScan findTemplateLinks(const QString &templateHtml, bool textContent, const QString &beginText,
                           const QString &endText, const ArrayOfQVEvent &creativeEvents)
{
    // Group 1 is the address alone, ending at a quote, blank, line break or ">". The match runs on
    // to the end of the tag, so MatchText also holds the attributes after href.
    static const QRegularExpression htmlPattern(
        QStringLiteral("href[\\s]*=[\\s]*['\"]?([^'\"\\r\\n> ]*)['\"]?[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression textPattern(
        QStringLiteral("({logevent:[^}\\n\\r]+})?((?i)https?://[^\\s]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression &pattern = textContent ? textPattern : htmlPattern;
    // In plain text the whole match is the target, so an action token standing before the address
    // belongs to it, as it does inside an href.
    const int group = textContent ? 0 : 1;
    const QString open = beginText.toLower() + QStringLiteral("logevent:");
    const QString close = endText.toLower();

    LinkScan scan;
    qsizetype last = 0;
    auto it = pattern.globalMatch(templateHtml);
    while (it.hasNext()) {
        const auto match = it.next();
        // A link skipped below does not move last, so it stays in the text before the next
        // reported link, or in the tail.
        const QString target = match.captured(group);
        // A link without an address has nothing to track.
        if (target.isEmpty() || IsSystemLink(target, creativeEvents))
            continue;
        TImpEvent event;
        event.Target = target;
        event.AnchorText = target;
        event.MatchText = match.captured(0);
        const QString lower = target.toLower();
        const qsizetype at = lower.indexOf(open);
        // An empty closing marker would be found at once and yield an empty ID, so it is not
        // searched for.
        if (at >= 0 && !close.isEmpty()) {
            const qsizetype from = at + open.size();
            const qsizetype to = lower.indexOf(close, from);
            if (to >= 0)
                event.EventID = numberOrMinusOne(lower.mid(from, to - from));
        }
        const qsizetype start = match.capturedStart(group);
        // Ends where the target starts, so href and the opening quote belong to this piece and
        // rewriting touches the target alone.
        event.TextBefore = templateHtml.mid(last, start - last);
        last = match.capturedEnd(group);
        scan.events.append(event);
    }
    // Without any reported link this is the whole text, and rewriteLinks gives it back unchanged.
    scan.linkTail = templateHtml.mid(last);
    return scan;
}

qint32 actionIdInLink(const QString &href)
{
    const auto text = actionTokenText(href);
    // Reads tokens in braces only, whereas findTemplateLinks goes by the markers it is given. -1
    // stands both for no token and for one that holds no number.
    return text ? numberOrMinusOne(*text) : -1;
}

QString withoutActionToken(const QString &href)
{
    qsizetype start = 0;
    qsizetype end = 0;
    if (!actionTokenText(href, &start, &end))
        return href;
    return href.left(start) + href.mid(end);
}

QString linkCaption(const QString &href)
{
    QString caption = withoutActionToken(href);
    caption.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
    caption.remove(QStringLiteral("https://"), Qt::CaseInsensitive);
    // Qt labels and buttons take a single "&" as the mark of a shortcut key; a doubled one is
    // shown as one character.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

QString autoActionName(const QString &href)
{
    if (href.size() <= 60)
        return href;
    // Keeps both ends, since addresses often differ only in their last part. A shortened name has
    // 30 + 3 + 31 = 64 characters.
    return href.left(30) + QStringLiteral("...") + href.right(31);
}

ActionChoices buildActionChoices(const ArrayOfQVEvent &creativeEvents, const ArrayOfQVEvent &sharedEvents)
{
    ActionChoices choices;
    auto separator = [] {
        auto item = std::make_shared<TActionComboItem>();
        item->IsNew = true;
        item->IsSeparator = true;
        item->Name = QStringLiteral(" ");
        return item;
    };
    for (const auto &event : creativeEvents) {
        // Only user-defined actions of the creative are offered; shared ones below are taken
        // without this test.
        if (!event || !event->UserDefined)
            continue;
        auto item = std::make_shared<TActionComboItem>();
        item->Event = event;
        choices.append(item);
    }
    // Drawn only between two groups. If no action of the creative was taken, the shared ones start
    // the list.
    if (!sharedEvents.isEmpty() && !choices.isEmpty())
        choices.append(separator());
    for (const auto &event : sharedEvents) {
        if (!event)
            continue;
        auto item = std::make_shared<TActionComboItem>();
        item->Event = event;
        item->IsShared = true;
        choices.append(item);
    }
    // With no action at all the list starts directly with the create entries.
    if (!choices.isEmpty())
        choices.append(separator());
    auto autoCreate = std::make_shared<TActionComboItem>();
    autoCreate->IsNew = true;
    autoCreate->AutoCreate = true;
    autoCreate->Name = TranslateText(QStringLiteral("Auto-Create New Action"));
    choices.append(autoCreate);
    auto manual = std::make_shared<TActionComboItem>();
    manual->IsNew = true;
    manual->ManualCreate = true;
    manual->Name = TranslateText(QStringLiteral("Manually Create New Action"));
    choices.append(manual);
    // Unlike the variable list, this one also ends in a separator, so the last index is not a
    // usable choice.
    choices.append(separator());
    return choices;
}

QString rewriteLinks(const QList<TImpEvent> &events, const QList<std::optional<qint32>> &actions,
                     const QString &linkTail)
{
    QString out;
    for (int i = 0; i < events.size(); ++i) {
        // The old token goes first, so that the chosen action replaces it instead of standing
        // beside it.
        QString link = withoutActionToken(events.at(i).Target);
        if (i < actions.size() && actions.at(i))
            link = LogEvent + QString::number(*actions.at(i)) + QLatin1Char('}') + link;
        out += events.at(i).TextBefore;
        out += link;
    }
    // Must be the tail of the scan that gave the events; it holds everything after the last
    // reported link.
    out += linkTail;
    return out;
}

QString plainToolTip(const QString &text)
{
    // Qt tool tips render text that looks like HTML. Such text is escaped and wrapped so that its
    // tags are shown as written, while plain text goes through untouched, since escaping would put
    // visible entities into it.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
