// The send wizard's demo data: creative categories as a tree, creatives with thumbnails, variables of
// every kind with their combo values, content items and attachments, partly read from the data and
// partly generated, so that the wizard has a few hundred creatives to choose from.

#include "SandboxJson.h"
#include "SandboxState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <array>

namespace qv::sandbox {

using namespace QVWebServices;

namespace {

// ---- Thumbnails: small images made here, so that the sandbox ships no binary files ----

quint32 crc32Of(const QByteArray &bytes)
{
    // Built once, on the first call: entry n is what eight shift steps make of byte n, so the loop
    // below needs one lookup per byte. The constant is the bit-reversed CRC-32 polynomial, the one
    // PNG checks its chunks with.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char b : bytes)
        crc = table[(crc ^ quint8(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Writes length, type, data and checksum, both numbers with the highest byte first. The length
// counts the data alone, while the checksum covers the type as well, hence the joined copy.
// Exactly four characters are read from the type; an empty chunk such as IEND comes to twelve
// bytes.
void appendPngChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    appendBigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    appendBigEndian(out, crc32Of(typed));
}

// The colour index of a pixel of a thumbnail: a band across the middle and a frame, in the creative's
// own colours, so that neighbouring creatives look different.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

// Returns an index into the colours of thumbnailColours: 2 for the frame, 1 for the band, 0 for
// the rest. The frame is tested first, so the band stops short of the sides. At 120 by 90 the band
// takes rows 30 to 47, since 90 / 3 is 30 and 90 / 5 is 18.
int thumbnailPixel(int x, int y, int width, int height)
{
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2)
        return 2;
    if (y >= height / 3 && y < height / 3 + height / 5)
        return 1;
    return 0;
}

std::array<Rgb, 3> thumbnailColours(qint32 creativeId)
{
    // 47 shares no factor with 360, so 360 consecutive IDs get 360 different hues: creative 1 has
    // hue 47, creative 2 has 94, creative 8 has 376 - 360 = 16.
    const int hue = int((creativeId * 47) % 360);
    // Averages the hue's colour with a grey level, so 255 gives a pale shade and 0 a dark one. Hue
    // 47 is (161, 94, 15), which becomes (208, 174, 135) with 255 and (80, 47, 7) with 0. The hue
    // must lie in 0 to 359 for the channels to fit a byte.
    const auto fromHue = [](int h, int light) {
        // A plain hue wheel in three steps, enough for telling thumbnails apart.
        const int r = h < 120 ? 255 - h * 2 : h < 240 ? 15 : (h - 240) * 2;
        const int g = h < 120 ? h * 2 : h < 240 ? 255 - (h - 120) * 2 : 15;
        const int b = h < 120 ? 15 : h < 240 ? (h - 120) * 2 : 255 - (h - 240) * 2;
        return Rgb{(r + light) / 2, (g + light) / 2, (b + light) / 2};
    };
    // The order is the one thumbnailPixel counts on: pale fill, dark band, grey frame.
    return {fromHue(hue, 255), fromHue(hue, 0), Rgb{64, 64, 64}};
}

QByteArray thumbnailPng(qint32 creativeId, int width, int height)
{
    const std::array<Rgb, 3> colours = thumbnailColours(creativeId);
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < width; ++x) {
            const Rgb c = colours[size_t(thumbnailPixel(x, y, width, height))];
            raw.append(char(c.r)).append(char(c.g)).append(char(c.b));
        }
    }
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    // The three zeros stand for the compression method, the filter method and no interlacing; the
    // header has to be exactly 13 bytes long.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0)); // RGB, 8 bits
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress puts the length before the zlib stream
    appendPngChunk(png, "IEND", {});
    return png;
}

// A GIF whose LZW stream holds every pixel as a code of its own: with 128 colours the codes are 8 bits
// wide, and a clear code before the table would grow keeps them so.
QByteArray thumbnailGif(qint32 creativeId, int width, int height)
{
    const std::array<Rgb, 3> colours = thumbnailColours(creativeId);
    QByteArray gif("GIF89a");
    const auto append16 = [&](int v) { gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    append16(width);
    append16(height);
    // The top bit of 0xF6 announces a global colour table, and its low three bits, 6, give the
    // size as 2 to the power of 6 + 1. All 128 entries must therefore follow, although only three
    // are used.
    gif.append(char(0xF6)).append('\0').append('\0'); // global table of 128 colours
    for (int i = 0; i < 128; ++i) {
        const Rgb c = i < 3 ? colours[size_t(i)] : Rgb{};
        gif.append(char(c.r)).append(char(c.g)).append(char(c.b));
    }
    gif.append(',');
    append16(0);
    append16(0);
    append16(width);
    append16(height);
    gif.append('\0');
    // Codes 0 to 127 are then colours, 128 clears the table and 129 ends the stream, so codes
    // start 8 bits wide and each fits one byte of the output.
    gif.append(char(7)); // minimum code size
    QByteArray codes;
    int sinceClear = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 0)
                codes.append(char(128));
            codes.append(char(thumbnailPixel(x, y, width, height)));
            // A decoder adds a table entry for each code after the first one behind a clear. A
            // hundred pixels add 99 entries to the 130 fixed codes, 229 in all, which stays below
            // 256. With a much higher limit the decoder would switch to 9 bits and misread the
            // rest.
            if (++sinceClear == 100)
                sinceClear = 0;
        }
    }
    codes.append(char(129)); // end of information
    // A block's length is a single byte, so the stream is cut into pieces of at most 255. At 120
    // by 90 there are 10800 pixels, 108 clear codes and the end code: 10909 bytes, or 42 full
    // blocks and one of 199. The empty block after the loop closes the data.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(';');
    return gif;
}

// ---- Variables ----

struct DemoVariable
{
    const char *name;
    QVVariableType type;
    QVEditorType editor;
    // Read as Latin-1 in addVariables, like the name and the combo texts, so other characters
    // would come out wrong.
    const char *defaultValue = "";
    qint32 defaultField = 0;
    bool forceMap = false;
    bool required = false;
    bool readOnly = false;
    // Read only when the editor is QVET_COMBO; on other variables the pairs would be ignored.
    QList<QPair<const char *, const char *>> combo = {}; // value, display
};

using VT = QVVariableType;
using ET = QVEditorType;

// A creative's usual variables: the message's headers and a greeting mapped to the first name.
const QList<DemoVariable> &basicVariables()
{
    // The entries are filled by position: after the default text come field, forced mapping,
    // required and read-only. Subject's 0, false, true thus means no field, not forced, but
    // required. The order of the list becomes the variables' row order.
    static const QList<DemoVariable> demoVariables = {
        {"From Email", VT::QVVT_FROMEMAIL, ET::QVET_STRING, "dana.demo@demo-company.example", 0, false, true},
        {"From Alias", VT::QVVT_FROMALIAS, ET::QVET_STRING, "Demo Company"},
        {"Reply To", VT::QVVT_REPLYTO, ET::QVET_STRING, "replies@in.demo-company.example"},
        {"To Email", VT::QVVT_TOEMAIL, ET::QVET_STRING, "", 1, true, true},
        {"Subject", VT::QVVT_SUBJECT, ET::QVET_STRING, "News from Demo Company", 0, false, true},
        {"First Name", VT::QVVT_STRING, ET::QVET_STRING, "Friend", 2},
    };
    return demoVariables;
}

// Thirty variables of every kind, as the busiest creatives have them.
const QList<DemoVariable> &fullVariables()
{
    // Two entries are tied to other code here: addVariables looks for the name Greeting to attach
    // a condition, and that condition tests {city}, the parse name of City. Renaming either breaks
    // the link. Awkward cases are mixed in, such as Venue, which is required but has no default.
    static const QList<DemoVariable> demoVariables = {
        {"From Email", VT::QVVT_FROMEMAIL, ET::QVET_STRING, "dana.demo@demo-company.example", 0, false, true},
        {"From Alias", VT::QVVT_FROMALIAS, ET::QVET_STRING, "Demo Company Events"},
        {"Reply To", VT::QVVT_REPLYTO, ET::QVET_STRING, "events@in.demo-company.example"},
        {"To Email", VT::QVVT_TOEMAIL, ET::QVET_STRING, "", 1, true, true},
        {"To Alias", VT::QVVT_TOALIAS, ET::QVET_STRING, "", 2},
        {"Subject", VT::QVVT_SUBJECT, ET::QVET_STRING, "You are invited", 0, false, true},
        {"First Name", VT::QVVT_STRING, ET::QVET_STRING, "Friend", 2},
        {"Last Name", VT::QVVT_STRING, ET::QVET_STRING, "", 3},
        {"City", VT::QVVT_STRING, ET::QVET_STRING, "your city"},
        {"Greeting",
         VT::QVVT_STRING,
         ET::QVET_COMBO,
         "Hello",
         0,
         false,
         false,
         false,
         {{"Hello", "Hello"}, {"Hi", "Hi there"}, {"Dear", "Dear"}}},
        {"Venue",
         VT::QVVT_STRING,
         ET::QVET_COMBO,
         "",
         0,
         false,
         true,
         false,
         {{"hall-a", "Hall A, ground floor"}, {"hall-b", "Hall B, first floor"}, {"garden", "Garden"}}},
        {"Dress Code", VT::QVVT_STRING, ET::QVET_COMBO}, // a combo the server offers no values for
        {"Event Date", VT::QVVT_DATE, ET::QVET_DATE, "2027-05-14", 0, false, true},
        {"RSVP By", VT::QVVT_DATE, ET::QVET_DATE, "2027-05-01"},
        {"Birthday", VT::QVVT_DATE, ET::QVET_DATE, "", 5},
        {"Header", VT::QVVT_HTML, ET::QVET_HTML, "<h1>Spring open house</h1>"},
        {"Footer", VT::QVVT_HTML, ET::QVET_HTML, "<p>Demo Company, 1 Example Street</p>"},
        {"Plain Intro", VT::QVVT_TEXT, ET::QVET_TEXT, "We would love to see you."},
        {"Plain Footer", VT::QVVT_TEXT, ET::QVET_TEXT, "Demo Company, 1 Example Street"},
        {"Customer Number", VT::QVVT_NUMERIC, ET::QVET_STRING, "", 6},
        {"Seats", VT::QVVT_NUMERIC, ET::QVET_STRING, "2"},
        {"Contact Email", VT::QVVT_EMAIL, ET::QVET_STRING, "events@demo-company.example", 1},
        {"Legal Notice", VT::QVVT_STRING, ET::QVET_STRING, "Terms apply.", 0, false, false, true},
        {"Campaign Code", VT::QVVT_STRING, ET::QVET_STRING, "SPRING-27", 0, false, true, true},
        {"Promo Code", VT::QVVT_STRING, ET::QVET_STRING, "", 0, true, true},
        {"Host", VT::QVVT_STRING, ET::QVET_STRING, "Dana Demo"},
        {"Agenda Link", VT::QVVT_STRING, ET::QVET_STRING, "https://www.demo-company.example/agenda"},
        {"Parking", VT::QVVT_TEXT, ET::QVET_TEXT, "Parking is free after 6 pm."},
        {"Menu",
         VT::QVVT_STRING,
         ET::QVET_COMBO,
         "veg",
         0,
         false,
         false,
         false,
         {{"veg", "Vegetarian"}, {"fish", "Fish"}, {"meat", "Meat"}, {"vegan", "Vegan"}}},
        {"Signature", VT::QVVT_HTML, ET::QVET_HTML, "<p>Kind regards</p>"},
    };
    return demoVariables;
}

// Keeps letters and digits only, in lower case, within braces: First Name becomes {firstname} and
// RSVP By becomes {rsvpby}. Names that differ only in case, spaces or punctuation end up the same,
// so a creative's variables must differ in more than that.
QString parseNameOf(const char *name)
{
    QString parse;
    for (const QChar c : QString::fromLatin1(name)) {
        if (c.isLetterOrNumber())
            parse += c.toLower();
    }
    return QLatin1Char('{') + parse + QLatin1Char('}');
}

// Turns a table into the creative's own objects, with IDs from the state's counter, so that
// creatives using the same table still have distinct variables. The variables are appended, so a
// second call for the same creative would add the set again.
void addVariables(SandboxState &state, qint32 creativeId, const QList<DemoVariable> &demoVariables,
                  const QDateTime &when)
{
    ArrayOfQVVariable &variables = state.creativeVariables[creativeId];
    int row = 0;
    for (const DemoVariable &demo : demoVariables) {
        auto variable = std::make_shared<QVVariable>();
        variable->ID = state.nextVariableId++;
        variable->VariableType = demo.type;
        variable->EditorType = demo.editor;
        variable->RowOrder = row++;
        variable->Name = QString::fromLatin1(demo.name);
        variable->ParseName = parseNameOf(demo.name);
        variable->DefaultValue = std::make_shared<QVVariableValue>();
        variable->DefaultValue->Value = QString::fromLatin1(demo.defaultValue);
        variable->DefaultField = demo.defaultField;
        variable->ForceMap = demo.forceMap;
        variable->Required = demo.required;
        variable->Readonly = demo.readOnly;
        variable->Created = variable->Modified = when;
        // The greeting changes with the city, so that a conditional default travels too.
        if (variable->Name == QLatin1String("Greeting")) {
            // The default stays Hello, and Hei is the value for the city of Oslo. The left operand
            // has to match what parseNameOf makes of City. Only the full set has a Greeting, so
            // basic creatives get no condition.
            auto conditional = std::make_shared<QVConditionalValue>();
            conditional->Value = QStringLiteral("Hei");
            auto condition = std::make_shared<QVCondition>();
            condition->Operand1 = QStringLiteral("{city}");
            condition->Operator = QVOperator::QVOP_EQUAL;
            condition->Operand2 = QStringLiteral("Oslo");
            conditional->Conditions = {condition};
            variable->DefaultValue->ConditionalValues = {conditional};
        }
        if (demo.editor == ET::QVET_COMBO) {
            // Asking for the entry creates it, so Dress Code, which has no pairs, still gets an
            // empty list under its ID.
            ArrayOfQVComboValue &values = state.sending.comboValues[variable->ID];
            for (const auto &[value, display] : demo.combo) {
                auto item = std::make_shared<QVComboValue>();
                item->Value = QString::fromLatin1(value);
                item->Display = QString::fromLatin1(display);
                values.append(item);
            }
        }
        variables.append(variable);
    }
}

// Gives the creative two content items, HTML first and then text. The item only describes the
// content; the body goes into templateContents under the item's ID, so the two belong together
// when either is changed.
void addContent(SandboxState &state, qint32 creativeId, const QString &creativeName, const QDateTime &when)
{
    ArrayOfQVTemplate &items = state.creativeTemplates[creativeId];
    for (const bool text : {false, true}) {
        auto item = std::make_shared<QVTemplate>();
        item->ID = state.nextTemplateId++;
        item->Name = creativeName + (text ? QStringLiteral(" (text)") : QStringLiteral(" (HTML)"));
        item->FileName = text ? QStringLiteral("message.txt") : QStringLiteral("message.htm");
        item->Encoding = QStringLiteral("utf-8");
        item->Text = text;
        // These are the braces that parseNameOf puts around a name, and the bodies below write
        // {firstname} in the same form; the three have to change together.
        item->VarOpen = QStringLiteral("{");
        item->VarClose = QStringLiteral("}");
        item->Created = item->Modified = when;
        state.templateContents.insert(item->ID,
                                      text ? QStringLiteral("Hello {firstname},\r\n\r\n") + creativeName
                                           : QStringLiteral("<p>Hello {firstname},</p><p>") + creativeName +
                                                 QStringLiteral("</p>"));
        items.append(item);
    }
}

// A missing key counts as an empty array, so sections of the data are optional. A key with another
// kind of value, null included, throws with its name, so that a slip in the data is not taken for
// an empty section.
QJsonArray arrayOf(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("sending.%1: an array is expected").arg(QLatin1String(name)));
    return value.toArray();
}

} // namespace

qint32 SandboxState::emailHealth(const SandboxRecipient &recipient)
{
    // Nobody has bounced or complained in the sandbox, so health is a fixed spread over the
    // recipient's ID: nine recipients in ten stand between 0 and 30, one in ten (every tenth ID) as
    // low as a bouncing address would, between -20 and -6. The list query's health condition reads
    // the same value.
    const qint32 id = recipient.id;
    // ID 10 gives -20 + 1 = -19, ID 140 gives -6, and ID 150 starts again at -20.
    if (id % 10 == 0)
        return -20 + (id / 10) % 15;
    // ID 5 gives 35 % 31 = 4.
    return (id * 7) % 31;
}

// Needs creativeCategories and queryCreatives to be filled already, since the tree and the first
// creatives are made from them. The generated part follows, so that its first IDs can be checked
// against these. Bad data throws SandboxDataError and leaves what was added until then in place.
void SandboxState::loadSendingData(const QJsonValue &value)
{
    const QJsonObject root = value.toObject();
    const QDateTime when = QDateTime::currentDateTime();

    // The categories of the list query's creatives, named by their path there, become a tree here:
    // "Newsletters\Archive" is "Archive" below "Newsletters".
    QHash<QString, qint32> idByPath;
    // All paths are collected first, because a category may be listed before its parent.
    for (const auto &category : std::as_const(creativeCategories))
        idByPath.insert(category->Name, category->ID);
    ArrayOfQVCreativeCategory made;
    for (const auto &category : std::as_const(creativeCategories)) {
        auto item = std::make_shared<QVCreativeCategory>();
        item->ID = category->ID;
        // The cut is at the last separator, so A\B\C becomes C below the category whose path is
        // A\B. That parent must be listed itself; it is not made up from the child's path.
        const qsizetype cut = category->Name.lastIndexOf(QLatin1Char('\\'));
        item->Name = cut < 0 ? category->Name : category->Name.mid(cut + 1);
        if (cut >= 0) {
            const QString parent = category->Name.left(cut);
            if (!idByPath.contains(parent))
                throw SandboxDataError(
                    QStringLiteral("creativeCategories: %1 has no parent category").arg(category->Name));
            item->ParentID = idByPath.value(parent);
        }
        made.append(item);
    }
    // Children before their parents, as the server may answer.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto &a, const auto &b) { return (a->ParentID != 0) > (b->ParentID != 0); });
    // The comparison knows two groups, entries with a parent and entries without, and the stable
    // sort keeps the data's order within each. A category two levels down may therefore still
    // stand on either side of its own parent.
    sending.categories = made;

    // Of two entries with the same ID the later one counts. Entries are taken out as their
    // creatives are made, so whatever is left afterwards names a creative that the list query does
    // not have.
    QHash<qint32, QJsonObject> details;
    for (const QJsonValue &item : arrayOf(root, "creatives")) {
        const QJsonObject entry = item.toObject();
        details.insert(entry.value(QLatin1String("ID")).toInt(), entry);
    }
    // Shared by the listed and the generated creatives. An empty entry is enough: it gives a
    // deployable creative without thumbnail, variables or content.
    const auto addCreative = [&](qint32 id, const QString &name, qint32 categoryId,
                                 const QJsonObject &entry) {
        auto creative = std::make_shared<QVCreative>();
        creative->ID = id;
        creative->Name = name;
        creative->CategoryID = categoryId;
        creative->Description = entry.value(QLatin1String("Description")).toString();
        creative->Thumbnail = entry.value(QLatin1String("Thumbnail")).toString();
        creative->Created = creative->Modified = when;
        creative->ModifyAccess = creative->ReportAccess = true;
        creative->DeployAccess = entry.value(QLatin1String("DeployAccess")).toBool(true);
        // A thumbnail the data marks as not served shows how the console copes with a missing one.
        const bool served = entry.value(QLatin1String("thumbnailServed")).toBool(true);
        // The creative keeps its thumbnail name even when no image is stored for it. The ending
        // alone picks the format: .gif makes a GIF, any other name a PNG.
        if (served && !creative->Thumbnail.isEmpty()) {
            const bool gif = creative->Thumbnail.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive);
            contentFiles.insert(QStringLiteral("images/%1/%2").arg(id).arg(creative->Thumbnail),
                                gif ? thumbnailGif(id, 120, 90) : thumbnailPng(id, 120, 90));
        }
        const QString variables = entry.value(QLatin1String("variables")).toString();
        if (variables == QLatin1String("full"))
            addVariables(*this, id, fullVariables(), when);
        else if (variables == QLatin1String("basic"))
            addVariables(*this, id, basicVariables(), when);
        else if (!variables.isEmpty())
            throw SandboxDataError(QStringLiteral("sending.creatives: no variable set %1").arg(variables));
        if (entry.value(QLatin1String("content")).toBool())
            addContent(*this, id, name, when);
        sending.creatives.insert(id, creative);
    };
    for (const auto &creative : std::as_const(queryCreatives))
        addCreative(creative->ID, creative->Name, creative->CategoryID, details.take(creative->ID));
    if (!details.isEmpty())
        throw SandboxDataError(QStringLiteral("sending.creatives: %1 is not a creative of queryCreatives")
                                   .arg(details.cbegin().key()));

    // A generated tree: a root with regions, each with quarters that hold the creatives. Odd regions
    // are listed after their quarters, and the root last of all.
    if (const QJsonObject rule = root.value(QLatin1String("generated")).toObject(); !rule.isEmpty()) {
        const qint32 rootId = rule.value(QLatin1String("firstCategoryID")).toInt();
        const int regions = rule.value(QLatin1String("regions")).toInt();
        const int quarters = rule.value(QLatin1String("quarters")).toInt();
        const int perCategory = rule.value(QLatin1String("perCategory")).toInt();
        const int fullEvery = rule.value(QLatin1String("fullVariablesEvery")).toInt(0);
        const int hiddenEvery = rule.value(QLatin1String("notDeployableEvery")).toInt(0);
        qint32 creativeId = rule.value(QLatin1String("firstCreativeID")).toInt();
        const auto taken = [&](qint32 id) {
            return std::any_of(sending.categories.cbegin(), sending.categories.cend(),
                               [&](const auto &c) { return c->ID == id; });
        };
        // A missing number reads as 0, which is refused for the two IDs but allowed for the
        // counts: with no regions, only the root is made. Only the first ID of each kind is
        // compared with what exists, so the data must leave the numbers after them free too.
        if (rootId <= 0 || regions < 0 || quarters < 0 || perCategory < 0 || creativeId <= 0 ||
            sending.creatives.contains(creativeId) || taken(rootId))
            throw SandboxDataError(
                QStringLiteral("sending.generated: IDs of their own and counts are needed"));
        const auto category = [](qint32 id, const QString &name, qint32 parent) {
            auto item = std::make_shared<QVCreativeCategory>();
            item->ID = id;
            item->Name = name;
            item->ParentID = parent;
            return item;
        };
        // IDs run on through the tree as it is built. With root 1000 and four quarters, region 1
        // is 1001, its quarters are 1002 to 1005, and region 2 is 1006.
        qint32 nextCategory = rootId + 1;
        // Counts creatives over the whole tree, not per quarter, and hides the category list of
        // the same name inside this block.
        int made = 0;
        for (int r = 1; r <= regions; ++r) {
            auto region = category(nextCategory++, QStringLiteral("Region %1").arg(r), rootId);
            ArrayOfQVCreativeCategory children;
            for (int q = 1; q <= quarters; ++q) {
                auto quarter = category(nextCategory++, QStringLiteral("Quarter %1").arg(q), region->ID);
                children.append(quarter);
                for (int n = 1; n <= perCategory; ++n, ++creativeId, ++made) {
                    QJsonObject entry{{QStringLiteral("Description"),
                                       QStringLiteral("Campaign %1 of region %2, quarter %3.\n"
                                                      "Made for trying the creative choice.")
                                           .arg(n)
                                           .arg(r)
                                           .arg(q)},
                                      {QStringLiteral("Thumbnail"), n % 3 == 0 ? QStringLiteral("thumb.gif")
                                                                               : QStringLiteral("thumb.png")},
                                      {QStringLiteral("variables"), fullEvery > 0 && made % fullEvery == 0
                                                                        ? QStringLiteral("full")
                                                                        : QStringLiteral("basic")},
                                      {QStringLiteral("content"), true}};
                    // With 10 for both rules, the first and eleventh creatives get the full
                    // variables, and the tenth and twentieth cannot be deployed. A rule of 0 is
                    // off, and testing that first also avoids a division by zero.
                    if (hiddenEvery > 0 && made % hiddenEvery == hiddenEvery - 1)
                        entry.insert(QStringLiteral("DeployAccess"), false);
                    addCreative(creativeId, QStringLiteral("R%1 Q%2 campaign %3").arg(r).arg(q).arg(n),
                                quarter->ID, entry);
                }
            }
            // With both orders in one answer, whatever builds the tree from it cannot count on a
            // parent coming first.
            if (r % 2 == 1) {
                sending.categories += children;
                sending.categories.append(region);
            } else {
                sending.categories.append(region);
                sending.categories += children;
            }
        }
        sending.categories.append(category(rootId, QStringLiteral("Campaigns"), 0));
    }

    for (const QJsonValue &item : arrayOf(root, "attachments")) {
        const QJsonObject entry = item.toObject();
        auto attachment = std::make_shared<QVSAMAttachment>();
        attachment->ID = sending.nextAttachmentId++;
        attachment->FileName = entry.value(QLatin1String("FileName")).toString();
        attachment->Description = entry.value(QLatin1String("Description")).toString();
        // This ID, not the numeric one, is what the download address carries.
        attachment->MessageID = newAttachmentMessageId();
        if (attachment->FileName.isEmpty())
            throw SandboxDataError(QStringLiteral("sending.attachments: every attachment needs a file name"));
        sending.attachments.insert(attachment->ID, attachment);
        // The bytes are kept apart from the attachment, under the same ID. Without a text in the
        // data the file is empty.
        sending.attachmentData.insert(attachment->ID, entry.value(QLatin1String("text")).toString().toUtf8());
    }
}

} // namespace qv::sandbox
