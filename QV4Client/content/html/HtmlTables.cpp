/*
 * Maps element names to tag ids and back, sorts elements and attributes into kinds, names
 * characters as HTML entities and does the searches and rewrites that HTML text needs. Two
 * indexes, from lower-case name to id and from UTF-16 code unit to entity name, are built from
 * constant arrays on first use and then only read. Questions about names search ordered lists,
 * while those about ids are plain switches, so an inline or empty element that has an id must be
 * changed in both.
 */
#include "content/html/HtmlTables.h"

#include "platform/Windows1252.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Names of the predefined ids, from TAGID_A on; empty where the id has no element name of its own.
constexpr std::array<const char16_t *, TAGID_COUNT - TAGID_A> tagNames = {
    u"A",       u"ACRONYM",   u"ADDRESS",  u"APPLET",   u"AREA",       u"B",        u"BASE",     u"BASEFONT",
    u"BDO",     u"BGSOUND",   u"BIG",      u"BLINK",    u"BLOCKQUOTE", u"BODY",     u"BR",       u"BUTTON",
    u"CAPTION", u"CENTER",    u"CITE",     u"CODE",     u"COL",        u"COLGROUP", u"COMMENT",  u"",
    u"DD",      u"DEL",       u"DFN",      u"DIR",      u"DIV",        u"DL",       u"DT",       u"EM",
    u"EMBED",   u"FIELDSET",  u"FONT",     u"FORM",     u"FRAME",      u"FRAMESET", u"",         u"H1",
    u"H2",      u"H3",        u"H4",       u"H5",       u"H6",         u"HEAD",     u"HR",       u"HTML",
    u"I",       u"IFRAME",    u"IMG",      u"INPUT",    u"INS",        u"KBD",      u"LABEL",    u"LEGEND",
    u"LI",      u"LINK",      u"LISTING",  u"MAP",      u"MARQUEE",    u"MENU",     u"META",     u"NEXTID",
    u"NOBR",    u"NOEMBED",   u"NOFRAMES", u"NOSCRIPT", u"OBJECT",     u"OL",       u"OPTION",   u"P",
    u"PARAM",   u"PLAINTEXT", u"PRE",      u"Q",        u"RP",         u"RT",       u"RUBY",     u"S",
    u"SAMP",    u"SCRIPT",    u"SELECT",   u"SMALL",    u"SPAN",       u"STRIKE",   u"STRONG",   u"STYLE",
    u"SUB",     u"SUP",       u"TABLE",    u"TBODY",    u"",           u"TD",       u"TEXTAREA", u"TFOOT",
    u"TH",      u"THEAD",     u"TITLE",    u"TR",       u"TT",         u"U",        u"UL",       u"VAR",
    u"WBR",     u"XMP",       u"",         u"OPTGROUP"};

// The reverse of tagNames. Keys are lower-case, as tagIdForName expects, and ids without a name
// are left out.
struct TagIndex
{
    QHash<QString, HtmlTagId> byName;
    TagIndex()
    {
        // The array starts at TAGID_A, which is 2: DIV has id 30 and stands at index 28. A new id
        // needs its name at the matching place, or the names after it shift to wrong ids.
        for (int id = TAGID_A; id < TAGID_COUNT; ++id) {
            const QString name = QString::fromUtf16(tagNames[size_t(id - TAGID_A)]);
            if (!name.isEmpty())
                byName.insert(name.toLower(), HtmlTagId(id));
        }
    }
};

const TagIndex &tagIndex()
{
    static const TagIndex index;
    return index;
}

struct Entity
{
    const char16_t *name;
    char16_t code;
};

// HTML 4.01's character entity references: the Latin-1, symbol and special sets.
constexpr Entity entities[] = {
    {u"nbsp", 160},    {u"iexcl", 161},    {u"cent", 162},    {u"pound", 163},   {u"curren", 164},
    {u"yen", 165},     {u"brvbar", 166},   {u"sect", 167},    {u"uml", 168},     {u"copy", 169},
    {u"ordf", 170},    {u"laquo", 171},    {u"not", 172},     {u"shy", 173},     {u"reg", 174},
    {u"macr", 175},    {u"deg", 176},      {u"plusmn", 177},  {u"sup2", 178},    {u"sup3", 179},
    {u"acute", 180},   {u"micro", 181},    {u"para", 182},    {u"middot", 183},  {u"cedil", 184},
    {u"sup1", 185},    {u"ordm", 186},     {u"raquo", 187},   {u"frac14", 188},  {u"frac12", 189},
    {u"frac34", 190},  {u"iquest", 191},   {u"Agrave", 192},  {u"Aacute", 193},  {u"Acirc", 194},
    {u"Atilde", 195},  {u"Auml", 196},     {u"Aring", 197},   {u"AElig", 198},   {u"Ccedil", 199},
    {u"Egrave", 200},  {u"Eacute", 201},   {u"Ecirc", 202},   {u"Euml", 203},    {u"Igrave", 204},
    {u"Iacute", 205},  {u"Icirc", 206},    {u"Iuml", 207},    {u"ETH", 208},     {u"Ntilde", 209},
    {u"Ograve", 210},  {u"Oacute", 211},   {u"Ocirc", 212},   {u"Otilde", 213},  {u"Ouml", 214},
    {u"times", 215},   {u"Oslash", 216},   {u"Ugrave", 217},  {u"Uacute", 218},  {u"Ucirc", 219},
    {u"Uuml", 220},    {u"Yacute", 221},   {u"THORN", 222},   {u"szlig", 223},   {u"agrave", 224},
    {u"aacute", 225},  {u"acirc", 226},    {u"atilde", 227},  {u"auml", 228},    {u"aring", 229},
    {u"aelig", 230},   {u"ccedil", 231},   {u"egrave", 232},  {u"eacute", 233},  {u"ecirc", 234},
    {u"euml", 235},    {u"igrave", 236},   {u"iacute", 237},  {u"icirc", 238},   {u"iuml", 239},
    {u"eth", 240},     {u"ntilde", 241},   {u"ograve", 242},  {u"oacute", 243},  {u"ocirc", 244},
    {u"otilde", 245},  {u"ouml", 246},     {u"divide", 247},  {u"oslash", 248},  {u"ugrave", 249},
    {u"uacute", 250},  {u"ucirc", 251},    {u"uuml", 252},    {u"yacute", 253},  {u"thorn", 254},
    {u"yuml", 255},    {u"fnof", 402},     {u"Alpha", 913},   {u"Beta", 914},    {u"Gamma", 915},
    {u"Delta", 916},   {u"Epsilon", 917},  {u"Zeta", 918},    {u"Eta", 919},     {u"Theta", 920},
    {u"Iota", 921},    {u"Kappa", 922},    {u"Lambda", 923},  {u"Mu", 924},      {u"Nu", 925},
    {u"Xi", 926},      {u"Omicron", 927},  {u"Pi", 928},      {u"Rho", 929},     {u"Sigma", 931},
    {u"Tau", 932},     {u"Upsilon", 933},  {u"Phi", 934},     {u"Chi", 935},     {u"Psi", 936},
    {u"Omega", 937},   {u"alpha", 945},    {u"beta", 946},    {u"gamma", 947},   {u"delta", 948},
    {u"epsilon", 949}, {u"zeta", 950},     {u"eta", 951},     {u"theta", 952},   {u"iota", 953},
    {u"kappa", 954},   {u"lambda", 955},   {u"mu", 956},      {u"nu", 957},      {u"xi", 958},
    {u"omicron", 959}, {u"pi", 960},       {u"rho", 961},     {u"sigmaf", 962},  {u"sigma", 963},
    {u"tau", 964},     {u"upsilon", 965},  {u"phi", 966},     {u"chi", 967},     {u"psi", 968},
    {u"omega", 969},   {u"thetasym", 977}, {u"upsih", 978},   {u"piv", 982},     {u"bull", 8226},
    {u"hellip", 8230}, {u"prime", 8242},   {u"Prime", 8243},  {u"oline", 8254},  {u"frasl", 8260},
    {u"weierp", 8472}, {u"image", 8465},   {u"real", 8476},   {u"trade", 8482},  {u"alefsym", 8501},
    {u"larr", 8592},   {u"uarr", 8593},    {u"rarr", 8594},   {u"darr", 8595},   {u"harr", 8596},
    {u"crarr", 8629},  {u"lArr", 8656},    {u"uArr", 8657},   {u"rArr", 8658},   {u"dArr", 8659},
    {u"hArr", 8660},   {u"forall", 8704},  {u"part", 8706},   {u"exist", 8707},  {u"empty", 8709},
    {u"nabla", 8711},  {u"isin", 8712},    {u"notin", 8713},  {u"ni", 8715},     {u"prod", 8719},
    {u"sum", 8721},    {u"minus", 8722},   {u"lowast", 8727}, {u"radic", 8730},  {u"prop", 8733},
    {u"infin", 8734},  {u"ang", 8736},     {u"and", 8743},    {u"or", 8744},     {u"cap", 8745},
    {u"cup", 8746},    {u"int", 8747},     {u"there4", 8756}, {u"sim", 8764},    {u"cong", 8773},
    {u"asymp", 8776},  {u"ne", 8800},      {u"equiv", 8801},  {u"le", 8804},     {u"ge", 8805},
    {u"sub", 8834},    {u"sup", 8835},     {u"nsub", 8836},   {u"sube", 8838},   {u"supe", 8839},
    {u"oplus", 8853},  {u"otimes", 8855},  {u"perp", 8869},   {u"sdot", 8901},   {u"lceil", 8968},
    {u"rceil", 8969},  {u"lfloor", 8970},  {u"rfloor", 8971}, {u"lang", 9001},   {u"rang", 9002},
    {u"loz", 9674},    {u"spades", 9824},  {u"clubs", 9827},  {u"hearts", 9829}, {u"diams", 9830},
    {u"quot", 34},     {u"amp", 38},       {u"lt", 60},       {u"gt", 62},       {u"OElig", 338},
    {u"oelig", 339},   {u"Scaron", 352},   {u"scaron", 353},  {u"Yuml", 376},    {u"circ", 710},
    {u"tilde", 732},   {u"ensp", 8194},    {u"emsp", 8195},   {u"thinsp", 8201}, {u"zwnj", 8204},
    {u"zwj", 8205},    {u"lrm", 8206},     {u"rlm", 8207},    {u"ndash", 8211},  {u"mdash", 8212},
    {u"lsquo", 8216},  {u"rsquo", 8217},   {u"sbquo", 8218},  {u"ldquo", 8220},  {u"rdquo", 8221},
    {u"bdquo", 8222},  {u"dagger", 8224},  {u"Dagger", 8225}, {u"permil", 8240}, {u"lsaquo", 8249},
    {u"rsaquo", 8250}, {u"euro", 8364}};
static_assert(std::size(entities) == 252);

// One slot per UTF-16 code unit, so the lookup is a plain index.
struct EntityTable
{
    // make_unique sets all 65536 pointers to null, which EntityName and EntityCount read as having
    // no name.
    std::unique_ptr<const char16_t *[]> names = std::make_unique<const char16_t *[]>(65536);
    EntityTable()
    {
        for (const Entity &e : entities)
            names[e.code] = e.name;
    }
};

const EntityTable &entityTable()
{
    static const EntityTable table;
    return table;
}

// Keeps the order given. Callers must list the names in case-insensitive alphabetical order,
// because inSortedList finds them by halving the list.
QStringList sortedList(std::initializer_list<const char16_t *> names)
{
    QStringList list;
    for (const char16_t *n : names)
        list << QString::fromUtf16(n);
    return list;
}

bool inSortedList(const QStringList &list, QStringView name)
{
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const QString &a, QStringView b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // lower_bound gives the first entry not below the name, which may be another one or the end.
    // For "bold" among the empty elements it stops at "br", and the second test makes that false.
    return it != list.end() && it->compare(name, Qt::CaseInsensitive) == 0;
}

// Gives -1 for a character that is no hexadecimal digit, which DecodePercentEscapes uses to leave
// malformed escapes alone. "b" gives 98 - 97 + 10 = 11.
int hexValue(QChar c)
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

} // namespace

// "Div" is lowered to "div" and gives 30; "abbr" has no id and gives TAGID_UNKNOWN.
HtmlTagId tagIdForName(QStringView name)
{
    const auto &byName = tagIndex().byName;
    // Names come lower-case from the parsers: those are looked up without a copy.
    bool lower = true;
    for (const QChar c : name) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            lower = false;
            break;
        }
    }
    // fromRawData wraps the caller's characters without owning them, which is enough because the
    // temporary key is used only during the lookup.
    auto it = lower ? byName.constFind(QString::fromRawData(name.data(), name.size()))
                    : byName.constFind(name.toString().toLower());
    return it == byName.constEnd() ? TAGID_UNKNOWN : *it;
}

QString GetNameForTagID(int tagId)
{
    return tagNameForId(tagId).toString();
}

QStringView tagNameForId(int tagId)
{
    // Guards the array index, since ids arrive as plain int: 0, 1 and 110 give an empty view, and
    // 109 reads the last entry, OPTGROUP.
    if (tagId < TAGID_A || tagId >= TAGID_COUNT)
        return {};
    return QStringView(tagNames[size_t(tagId - TAGID_A)]);
}

// The id form of IsInlineElementName. ABBR is in that name list but has no id, so only the name
// test can recognise it.
bool IsInlineTagId(int tagId)
{
    switch (tagId) {
    case TAGID_A:
    case TAGID_ACRONYM:
    case TAGID_B:
    case TAGID_BASEFONT:
    case TAGID_BDO:
    case TAGID_BIG:
    case TAGID_BR:
    case TAGID_CITE:
    case TAGID_CODE:
    case TAGID_DFN:
    case TAGID_EM:
    case TAGID_FONT:
    case TAGID_I:
    case TAGID_IMG:
    case TAGID_INPUT:
    case TAGID_KBD:
    case TAGID_LABEL:
    case TAGID_Q:
    case TAGID_S:
    case TAGID_SAMP:
    case TAGID_SELECT:
    case TAGID_SMALL:
    case TAGID_SPAN:
    case TAGID_STRIKE:
    case TAGID_STRONG:
    case TAGID_SUB:
    case TAGID_SUP:
    case TAGID_TEXTAREA:
    case TAGID_TT:
    case TAGID_U:
    case TAGID_VAR:
        return true;
    default:
        return false;
    }
}

// The id form of IsEmptyElementName; "isindex" has no id and is known only by name.
bool IsEmptyTagId(int tagId)
{
    switch (tagId) {
    case TAGID_AREA:
    case TAGID_BASE:
    case TAGID_BASEFONT:
    case TAGID_BR:
    case TAGID_COL:
    case TAGID_FRAME:
    case TAGID_HR:
    case TAGID_IMG:
    case TAGID_INPUT:
    case TAGID_LINK:
    case TAGID_META:
    case TAGID_PARAM:
        return true;
    default:
        return false;
    }
}

// Lists the exceptions, unlike the two tests above. An id not named here is accepted, including
// TAGID_UNKNOWN and numbers outside the enum, so a new id counts as accepting until it is added.
bool AcceptsNbspTagId(int tagId)
{
    switch (tagId) {
    case TAGID_BUTTON:
    case TAGID_GENERIC:
    case TAGID_IFRAME:
    case TAGID_MARQUEE:
    case TAGID_OBJECT:
    case TAGID_SELECT:
    case TAGID_STYLE:
    case TAGID_TBODY:
    case TAGID_TEXTAREA:
    case TAGID_TITLE:
        return false;
    default:
        return true;
    }
}

const QStringList &EmptyElementNames()
{
    static const QStringList names =
        sortedList({u"area", u"base", u"basefont", u"br", u"col", u"frame", u"hr", u"img", u"input",
                    u"isindex", u"link", u"meta", u"param"});
    return names;
}

const QStringList &BooleanAttributeNames()
{
    static const QStringList names =
        sortedList({u"checked", u"compact", u"declare", u"defer", u"disabled", u"ismap", u"multiple",
                    u"noresize", u"noshade", u"nowrap", u"readonly", u"selected"});
    return names;
}

// In upper case, unlike the two lists above. The search ignores case, but code that reads the list
// directly gets capitals.
const QStringList &InlineElementNames()
{
    static const QStringList names =
        sortedList({u"A",      u"ABBR",   u"ACRONYM", u"B",   u"BASEFONT", u"BDO",    u"BIG",   u"BR",
                    u"CITE",   u"CODE",   u"DFN",     u"EM",  u"FONT",     u"I",      u"IMG",   u"INPUT",
                    u"KBD",    u"LABEL",  u"Q",       u"S",   u"SAMP",     u"SELECT", u"SMALL", u"SPAN",
                    u"STRIKE", u"STRONG", u"SUB",     u"SUP", u"TEXTAREA", u"TT",     u"U",     u"VAR"});
    return names;
}

// Entries follow THTMLAlign, so the enum value is the index: haRight is 2. The texts start with a
// space, so they can follow a tag name directly, and the default adds nothing.
const QStringList &AlignAttributeTexts()
{
    static const QStringList texts = {QString(), QStringLiteral(" Align=\"left\""),
                                      QStringLiteral(" Align=\"right\""),
                                      QStringLiteral(" Align=\"center\"")};
    return texts;
}

// Follows THTMLVAlign in the same way, up to haBaseline at index 4. Enum and list must be
// reordered together.
const QStringList &VAlignAttributeTexts()
{
    static const QStringList texts = {
        QString(), QStringLiteral(" VAlign=\"top\""), QStringLiteral(" VAlign=\"middle\""),
        QStringLiteral(" VAlign=\"bottom\""), QStringLiteral(" VAlign=\"baseline\"")};
    return texts;
}

const QStringList &ListCommandNames()
{
    static const QStringList names = {QStringLiteral("InsertUnorderedList"),
                                      QStringLiteral("InsertOrderedList")};
    return names;
}

// Center stands at 2 and right at 3 here, the reverse of THTMLAlign, so an alignment value cannot
// serve as an index into this list.
const QStringList &JustifyCommandNames()
{
    static const QStringList names = {QStringLiteral("JustifyNone"), QStringLiteral("JustifyLeft"),
                                      QStringLiteral("JustifyCenter"), QStringLiteral("JustifyRight"),
                                      QStringLiteral("JustifyFull")};
    return names;
}

// Needs no range check, as a char16_t cannot exceed 65535, the last slot. 233 gives "eacute"; 65,
// the letter A, gives an empty view.
QStringView EntityName(char16_t c)
{
    const char16_t *name = entityTable().names[c];
    return name ? QStringView(name) : QStringView();
}

// Walks all the slots on each call. Two entities with the same code would count once, which the
// static_assert on the array could not show.
int EntityCount()
{
    const auto &names = entityTable().names;
    return int(
        std::count_if(names.get(), names.get() + 65536, [](const char16_t *n) { return n != nullptr; }));
}

bool IsEmptyElementName(QStringView name)
{
    return inSortedList(EmptyElementNames(), name);
}

bool IsBooleanAttributeName(QStringView name)
{
    return inSortedList(BooleanAttributeNames(), name);
}

bool IsInlineElementName(QStringView name)
{
    return inSortedList(InlineElementNames(), name);
}

QString WideUpperCase(const QString &text)
{
    return text.toUpper();
}

QString WideLowerCase(const QString &text)
{
    return text.toLower();
}

// Orders by the rules of the user's locale, so results may differ between machines. The sign is
// reduced to -1, 0 or 1.
int WideCompareText(QStringView a, QStringView b)
{
    const int c = QString::localeAwareCompare(a.toString().toLower(), b.toString().toLower());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The plain comparison comes first, so equal texts skip the copies and the collation. The second
// also accepts texts that the locale ranks as equal.
bool WideSameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0 || WideCompareText(a, b) == 0;
}

int WidePosText(QStringView sub, QStringView text)
{
    return WidePosExText(sub, text, 1);
}

// "abc" in "abcabc" from offset 2 is searched from index 1, found at index 3 and returned as 4. A
// miss is -1 in Qt and becomes 0 by the same addition.
int WidePosEx(QStringView sub, QStringView text, int offset)
{
    if (sub.isEmpty())
        return 0;
    // Offsets below 1 count as 1. The last start that leaves room for sub is 6 - 3 + 1 = 4 in that
    // example, and a later offset ends the search at once.
    if (offset <= 1)
        offset = 1;
    else if (offset > text.size() - sub.size() + 1)
        return 0;
    return int(text.indexOf(sub, offset - 1)) + 1;
}

// Raises both texts to capitals and leaves the offset rules to WidePosEx. The copies are made on
// each call, which adds up in a loop.
int WidePosExText(QStringView sub, QStringView text, int offset)
{
    return WidePosEx(sub.toString().toUpper(), text.toString().toUpper(), offset);
}

// Inserted text is never searched again: "a" to "aa" in "aba" gives "aabaa", or "aaba" when only
// the first match is replaced.
QString WideReplaceText(const QString &text, const QString &oldText, const QString &newText, bool ignoreCase,
                        bool replaceAll)
{
    // An empty oldText would match at the same place for ever, since from would not advance.
    if (oldText.isEmpty())
        return text;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = text.indexOf(oldText, from, cs);
        if (p < 0)
            break;
        result += QStringView(text).sliced(from, p - from);
        result += newText;
        from = p + oldText.size();
        if (!replaceAll)
            break;
    }
    result += QStringView(text).sliced(from);
    return result;
}

// A fixed value that agrees with the Windows1252 conversions in the two functions below.
int ThreadAnsiCodePage()
{
    return 1252;
}

bool IsAnsiRepresentable(char16_t c)
{
    return Windows1252::byteOf(char32_t(c)) >= 0;
}

bool IsAnsiText(QStringView text, QByteArray *ansi)
{
    bool lossless = false;
    const QByteArray bytes = Windows1252::fromUnicode(text, &lossless);
    // The bytes are handed out even when the answer is false, so callers have to check the return
    // value before using them.
    if (ansi)
        *ansi = bytes;
    return lossless;
}

// Two zero-padded digits for each channel: red 255, green 128 and blue 0 give #FF8000. Alpha is
// dropped.
QString ColorToHTML(const QColor &color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Cuts one comment in each pass and searches again from the front. With a one-letter comment after
// one character, p is 1 and q is 6, so 6 + 3 - 1 = 8 characters go.
void RemoveComments(QString &text)
{
    for (;;) {
        const qsizetype p = text.indexOf(u"<!--");
        if (p < 0)
            return;
        const qsizetype q = text.indexOf(u"-->");
        // Stops when there is no end mark or when the first one stands before the comment, since
        // the length below needs the start to come first.
        if (q < 0 || p > q)
            return;
        text.remove(p, q + 3 - p);
    }
}

// Takes what stands before the html tag in source, once comments and leading blanks are cut, and
// puts it at the start of the body in target. Equal texts make it a move, others a copy. Equality
// is by content and is settled before target changes, so one string can be passed as both.
void MovePrologueIntoBody(QString &target, const QString &source)
{
    const bool same = target == source;
    QString work = source;
    const qsizetype d = work.indexOf(u"<!DOCTYPE", 0, Qt::CaseInsensitive);
    if (d >= 0) {
        const qsizetype gt = work.indexOf(u'>');
        if (gt >= d)
            work.remove(d, gt + 1 - d);
    }
    RemoveComments(work);
    qsizetype lead = 0;
    while (lead < work.size() && work.at(lead).unicode() <= 0x20)
        ++lead;
    work.remove(0, lead);
    const qsizetype p = work.indexOf(u"<html>", 0, Qt::CaseInsensitive);
    if (p <= 0)
        return;
    const QString prologue = work.left(p);
    qsizetype at = -1;
    // A bare body tag, 6 characters long, is tried first, then one with attributes, where the
    // insertion point follows its closing bracket. Without either, target stays unchanged.
    const qsizetype b = target.indexOf(u"<body>", 0, Qt::CaseInsensitive);
    if (b >= 0) {
        at = b + 6;
    } else {
        const qsizetype b2 = target.indexOf(u"<body ", 0, Qt::CaseInsensitive);
        if (b2 >= 0) {
            const qsizetype e = target.indexOf(u'>', b2);
            if (e >= 0)
                at = e + 1;
        }
    }
    if (at < 0)
        return;
    // Inserting comes first, since the position was measured in the unshortened text. With an
    // 8-character prologue, html at 8 and body at 14, the copy goes in at 20; html is still at 8,
    // so characters 0 to 7 are then removed.
    target.insert(at, prologue);
    if (same) {
        const qsizetype h = target.indexOf(u"<html>", 0, Qt::CaseInsensitive);
        if (h >= prologue.size())
            target.remove(h - prologue.size(), prologue.size());
    }
}

QString GetStyleText(const QString &cssText, bool lowerCasePropertyNames)
{
    QString text = cssText;
    if (!lowerCasePropertyNames)
        return text;
    // True while inside a property name. The scan runs backwards, so a colon is met before its
    // name: "COLOR:Red; Font-Size:12PX" becomes "color:Red; font-size:12PX".
    bool on = false;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text.at(i).unicode();
        // A hyphen keeps the state, so both halves of Font-Size are lowered. Other characters that
        // are not letters end the name.
        if (c == ':') {
            on = true;
        } else if (c == '-') {
        } else if (c >= 'A' && c <= 'Z') {
            if (on)
                text[i] = QChar(c + ('a' - 'A'));
        } else if (!(c >= 'a' && c <= 'z')) {
            on = false;
        }
    }
    return text;
}

// An escape becomes the one character with that code, 0 to 255. Bytes are not joined as UTF-8, so
// "%C3%A9" gives two characters.
QString DecodePercentEscapes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Both digits must lie inside the text: "a%20b" gives "a b", while a trailing "%4" is
        // copied as it stands.
        if (c == u'%' && i + 2 < n) {
            const int hi = hexValue(text.at(i + 1));
            const int lo = hexValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out += QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}
