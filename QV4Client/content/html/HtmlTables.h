#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringView>

// Tag ids, name tables, the entity table and the text routines the HTML editor's serializer and
// source texts share.

// Element kinds, numbered as the editor's element tag ids: 1 unknown, 40 generic, 2 to 109 the
// predefined elements.
enum HtmlTagId : int
{
    TAGID_NULL = 0,
    TAGID_UNKNOWN = 1,
    TAGID_A = 2,
    TAGID_ACRONYM,
    TAGID_ADDRESS,
    TAGID_APPLET,
    TAGID_AREA,
    TAGID_B,
    TAGID_BASE,
    TAGID_BASEFONT,
    TAGID_BDO,
    TAGID_BGSOUND,
    TAGID_BIG,
    TAGID_BLINK,
    TAGID_BLOCKQUOTE,
    TAGID_BODY,
    TAGID_BR,
    TAGID_BUTTON,
    TAGID_CAPTION,
    TAGID_CENTER,
    TAGID_CITE,
    TAGID_CODE,
    TAGID_COL,
    TAGID_COLGROUP,
    TAGID_COMMENT,
    TAGID_COMMENT_RAW,
    TAGID_DD,
    TAGID_DEL,
    TAGID_DFN,
    TAGID_DIR,
    TAGID_DIV,
    TAGID_DL,
    TAGID_DT,
    TAGID_EM,
    TAGID_EMBED,
    TAGID_FIELDSET,
    TAGID_FONT,
    TAGID_FORM,
    TAGID_FRAME,
    TAGID_FRAMESET,
    TAGID_GENERIC,
    TAGID_H1,
    TAGID_H2,
    TAGID_H3,
    TAGID_H4,
    TAGID_H5,
    TAGID_H6,
    TAGID_HEAD,
    TAGID_HR,
    TAGID_HTML,
    TAGID_I,
    TAGID_IFRAME,
    TAGID_IMG,
    TAGID_INPUT,
    TAGID_INS,
    TAGID_KBD,
    TAGID_LABEL,
    TAGID_LEGEND,
    TAGID_LI,
    TAGID_LINK,
    TAGID_LISTING,
    TAGID_MAP,
    TAGID_MARQUEE,
    TAGID_MENU,
    TAGID_META,
    TAGID_NEXTID,
    TAGID_NOBR,
    TAGID_NOEMBED,
    TAGID_NOFRAMES,
    TAGID_NOSCRIPT,
    TAGID_OBJECT,
    TAGID_OL,
    TAGID_OPTION,
    TAGID_P,
    TAGID_PARAM,
    TAGID_PLAINTEXT,
    TAGID_PRE,
    TAGID_Q,
    TAGID_RP,
    TAGID_RT,
    TAGID_RUBY,
    TAGID_S,
    TAGID_SAMP,
    TAGID_SCRIPT,
    TAGID_SELECT,
    TAGID_SMALL,
    TAGID_SPAN,
    TAGID_STRIKE,
    TAGID_STRONG,
    TAGID_STYLE,
    TAGID_SUB,
    TAGID_SUP,
    TAGID_TABLE,
    TAGID_TBODY,
    TAGID_TC,
    TAGID_TD,
    TAGID_TEXTAREA,
    TAGID_TFOOT,
    TAGID_TH,
    TAGID_THEAD,
    TAGID_TITLE,
    TAGID_TR,
    TAGID_TT,
    TAGID_U,
    TAGID_UL,
    TAGID_VAR,
    TAGID_WBR,
    TAGID_XMP,
    TAGID_ROOT,
    TAGID_OPTGROUP,
    TAGID_COUNT
};
static_assert(TAGID_TC == 94 && TAGID_OPTGROUP == 109 && TAGID_GENERIC == 40);

// The id of a predefined element name (any case); TAGID_UNKNOWN for any other name.
HtmlTagId tagIdForName(QStringView name);
// The upper-case name of a predefined id; empty for the generic, the TC and any other id.
QString GetNameForTagID(int tagId);
// The same name without a copy.
QStringView tagNameForId(int tagId);

bool IsInlineTagId(int tagId);
bool IsEmptyTagId(int tagId);
bool AcceptsNbspTagId(int tagId);

enum THTMLAlign
{
    haDefault,
    haLeft,
    haRight,
    haCenter
};
enum THTMLVAlign
{
    haVDefault,
    haTop,
    haMiddle,
    haBottom,
    haBaseline
};

namespace HtmlTexts {
inline constexpr QStringView Busy = u"BUSY";
inline constexpr QStringView Error = u"ERROR";
inline constexpr QStringView FileProtocol = u"file://";
inline constexpr QStringView AboutBlank = u"about:blank";
inline constexpr QStringView CommentStart = u"<!--";
inline constexpr QStringView CommentEnd = u" -->";
inline constexpr QStringView DefaultDocType =
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
} // namespace HtmlTexts

const QStringList &EmptyElementNames();
const QStringList &BooleanAttributeNames();
const QStringList &InlineElementNames();
const QStringList &AlignAttributeTexts();
const QStringList &VAlignAttributeTexts();
const QStringList &ListCommandNames();
const QStringList &JustifyCommandNames();

// The HTML 4.01 entity name of a UTF-16 code unit; empty when it has none.
QStringView EntityName(char16_t c);
// How many code units have a name (the table's content, for checks).
int EntityCount();

bool IsEmptyElementName(QStringView name);
bool IsBooleanAttributeName(QStringView name);
bool IsInlineElementName(QStringView name);

// Text routines. Positions are one-based; 0 means not found.
QString WideUpperCase(const QString &text);
QString WideLowerCase(const QString &text);
int WideCompareText(QStringView a, QStringView b);
bool WideSameText(QStringView a, QStringView b);
int WidePosText(QStringView sub, QStringView text);
int WidePosEx(QStringView sub, QStringView text, int offset);
int WidePosExText(QStringView sub, QStringView text, int offset);
QString WideReplaceText(const QString &text, const QString &oldText, const QString &newText, bool ignoreCase,
                        bool replaceAll);

// The console's 8-bit code page (see the platform layer).
int ThreadAnsiCodePage();
bool IsAnsiRepresentable(char16_t c);
bool IsAnsiText(QStringView text, QByteArray *ansi = nullptr);

QString ColorToHTML(const QColor &color);
void RemoveComments(QString &text);
void MovePrologueIntoBody(QString &target, const QString &source);
// A style attribute's text with its property names lowered when asked; values keep their case.
QString GetStyleText(const QString &cssText, bool lowerCasePropertyNames);
// Percent escapes of an address decoded in one pass: a decoded "%" never starts another escape.
QString DecodePercentEscapes(const QString &text);
