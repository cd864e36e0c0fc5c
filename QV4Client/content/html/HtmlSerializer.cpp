#include "content/html/HtmlSerializer.h"

#include <unordered_set>

using Opt = TProfDHTMLEditSourceCodeOption;

TProfDHTMLEditSourceCodeOptions allSourceCodeOptions()
{
    return TProfDHTMLEditSourceCodeOptions::fromInt((1 << 14) - 1);
}

TProfDHTMLEditSourceCodeOptions consoleSourceCodeOptions()
{
    return Opt::LowercaseElementNames | Opt::TerminateComments | Opt::LowercaseAttributeNames |
           Opt::QuoteAttributeValues | Opt::LowercaseStylePropertyNames | Opt::UseEntityReferences |
           Opt::Preserve8BitCharacters | Opt::IndentSource;
}

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The character at i for comparing addresses, a percent escape read as its character; step is
// how many characters it took.
QChar addressChar(const QString &s, qsizetype i, qsizetype &step)
{
    step = 1;
    if (s.at(i) == u'%' && i + 2 < s.size()) {
        const int hi = hexDigit(s.at(i + 1));
        const int lo = hexDigit(s.at(i + 2));
        if (hi >= 0 && lo >= 0) {
            step = 3;
            return QChar(char16_t(hi * 16 + lo));
        }
    }
    return s.at(i);
}

qsizetype addressStart(const QString &s)
{
    qsizetype i = s.startsWith(u"file://", Qt::CaseInsensitive) ? 7 : 0;
    if (i < s.size() && s.at(i) == u'/')
        ++i;
    return i;
}

bool isRawTextTag(int tagId)
{
    // Their content is not parsed as markup, so writing it encoded would change it.
    switch (tagId) {
    case TAGID_SCRIPT:
    case TAGID_STYLE:
    case TAGID_XMP:
    case TAGID_IFRAME:
    case TAGID_NOEMBED:
    case TAGID_NOFRAMES:
    case TAGID_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

bool keepsWhitespace(int tagId)
{
    return isRawTextTag(tagId) || tagId == TAGID_PRE || tagId == TAGID_TEXTAREA || tagId == TAGID_LISTING;
}

// The parser drops one line feed right after their start tags.
bool dropsLeadingLineFeed(int tagId)
{
    return tagId == TAGID_PRE || tagId == TAGID_TEXTAREA || tagId == TAGID_LISTING;
}

// Text written into these is moved elsewhere by the next read (into the body, before the table), so
// a non-breaking space there would be one more in the body at every save.
bool holdsNoText(int tagId)
{
    switch (tagId) {
    case TAGID_HTML:
    case TAGID_HEAD:
    case TAGID_TABLE:
    case TAGID_THEAD:
    case TAGID_TFOOT:
    case TAGID_TR:
    case TAGID_COLGROUP:
    case TAGID_FRAMESET:
        return true;
    default:
        return false;
    }
}

bool isLowerCase(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            return false;
    }
    return true;
}

// Names are mostly written lower-case already: those are shared, not copied.
QString lowered(const QString &name)
{
    return isLowerCase(name) ? name : name.toLower();
}

bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool needsQuotes(QStringView value)
{
    if (value.isEmpty())
        return true;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (isHtmlSpace(c) || u == '"' || u == '\'' || u == '=' || u == '<' || u == '>' || u == '`')
            return true;
    }
    return false;
}

struct Context
{
    // Where the parent's content starts in the output.
    qsizetype contentStart = 0;
    bool rawText = false;
    bool keepWhitespace = false;
};

class Writer
{
public:
    Writer(const HtmlSerializer &serializer, QString &out)
        : m_opt(serializer.options()), m_subst(serializer.tagsSubstitution()),
          m_baseUrl(serializer.baseUrl()), m_out(out)
    {
    }

    int failures() const { return m_failures; }

    void node(const HtmlNode &node, int depth, const Context &ctx)
    {
        switch (node.nodeType()) {
        case HtmlNodeType::Element:
            element(static_cast<const HtmlElement &>(node), depth, ctx);
            break;
        case HtmlNodeType::Text:
            text(static_cast<const HtmlText &>(node).data(), ctx);
            break;
        case HtmlNodeType::Comment:
            comment(static_cast<const HtmlComment &>(node).text());
            break;
        default:
            fail(m_out.size());
            break;
        }
    }

    void encode(QStringView text)
    {
        const bool named = m_opt & Opt::UseEntityReferences;
        const bool keep8Bit = m_opt & Opt::Preserve8BitCharacters;
        const qsizetype n = text.size();
        qsizetype run = 0;
        auto flush = [&](qsizetype to) {
            if (to > run)
                put(text.sliced(run, to - run));
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < 128) {
                // Control characters go as references: the parser would read them raw as bad characters,
                // and a raw CR as a line feed.
                const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f') || c == 0x7F;
                if (c != '<' && c != '>' && c != '&' && !(named && c == '"') && !control)
                    continue;
            } else if (c == 0xA0 || !named || EntityName(c).isEmpty()) {
                if (c != 0xA0 && keep8Bit && IsAnsiRepresentable(c))
                    continue;
            }
            flush(i);
            run = i + 1;
            const QStringView name = EntityName(c);
            if (!name.isEmpty() && (named || c == '<' || c == '>' || c == '&' || c == 0xA0)) {
                put(u"&");
                put(name);
                put(u";");
                continue;
            }
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                // One reference for the pair: references to halves would each read as a bad character.
                code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
                ++i;
                run = i + 1;
            } else if (QChar::isSurrogate(c) || c == 0) {
                code = 0xFFFD;
            }
            put(u"&#");
            put(QString::number(uint(code)));
            put(u";");
        }
        flush(n);
    }

private:
    void put(QStringView chunk)
    {
        if (chunk.isEmpty())
            return;
        if (chunk.front() == u'\n' && !m_out.isEmpty() && m_out.back() == u'\r')
            m_lastCrlf = m_out.size() - 1;
        // Most chunks hold no CR at all, and the forward search for one is the fast one.
        if (const qsizetype cr = chunk.indexOf(u'\r'); cr >= 0) {
            const qsizetype k = chunk.sliced(cr).lastIndexOf(u"\r\n");
            if (k >= 0)
                m_lastCrlf = m_out.size() + cr + k;
        }
        m_out.append(chunk);
    }

    void putIndent(int depth)
    {
        static const QString spaces(256, u' ');
        put(u"\r\n");
        for (qsizetype left = 2 * qsizetype(depth); left > 0; left -= spaces.size())
            put(QStringView(spaces).left(qMin(left, spaces.size())));
    }

    void truncate(qsizetype size)
    {
        if (size >= m_out.size())
            return;
        m_out.truncate(size);
        if (m_lastCrlf + 1 >= size)
            m_lastCrlf = QStringView(m_out).lastIndexOf(u"\r\n");
    }

    bool hasCrlf(qsizetype from, qsizetype to) const
    {
        if (m_lastCrlf < from)
            return false;
        if (m_lastCrlf + 1 < to)
            return true;
        return from < to && QStringView(m_out).sliced(from, to - from).lastIndexOf(u"\r\n") >= 0;
    }

    // Whitespace our own line breaks replace: it renders as nothing more than they do.
    qsizetype trimmedEnd(qsizetype from) const
    {
        qsizetype end = m_out.size();
        while (end > from && isHtmlSpace(m_out.at(end - 1)))
            --end;
        return end;
    }

    void fail(qsizetype start)
    {
        truncate(start);
        put(HtmlTexts::Error);
        ++m_failures;
    }

    void text(const QString &data, const Context &ctx)
    {
        if (ctx.rawText) {
            // The parser reads a NUL there as U+FFFD; writing that keeps the text as it reads back.
            if (data.contains(QChar(0)))
                put(QString(data).replace(QChar(0), QChar(0xFFFD)));
            else
                put(data);
            return;
        }
        // A processing-instruction-like text is copied as it stands only when that cannot turn it
        // into markup or change it on the next read. The whitespace after it is left out of the test:
        // our own line breaks come after it once the page is read again.
        QStringView core(data);
        while (!core.isEmpty() && isHtmlSpace(core.back()))
            core.chop(1);
        if (core.endsWith(u"?>") && !data.contains(u'<') && !data.contains(u'&') && !data.contains(u'\r') &&
            !data.contains(QChar(0))) {
            put(data);
            return;
        }
        encode(data);
    }

    void comment(const QString &comment)
    {
        // Outlook reads a conditional comment only with its markers exactly as written: a whole one, and
        // the opening "<!--[if !mso]><!-->" and closing "<!--<![endif]-->" of a downlevel-revealed one.
        const bool conditional =
            (comment.startsWith(u"<!--[if", Qt::CaseInsensitive) &&
             (comment.endsWith(u"<![endif]-->", Qt::CaseInsensitive) || comment.endsWith(u"]><!-->"))) ||
            comment.compare(u"<!--<![endif]-->", Qt::CaseInsensitive) == 0;
        if (!comment.startsWith(HtmlTexts::CommentStart)) {
            // A "<!...>" or "<?...>" comment that ran to the end of its page has no ">"; written
            // as it stands it would swallow the end tags written after it.
            put(comment);
            if (!comment.endsWith(u'>'))
                put(QStringLiteral(">"));
            return;
        }
        if (!(m_opt & Opt::TerminateComments) || conditional) {
            put(comment);
            return;
        }
        // Complete the ending " -->" from what the comment already ends with, never reaching back
        // into its opening "<!--".
        QString text = comment;
        const QStringView ending = HtmlTexts::CommentEnd;
        qsizetype p = text.size();
        for (qsizetype k = ending.size() - 1; k >= 0; --k) {
            if (p > 4 && text.at(p - 1) == ending[k])
                --p;
            else
                text.insert(p, ending[k]);
        }
        put(text);
    }

    static bool sameText(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

    void element(const HtmlElement &e, int depth, const Context &ctx)
    {
        const qsizetype start = m_out.size();
        const int key = e.sourceIndex();
        const bool duplicate = key >= 0 && m_written.count(key) > 0;
        bool indent = (m_opt & Opt::IndentSource) && !ctx.keepWhitespace;
        bool empty = false;
        const int tagId = e.tagId();
        QString name;
        if (tagId >= TAGID_A && tagId <= TAGID_OPTGROUP) {
            const QStringView predefined = tagNameForId(tagId);
            // The element's own name is the predefined one in another case: shared, where the written
            // name is lower-case anyway.
            name = m_opt & Opt::LowercaseElementNames ? e.tagName() : predefined.toString();
            if (!sameText(predefined, e.tagName())) {
                if (tagId == TAGID_GENERIC && predefined.isEmpty()) {
                    encode(e.textContent());
                    return;
                }
                fail(start);
                return;
            }
            if (predefined.isEmpty() && tagId == TAGID_TC)
                name = QStringLiteral("TC");
            if (indent && IsInlineTagId(tagId))
                indent = false;
            empty = IsEmptyTagId(tagId);
        } else if (tagId == TAGID_UNKNOWN) {
            name = e.tagName();
            if (name.startsWith(u'/')) {
                if (IsEmptyElementName(QStringView(name).sliced(1)) &&
                    !(m_opt & Opt::TerminateEmptyElements)) {
                    put(u"<");
                    put(m_opt & Opt::LowercaseElementNames ? name.toLower() : name);
                    put(u">");
                }
                return;
            }
            if (name.contains(u':'))
                return;
            if (indent && IsInlineElementName(name))
                indent = false;
        } else {
            fail(start);
            return;
        }

        QString outName = m_opt & Opt::LowercaseElementNames ? lowered(name) : name;
        for (const TProfDHTMLEditTagsSubstitutionItem &item : m_subst) {
            if (sameText(name, item.OriginalTag))
                outName = item.ReplacementTag;
        }

        if (indent && depth > 0) {
            truncate(trimmedEnd(ctx.contentStart));
            putIndent(depth);
        }
        const qsizetype tagStart = m_out.size();
        put(u"<");
        put(outName);
        const int count = attributes(e, tagId);

        bool dropStartTag = false;
        if (empty) {
            if (tagId == TAGID_META && count == 0) {
                truncate(start);
            } else if (m_opt & Opt::TerminateEmptyElements) {
                put(m_opt & Opt::AddSpaceInTerminatedEmptyElements ? u" />" : u"/>");
            } else {
                put(u">");
            }
        } else {
            if (tagId == TAGID_FONT && count == 0) {
                truncate(tagStart);
                dropStartTag = true;
            } else {
                put(u">");
            }
            // Without its tags a FONT element adds no level, so its content is indented as the next read
            // of the page will find it.
            content(e, dropStartTag ? depth - 1 : depth, tagId, indent, ctx);
            if (!dropStartTag) {
                if ((m_opt & Opt::AddNbsp) && m_contentWasEmpty && AcceptsNbspTagId(tagId) &&
                    !holdsNoText(tagId))
                    put(u"&nbsp;");
                put(u"</");
                put(outName);
                put(u">");
            }
        }

        if (duplicate)
            truncate(start);
        else if (tagId != TAGID_PARAM && key >= 0)
            m_written.insert(key);
    }

    void content(const HtmlElement &e, int depth, int tagId, bool indent, const Context &ctx)
    {
        Context inner;
        inner.contentStart = m_out.size();
        inner.rawText = isRawTextTag(tagId);
        inner.keepWhitespace = ctx.keepWhitespace || keepsWhitespace(tagId);
        if (dropsLeadingLineFeed(tagId) && e.hasChildNodes() &&
            e.firstChild()->nodeType() == HtmlNodeType::Text &&
            static_cast<const HtmlText *>(e.firstChild())->data().startsWith(u'\n'))
            put(u"\n");
        const auto &children = e.childNodes();
        for (size_t k = 0; k < children.size(); ++k) {
            // Text nodes side by side are one text node when the page is read again: they are written
            // as that one, so the next write finds the text it wrote.
            if (children[k]->nodeType() == HtmlNodeType::Text && k + 1 < children.size() &&
                children[k + 1]->nodeType() == HtmlNodeType::Text) {
                QString run;
                for (; k < children.size() && children[k]->nodeType() == HtmlNodeType::Text; ++k)
                    run += static_cast<const HtmlText &>(*children[k]).data();
                --k;
                text(run, inner);
                continue;
            }
            node(*children[k], depth + 1, inner);
        }
        if (indent && !inner.keepWhitespace) {
            const qsizetype end = trimmedEnd(inner.contentStart);
            // Line breaks alone are layout, as ours are. The parser moves the line break after the
            // body's end tag into the body, so it must not be written back on every save; the body's
            // other trailing whitespace is the page's own and stays.
            const QStringView tail = QStringView(m_out).sliced(end);
            if (end == inner.contentStart && (tail.contains(u'\n') || tail.contains(u'\r'))) {
                truncate(end);
            } else if (tagId == TAGID_BODY) {
                qsizetype breaks = m_out.size();
                while (breaks > inner.contentStart &&
                       (m_out.at(breaks - 1) == u'\n' || m_out.at(breaks - 1) == u'\r'))
                    --breaks;
                truncate(breaks);
            }
            if (end > inner.contentStart && hasCrlf(inner.contentStart, end)) {
                truncate(end);
                putIndent(depth);
            }
        }
        m_contentWasEmpty = m_out.size() == inner.contentStart;
    }

    int attributes(const HtmlElement &e, int tagId)
    {
        int count = 0;
        for (const HtmlAttribute &a : e.attributes()) {
            const QString &attrName = a.name;
            QString value = a.value;
            if (sameText(attrName, u"style")) {
                value = GetStyleText(value, m_opt & Opt::LowercaseStylePropertyNames);
            } else if (sameText(attrName, u"align") || sameText(attrName, u"class")) {
                if (value.isEmpty())
                    continue;
            } else if (sameText(attrName, u"src")) {
                if (value.startsWith(HtmlTexts::AboutBlank))
                    value.replace(0, HtmlTexts::AboutBlank.size(), HtmlTexts::FileProtocol.toString());
            } else if (sameText(attrName, u"href")) {
                if (value.startsWith(HtmlTexts::AboutBlank))
                    value.remove(0, HtmlTexts::AboutBlank.size());
            }
            if (sameText(attrName, u"DESIGNTIMESP") || sameText(attrName, u"DESIGNTIMEURL"))
                continue;
            if (tagId == TAGID_META) {
                if (attrName == u"content" &&
                    (value.startsWith(u"MSHTML ") || value == u"Microsoft DHTML Editing Control"))
                    continue;
                if (attrName == u"name" && value == u"GENERATOR")
                    continue;
                if ((m_opt & Opt::Preserve8BitCharacters) && attrName == u"content" &&
                    value == u"text/html; charset=unicode") {
                    value.chop(7);
                    value += QStringLiteral("windows-") + QString::number(ThreadAnsiCodePage());
                }
            }
            const QString writtenName = m_opt & Opt::LowercaseAttributeNames ? lowered(attrName) : attrName;
            value = rewriteAddress(tagId, attrName, value);

            put(u" ");
            put(writtenName);
            if (IsBooleanAttributeName(attrName)) {
                if (m_opt & Opt::UnminimizeBooleanAttributes) {
                    put(u"=");
                    if (m_opt & Opt::QuoteAttributeValues) {
                        put(u"\"");
                        put(writtenName);
                        put(u"\"");
                    } else {
                        put(writtenName);
                    }
                }
            } else if (a.hasValue || !value.isEmpty()) {
                put(u"=");
                if ((m_opt & Opt::QuoteAttributeValues) || needsQuotes(value)) {
                    // A double quote would end the value early; "&" stays as the source wrote it.
                    put(u"\"");
                    if (value.contains(u'"'))
                        put(QString(value).replace(u'"', QStringLiteral("&quot;")));
                    else
                        put(value);
                    put(u"\"");
                } else {
                    put(value);
                }
            }
            ++count;
        }
        return count;
    }

    QString rewriteAddress(int tagId, const QString &attrName, const QString &value) const
    {
        const bool noFile = m_opt & Opt::ExcludeFileProtocol;
        const bool noBase = m_opt & Opt::ExcludeBaseURL;
        if (tagId == TAGID_LINK) {
            if (noBase && sameText(attrName, u"href") && !m_baseUrl.isEmpty())
                return StripBaseURL(value, m_baseUrl, 0);
            return value;
        }
        if (!value.startsWith(HtmlTexts::FileProtocol, Qt::CaseInsensitive))
            return value;
        if (noFile && (!noBase || m_baseUrl.isEmpty()))
            return localPath(value);
        if (noFile)
            return StripBaseURL(value, m_baseUrl, 0);
        if (noBase && !m_baseUrl.isEmpty())
            return StripBaseURL(value, m_baseUrl, 7);
        return value;
    }

    static QString localPath(const QString &value)
    {
        QString path = value.mid(7);
        if (path.size() >= 3 && path.at(0) == u'/' && path.at(2) == u':')
            path.remove(0, 1);
        path.replace(u'/', u'\\');
        return DecodePercentEscapes(path);
    }

    TProfDHTMLEditSourceCodeOptions m_opt;
    const TProfDHTMLEditTagsSubstitution &m_subst;
    const QString &m_baseUrl;
    QString &m_out;
    std::unordered_set<int> m_written;
    qsizetype m_lastCrlf = -1;
    int m_failures = 0;
    bool m_contentWasEmpty = false;
};

} // namespace

HtmlSerializer::Result HtmlSerializer::SerializeNode(const HtmlNode &node, qsizetype sizeHint) const
{
    Result result;
    if (sizeHint > 0)
        result.text.reserve(sizeHint);
    Writer writer(*this, result.text);
    writer.node(node, 0, Context());
    result.failedNodes = writer.failures();
    return result;
}

QString HtmlSerializer::EncodeText(const QString &text) const
{
    QString out;
    Writer writer(*this, out);
    writer.encode(text);
    return out;
}

QString StripBaseURL(const QString &value, const QString &base, int kept)
{
    qsizetype i = addressStart(value);
    qsizetype j = addressStart(base);
    while (i < value.size() && j < base.size()) {
        qsizetype si = 1;
        qsizetype sj = 1;
        const QChar a = addressChar(value, i, si);
        const QChar b = addressChar(base, j, sj);
        const bool slashes = (a == u'/' || a == u'\\') && (b == u'/' || b == u'\\');
        if (a != b && !slashes && a.toCaseFolded() != b.toCaseFolded())
            return value;
        i += si;
        j += sj;
    }
    QString out = value;
    if (i > kept)
        out.remove(kept, i - kept);
    return out;
}
