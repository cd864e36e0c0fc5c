#include "foundation/Json.h"

#include "foundation/HashIndex.h"

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <locale.h>

namespace {

// Texts of the errors, translatable under the context "JSON".
constexpr const char *OnlyContainersText =
    QT_TRANSLATE_NOOP("JSON", "Only TJSONlist or TJSONobject object can be assigned to TJSONbase");
constexpr const char *InvalidTypeText = QT_TRANSLATE_NOOP("JSON", "Invalid data type assigned to TJSONbase");
constexpr const char *NoValueText =
    QT_TRANSLATE_NOOP("JSON", "TJSONlist does not have a value by itself - it is an indexed array");
constexpr const char *IntegerIndexesText =
    QT_TRANSLATE_NOOP("JSON", "TJSONlist use only Integer indexes - not String");
constexpr const char *IndexOutsideText = QT_TRANSLATE_NOOP("JSON", "Index (%1) is outside the array (%2)");
constexpr const char *NoIndexesText =
    QT_TRANSLATE_NOOP("JSON", "TJSONbase is not an array and does not support indexes");
constexpr const char *EmptyIndexText =
    QT_TRANSLATE_NOOP("JSON", "Associative arrays does not support empty index");
constexpr const char *UnsupportedTypeText =
    QT_TRANSLATE_NOOP("JSON", "Unsupported data type in TJSONbase.Text");
constexpr const char *NoCountText =
    QT_TRANSLATE_NOOP("JSON", "TJSONbase is not an array and does not have Count property");
constexpr const char *UnexpectedCharText = QT_TRANSLATE_NOOP("JSON", "Unexpected character at position %1");
constexpr const char *EmptyElementText = QT_TRANSLATE_NOOP("JSON", "Empty element at position %1");
constexpr const char *MissingCloseText = QT_TRANSLATE_NOOP("JSON", "Missing closing ]");
constexpr const char *UnterminatedText = QT_TRANSLATE_NOOP("JSON", "Unterminated string at position %1");
constexpr const char *MissingColonText =
    QT_TRANSLATE_NOOP("JSON", "Missing property name/value delimiter (:) at position %1");
constexpr const char *MissingValueText = QT_TRANSLATE_NOOP("JSON", "Missing property value at position %1");
constexpr const char *MissingFractionText =
    QT_TRANSLATE_NOOP("JSON", "Missing fractional part of a floating-point number at position %1");
constexpr const char *BadExponentText =
    QT_TRANSLATE_NOOP("JSON", "Exponent of the number is not integer at position %1");
constexpr const char *UnquotedNameText = QT_TRANSLATE_NOOP("JSON", "Unquoted property name at position %1");
constexpr const char *ControlCharText =
    QT_TRANSLATE_NOOP("JSON", "Control character (%1) encountered at position %2 in %3");
constexpr const char *EmptyNameText = QT_TRANSLATE_NOOP("JSON", "Empty property name at position %1");
constexpr const char *BadEscapeText =
    QT_TRANSLATE_NOOP("JSON", "Unrecognized escape sequence at position %1 in");
constexpr const char *BadUnicodeText =
    QT_TRANSLATE_NOOP("JSON", "Invalid UNICODE escape sequence at position %1 in");
constexpr const char *UnescapedText = QT_TRANSLATE_NOOP("JSON", "Unescaped symbol at position %1 in");
constexpr const char *TooDeepText = QT_TRANSLATE_NOOP("JSON", "Nesting too deep at position %1");
constexpr const char *BadIntegerText = QT_TRANSLATE_NOOP("JSON", "'%1' is not a valid integer value");
constexpr const char *BadFloatText = QT_TRANSLATE_NOOP("JSON", "'%1' is not a valid floating point value");

// Deeper texts than this are refused, so that neither parsing nor freeing the tree can exhaust the stack.
constexpr int MaxDepth = 1024;
// Objects with more members than this get a hash index; a scan of fewer names is cheaper than the index.
constexpr int IndexThreshold = 32;
// The capacity a container built member by member starts with.
constexpr size_t InitialCapacity = 8;

QString text(const char *source)
{
    return QCoreApplication::translate("JSON", source);
}

[[noreturn]] void fail(const char *source)
{
    throw TJSONError(text(source));
}

// The arguments fill %1, %2... in order; each text puts free text such as a raw string last.
template <typename... Args> [[noreturn]] void fail(const char *source, const Args &...args)
{
    QString message = text(source);
    ((message = message.arg(args)), ...);
    throw TJSONError(message);
}

bool isFiniteFloat(double value)
{
    return std::isfinite(value);
}

void appendInteger(QByteArray &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// Quoted and escaped: only printable ASCII goes out as itself.
void appendQuoted(QByteArray &out, QStringView value)
{
    const qsizetype start = out.size();
    out.resize(start + 6 * value.size() + 2);
    char *p = out.data() + start;
    *p++ = '"';
    for (const QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u >= 32 && u <= 126) {
            if (u == '"' || u == '/' || u == '\\')
                *p++ = '\\';
            *p++ = char(u);
            continue;
        }
        *p++ = '\\';
        switch (u) {
        case 8:
            *p++ = 'b';
            break;
        case 9:
            *p++ = 't';
            break;
        case 10:
            *p++ = 'n';
            break;
        case 12:
            *p++ = 'f';
            break;
        case 13:
            *p++ = 'r';
            break;
        default:
            *p++ = 'u';
            *p++ = HexDigits[(u >> 12) & 0xF];
            *p++ = HexDigits[(u >> 8) & 0xF];
            *p++ = HexDigits[(u >> 4) & 0xF];
            *p++ = HexDigits[u & 0xF];
            break;
        }
    }
    *p++ = '"';
    out.resize(p - out.data());
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

// ---- number format

void JsonNumberFormat::appendFloat(QByteArray &out, double value) const
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, Precision);
    // Next to the largest double, 15 digits round up past it and the text would not read back; such
    // values get the shortest text that does.
    if (std::abs(value) > 1e308) {
        double check = 0;
        if (std::from_chars(buffer, result.ptr, check).ec != std::errc())
            result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    // An integral value is written as "%g" writes it ("1500", not "1500.0"): peers and stored criteria
    // read that form, and a reader asking for a float takes the integer such text parses to.
    out.append(buffer, result.ptr - buffer);
}

bool JsonNumberFormat::parseFloat(const char *begin, const char *end, double &value) const
{
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc())
        return true;
    if (result.ec != std::errc::result_out_of_range)
        return false;
    // from_chars reports underflow and overflow alike; only overflow is refused, underflow gives zero or
    // the nearest subnormal as the C library rounds it.
    const std::string copy(begin, end);
    const double rounded = strtod_l(copy.c_str(), nullptr, cLocale());
    if (!std::isfinite(rounded))
        return false;
    value = rounded;
    return true;
}

// ---- TJSONbase

// ---- node storage
// A parsed document is hundreds of thousands of small nodes. Taken one by one from the general heap
// they cost more to allocate and free than to parse, so nodes are cut from 64 KB slabs: each thread
// fills its current slab front to back, and a slab goes back to the heap once every node cut from it
// is gone (frees are counted atomically, since a tree may be freed on another thread than the one
// that made it).

namespace {

constexpr size_t NodeSlabBytes = 64 * 1024;
constexpr size_t NodeHeader = 8; // the slab pointer; nodes need no more than 8-byte alignment

// While a thread cuts from a slab, the slab's count carries a large bias, so that no free on any
// thread can bring it to zero; the nodes cut are counted without atomics and settled against the bias
// when the thread moves on to a new slab (or ends).
constexpr qint64 CutterBias = qint64(1) << 40;

struct NodeSlab
{
    std::atomic<qint64> live{CutterBias};
};

void releaseSlab(NodeSlab *slab, qint64 count)
{
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        slab->~NodeSlab();
        ::operator delete(static_cast<void *>(slab));
    }
}

struct SlabCursor
{
    NodeSlab *slab = nullptr;
    char *next = nullptr;
    char *end = nullptr;
    qint64 cut = 0;
    void leave()
    {
        if (slab)
            releaseSlab(slab, CutterBias - cut);
        slab = nullptr;
        cut = 0;
    }
    ~SlabCursor() { leave(); }
};

thread_local SlabCursor t_cursor;

} // namespace

void *TJSONbase::operator new(size_t size)
{
    const size_t need = (size + NodeHeader + 7) & ~size_t(7);
    if (need > NodeSlabBytes / 8) {
        char *block = static_cast<char *>(::operator new(need));
        *reinterpret_cast<NodeSlab **>(block) = nullptr;
        return block + NodeHeader;
    }
    SlabCursor &cursor = t_cursor;
    if (!cursor.slab || size_t(cursor.end - cursor.next) < need) {
        cursor.leave();
        char *memory = static_cast<char *>(::operator new(NodeSlabBytes));
        cursor.slab = new (memory) NodeSlab;
        cursor.next = memory + ((sizeof(NodeSlab) + 7) & ~size_t(7));
        cursor.end = memory + NodeSlabBytes;
    }
    char *block = cursor.next;
    cursor.next += need;
    ++cursor.cut;
    *reinterpret_cast<NodeSlab **>(block) = cursor.slab;
    return block + NodeHeader;
}

void TJSONbase::operator delete(void *node)
{
    if (!node)
        return;
    char *block = static_cast<char *>(node) - NodeHeader;
    if (NodeSlab *slab = *reinterpret_cast<NodeSlab **>(block))
        releaseSlab(slab, 1);
    else
        ::operator delete(static_cast<void *>(block));
}

TJSONbase::TJSONbase(TJSONbase *parent) : m_parent(parent) {}

TJSONbase::~TJSONbase() = default;

TJSONbase *TJSONbase::GetParent() const
{
    return m_parent;
}

JsonDataType TJSONbase::GetDataType() const
{
    return m_dataType;
}

QVariant TJSONbase::GetValue() const
{
    switch (m_value.index()) {
    case 1:
        return QVariant(std::get<bool>(m_value));
    case 2:
        return QVariant(std::get<qint64>(m_value));
    case 3:
        return QVariant(std::get<double>(m_value));
    case 4:
        return QVariant(std::get<QString>(m_value));
    case 5:
        return QVariant::fromValue(std::get<std::unique_ptr<TJSONbase>>(m_value).get());
    default:
        return QVariant();
    }
}

void TJSONbase::SetValue(const QVariant &value)
{
    // The new value is made first, so that a refused kind leaves the node untouched.
    JsonDataType type;
    Value converted;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        type = JsonDataType::Null;
        break;
    case QMetaType::Bool:
        type = JsonDataType::Boolean;
        converted = value.toBool();
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        type = JsonDataType::Integer;
        converted = qint64(value.toLongLong());
        break;
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            fail(InvalidTypeText);
        type = JsonDataType::Integer;
        converted = qint64(unsignedValue);
        break;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double floatValue = value.toDouble();
        // Text for infinity or NaN could not be read back.
        if (!isFiniteFloat(floatValue))
            fail(InvalidTypeText);
        type = JsonDataType::Float;
        converted = floatValue;
        break;
    }
    case QMetaType::QString:
        type = JsonDataType::String;
        converted = value.toString();
        break;
    case QMetaType::QByteArray:
        type = JsonDataType::String;
        converted = QString::fromLatin1(value.toByteArray());
        break;
    default:
        if ((value.metaType().flags() & QMetaType::PointerToQObject) ||
            value.typeId() == qMetaTypeId<TJSONbase *>())
            fail(OnlyContainersText);
        fail(InvalidTypeText);
    }
    m_dataType = type;
    m_value = std::move(converted);
}

void TJSONbase::SetValue(std::unique_ptr<TJSONbase> container)
{
    if (!container) {
        m_dataType = JsonDataType::Null;
        m_value = std::monostate();
        return;
    }
    JsonDataType type;
    if (dynamic_cast<TJSONlist *>(container.get()))
        type = JsonDataType::List;
    else if (dynamic_cast<TJSONobject *>(container.get()))
        type = JsonDataType::Object;
    else
        fail(OnlyContainersText);
    m_dataType = type;
    m_value = std::move(container);
}

void TJSONbase::appendScalarText(QByteArray &out) const
{
    switch (m_dataType) {
    case JsonDataType::Null:
        out.append("null", 4);
        break;
    case JsonDataType::Boolean:
        if (std::get<bool>(m_value))
            out.append("true", 4);
        else
            out.append("false", 5);
        break;
    case JsonDataType::Integer:
        appendInteger(out, std::get<qint64>(m_value));
        break;
    case JsonDataType::Float:
        JsonFormatSettings.appendFloat(out, std::get<double>(m_value));
        break;
    case JsonDataType::String:
        appendQuoted(out, std::get<QString>(m_value));
        break;
    default:
        fail(UnsupportedTypeText);
    }
}

QByteArray TJSONbase::GetText() const
{
    QByteArray out;
    appendScalarText(out);
    return out;
}

void TJSONbase::GetTextBytes(QByteArray &) const {}

void TJSONbase::WriteToStream(QByteArray &stream) const
{
    appendScalarText(stream);
}

TJSONbase *TJSONbase::GetItem(int) const
{
    fail(NoIndexesText);
}

void TJSONbase::SetItem(int, std::unique_ptr<TJSONbase>)
{
    fail(NoIndexesText);
}

TJSONbase *TJSONbase::GetField(const QString &) const
{
    fail(NoIndexesText);
}

void TJSONbase::SetField(const QString &, std::unique_ptr<TJSONbase>)
{
    fail(NoIndexesText);
}

QString TJSONbase::GetName(int) const
{
    fail(NoIndexesText);
}

int TJSONbase::GetCount() const
{
    fail(NoCountText);
}

void TJSONbase::Delete(int) {}

// ---- TJSONarray

TJSONarray::TJSONarray(TJSONbase *parent) : TJSONbase(parent) {}

TJSONarray::~TJSONarray() = default;

QVariant TJSONarray::GetValue() const
{
    fail(NoValueText);
}

void TJSONarray::SetValue(const QVariant &)
{
    fail(NoValueText);
}

void TJSONarray::SetValue(std::unique_ptr<TJSONbase>)
{
    fail(NoValueText);
}

TJSONbase *TJSONarray::GetItem(int index) const
{
    if (index < 0 || qsizetype(index) >= qsizetype(m_items.size()))
        return nullptr;
    return m_items[size_t(index)].get();
}

std::unique_ptr<TJSONbase> TJSONarray::orNullNode(std::unique_ptr<TJSONbase> node)
{
    // An empty slot would have no text; a null node keeps the container writable.
    if (!node)
        node = std::make_unique<TJSONbase>(this);
    return node;
}

void TJSONarray::SetItem(int index, std::unique_ptr<TJSONbase> node)
{
    if (index < 0 || qsizetype(index) >= qsizetype(m_items.size()))
        fail(IndexOutsideText, index, qsizetype(m_items.size()));
    m_items[size_t(index)] = orNullNode(std::move(node));
}

int TJSONarray::GetCount() const
{
    return int(m_items.size());
}

void TJSONarray::Delete(int) {}

// ---- TJSONlist

TJSONlist::TJSONlist(TJSONbase *parent) : TJSONarray(parent) {}

JsonDataType TJSONlist::GetDataType() const
{
    return JsonDataType::List;
}

QByteArray TJSONlist::GetText() const
{
    QByteArray out;
    WriteToStream(out);
    return out;
}

void TJSONlist::WriteToStream(QByteArray &stream) const
{
    stream.append('[');
    bool first = true;
    for (const auto &item : m_items) {
        if (!first)
            stream.append(',');
        first = false;
        item->WriteToStream(stream);
    }
    stream.append(']');
}

TJSONbase *TJSONlist::GetField(const QString &) const
{
    fail(IntegerIndexesText);
}

void TJSONlist::SetField(const QString &, std::unique_ptr<TJSONbase>)
{
    fail(IntegerIndexesText);
}

QString TJSONlist::GetName(int) const
{
    fail(IntegerIndexesText);
}

void TJSONlist::Delete(int index)
{
    if (index < 0 || qsizetype(index) >= qsizetype(m_items.size()))
        fail(IndexOutsideText, index, qsizetype(m_items.size()));
    m_items.erase(m_items.begin() + index);
}

TJSONbase *TJSONlist::Add(std::unique_ptr<TJSONbase> node)
{
    if (m_items.capacity() == 0)
        m_items.reserve(InitialCapacity);
    m_items.push_back(orNullNode(std::move(node)));
    return m_items.back().get();
}

// ---- names of parsed objects

// One allocation: the header, the end offset of every name, then the UTF-16 text of all names. A
// document of many objects with the same names keeps those names once.
class JsonNameBlock
{
public:
    static std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease>
    make(const char16_t *text, const qsizetype *ends, qsizetype count)
    {
        const size_t textUnits = count ? size_t(ends[count - 1]) : 0;
        void *memory = ::operator new(sizeof(JsonNameBlock) + size_t(count) * sizeof(qsizetype) +
                                      textUnits * sizeof(char16_t));
        auto *block = new (memory) JsonNameBlock(count);
        std::memcpy(block->ends(), ends, size_t(count) * sizeof(qsizetype));
        std::memcpy(block->text(), text, textUnits * sizeof(char16_t));
        return std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease>(block);
    }

    std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease> share() const
    {
        m_holds.fetch_add(1, std::memory_order_relaxed);
        return std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease>(this);
    }

    void release() const
    {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~JsonNameBlock();
            ::operator delete(const_cast<JsonNameBlock *>(this));
        }
    }

    qsizetype count() const { return m_count; }
    const qsizetype *ends() const { return reinterpret_cast<const qsizetype *>(this + 1); }
    const char16_t *text() const { return reinterpret_cast<const char16_t *>(ends() + m_count); }
    QStringView at(qsizetype index) const
    {
        const qsizetype start = index ? ends()[index - 1] : 0;
        return QStringView(text() + start, qsizetype(ends()[index] - start));
    }

private:
    explicit JsonNameBlock(qsizetype count) : m_count(count) {}
    qsizetype *ends() { return reinterpret_cast<qsizetype *>(this + 1); }
    char16_t *text() { return reinterpret_cast<char16_t *>(ends() + m_count); }

    mutable std::atomic<qint32> m_holds{1};
    qsizetype m_count;
};

static_assert(sizeof(JsonNameBlock) % alignof(qsizetype) == 0 &&
              alignof(JsonNameBlock) >= alignof(qsizetype));

void JsonNameBlockRelease::operator()(const JsonNameBlock *block) const
{
    block->release();
}

// ---- TJSONobject

TJSONobject::TJSONobject(TJSONbase *parent) : TJSONarray(parent) {}

qsizetype TJSONobject::nameCount() const
{
    return m_nameBlock ? m_nameBlock->count() : m_names.size();
}

QStringView TJSONobject::nameAt(qsizetype index) const
{
    return m_nameBlock ? m_nameBlock->at(index) : QStringView(m_names.at(index));
}

TJSONobject::~TJSONobject() = default;

JsonDataType TJSONobject::GetDataType() const
{
    return JsonDataType::Object;
}

QByteArray TJSONobject::GetText() const
{
    QByteArray out;
    WriteToStream(out);
    return out;
}

void TJSONobject::GetTextBytes(QByteArray &bytes) const
{
    bytes = GetText();
}

void TJSONobject::WriteToStream(QByteArray &stream) const
{
    stream.append('{');
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            stream.append(',');
        appendQuoted(stream, nameAt(qsizetype(i)));
        stream.append(':');
        m_items[i]->WriteToStream(stream);
    }
    stream.append('}');
}

int TJSONobject::indexOf(const QString &name) const
{
    buildIndexIfLarge();
    if (m_index)
        return m_index->GetItem(name);
    // Backwards, so that a repeated name finds the member added last, as the index does.
    for (qsizetype i = nameCount() - 1; i >= 0; --i) {
        if (nameAt(i) == name)
            return int(i);
    }
    return -1;
}

TJSONbase *TJSONobject::GetField(const QString &name) const
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    const int index = indexOf(name);
    return index < 0 ? nullptr : m_items[size_t(index)].get();
}

void TJSONobject::SetField(const QString &name, std::unique_ptr<TJSONbase> node)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    const int index = indexOf(name);
    if (index < 0) {
        appendMember(name, orNullNode(std::move(node)));
        return;
    }
    m_items[size_t(index)] = orNullNode(std::move(node));
}

QString TJSONobject::GetName(int index) const
{
    if (index < 0 || index >= nameCount())
        fail(IndexOutsideText, index, nameCount());
    return nameAt(index).toString();
}

TJSONbase *TJSONobject::appendMember(const QString &name, std::unique_ptr<TJSONbase> node)
{
    const int index = int(m_items.size());
    if (m_nameBlock) {
        // The names become this object's own, so that no other object sharing them changes.
        m_names.reserve(m_nameBlock->count() + 1);
        for (qsizetype i = 0; i < m_nameBlock->count(); ++i)
            m_names.append(m_nameBlock->at(i).toString());
        m_nameBlock.reset();
    }
    if (m_items.capacity() == 0) {
        m_items.reserve(InitialCapacity);
        m_names.reserve(qsizetype(InitialCapacity));
    }
    m_items.push_back(std::move(node));
    m_names.append(name);
    if (m_index)
        m_index->SetItem(name, index);
    return m_items.back().get();
}

// Built on the first lookup, not while the object is filled: most parsed objects are only walked or
// written out, and a large one would otherwise pay for an index it never uses.
void TJSONobject::buildIndexIfLarge() const
{
    if (m_index || m_items.size() <= size_t(IndexThreshold))
        return;
    // Later duplicates overwrite earlier ones, so a repeated name finds the member added last.
    m_index = std::make_unique<TIntegerHash>();
    for (qsizetype i = 0; i < nameCount(); ++i)
        m_index->SetItem(nameAt(i).toString(), qint32(i));
}

TJSONbase *TJSONobject::Add(const QString &name, std::unique_ptr<TJSONbase> node)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    return appendMember(name, orNullNode(std::move(node)));
}

TJSONbase *TJSONobject::AddBoolean(const QString &name, bool value)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    auto node = std::make_unique<TJSONbase>(this);
    node->m_dataType = JsonDataType::Boolean;
    node->m_value = value;
    return appendMember(name, std::move(node));
}

TJSONbase *TJSONobject::AddInteger(const QString &name, qint64 value)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    auto node = std::make_unique<TJSONbase>(this);
    node->m_dataType = JsonDataType::Integer;
    node->m_value = value;
    return appendMember(name, std::move(node));
}

TJSONbase *TJSONobject::AddFloat(const QString &name, double value)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    if (!isFiniteFloat(value))
        fail(InvalidTypeText);
    auto node = std::make_unique<TJSONbase>(this);
    node->m_dataType = JsonDataType::Float;
    node->m_value = value;
    return appendMember(name, std::move(node));
}

TJSONbase *TJSONobject::AddString(const QString &name, const QString &value)
{
    if (name.isEmpty())
        fail(EmptyIndexText);
    auto node = std::make_unique<TJSONbase>(this);
    node->m_dataType = JsonDataType::String;
    node->m_value = value;
    return appendMember(name, std::move(node));
}

// ---- parser

namespace {

// Byte classes inside a string: 0 plain, 1 the closing quote, 2 a backslash, 3 a byte that needs the
// careful decoder (control or above 126).
constexpr auto makeStringClasses()
{
    std::array<quint8, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[size_t(c)] = (c < 32 || c > 126) ? 3 : 0;
    classes['"'] = 1;
    classes['\\'] = 2;
    return classes;
}
constexpr std::array<quint8, 256> StringClasses = makeStringClasses();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Case-insensitive comparison of the three letters after a word's first letter.
bool matchesRest(const char *p, const char *end, const char *rest)
{
    if (end - p < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if ((p[i] | 0x20) != rest[i])
            return false;
    }
    return true;
}

} // namespace

class JsonParser
{
public:
    JsonParser(const char *begin, const char *end) : m_begin(begin), m_cur(begin), m_end(end) {}

    std::unique_ptr<TJSONbase> parseRoot()
    {
        skipWhitespace();
        if (m_cur == m_end)
            return nullptr;
        std::unique_ptr<TJSONbase> root;
        if (*m_cur == '[')
            root = parseList(nullptr);
        else if (*m_cur == '{')
            root = parseObject(nullptr);
        else
            fail(UnexpectedCharText, position());
        skipWhitespace();
        if (m_cur != m_end)
            fail(UnexpectedCharText, position());
        return root;
    }

private:
    struct RawString
    {
        const char *begin;
        qsizetype length;
        bool plain; // no escapes, only printable ASCII
    };

    qsizetype position() const { return m_cur - m_begin; }

    // Children are collected on one stack shared by all levels and moved into their container when it
    // closes, so that each container allocates its storage once, at its final size.
    void takePending(std::vector<std::unique_ptr<TJSONbase>> &items, size_t first)
    {
        items.assign(std::make_move_iterator(m_pendingItems.begin() + qptrdiff(first)),
                     std::make_move_iterator(m_pendingItems.end()));
        m_pendingItems.resize(first);
    }

    void skipWhitespace()
    {
        while (m_cur != m_end && (*m_cur == ' ' || *m_cur == '\n' || *m_cur == '\r' || *m_cur == '\t'))
            ++m_cur;
    }

    void enter()
    {
        if (++m_depth > MaxDepth)
            fail(TooDeepText, position());
    }

    std::unique_ptr<TJSONbase> parseList(TJSONbase *parent)
    {
        enter();
        auto list = std::make_unique<TJSONlist>(parent);
        const size_t first = m_pendingItems.size();
        ++m_cur;
        bool afterElement = false;
        bool afterComma = false;
        for (;;) {
            skipWhitespace();
            if (m_cur == m_end)
                fail(MissingCloseText);
            const char c = *m_cur;
            if (c == ',') {
                if (!afterElement)
                    fail(EmptyElementText, position());
                afterElement = false;
                afterComma = true;
                ++m_cur;
                continue;
            }
            if (c == ']') {
                if (afterComma)
                    fail(EmptyElementText, position());
                ++m_cur;
                break;
            }
            // Two elements need a comma between them.
            if (afterElement)
                fail(UnexpectedCharText, position());
            const qsizetype start = position();
            auto value = parseValue(list.get());
            if (!value)
                fail(EmptyElementText, start);
            m_pendingItems.push_back(std::move(value));
            afterElement = true;
            afterComma = false;
        }
        --m_depth;
        takePending(list->m_items, first);
        return list;
    }

    std::unique_ptr<TJSONbase> parseObject(TJSONbase *parent)
    {
        enter();
        auto object = std::make_unique<TJSONobject>(parent);
        const size_t first = m_pendingItems.size();
        const size_t firstRaw = m_pendingRaws.size();
        const size_t firstUnit = m_nameText.size();
        const size_t firstEnd = m_nameEnds.size();
        // While the names so far are the same bytes as an earlier object's, none is decoded (those bytes
        // decoded once without fault): the object shares that object's names when it closes.
        std::shared_ptr<const NameShape> shape;
        qsizetype count = 0;
        ++m_cur;
        bool afterElement = false;
        bool afterComma = false;
        for (;;) {
            skipWhitespace();
            if (m_cur == m_end)
                fail(MissingCloseText);
            const char c = *m_cur;
            if (c == ',') {
                if (!afterElement)
                    fail(EmptyElementText, position());
                afterElement = false;
                afterComma = true;
                ++m_cur;
                continue;
            }
            if (c == '}') {
                if (afterComma)
                    fail(EmptyElementText, position());
                ++m_cur;
                break;
            }
            if (afterElement)
                fail(UnexpectedCharText, position());
            if (c != '"')
                fail(UnquotedNameText, position());
            const qsizetype namePosition = position();
            const RawString rawName = scanString();
            if (rawName.length == 0)
                fail(EmptyNameText, namePosition);
            if (count == 0)
                shape = findShape(rawName);
            if (shape &&
                (count >= qsizetype(shape->raws.size()) || !sameRaw(shape->raws[size_t(count)], rawName))) {
                // The names differ from here on: those before are the shape's.
                appendShapeNames(*shape, count, firstUnit);
                shape = nullptr;
            }
            if (!shape)
                appendName(rawName, firstUnit);
            m_pendingRaws.push_back(rawName);
            ++count;
            skipWhitespace();
            if (m_cur == m_end || *m_cur != ':')
                fail(MissingColonText, position());
            ++m_cur;
            skipWhitespace();
            if (m_cur == m_end || *m_cur == ',' || *m_cur == '}')
                fail(MissingValueText, position());
            const qsizetype start = position();
            auto value = parseValue(object.get());
            if (!value)
                fail(EmptyElementText, start);
            m_pendingItems.push_back(std::move(value));
            afterElement = true;
            afterComma = false;
        }
        --m_depth;
        takePending(object->m_items, first);
        if (shape && count == qsizetype(shape->raws.size())) {
            object->m_nameBlock = shape->block->share();
        } else if (count > 0) {
            if (shape) {
                appendShapeNames(*shape, count, firstUnit);
                shape.reset();
            }
            object->m_nameBlock =
                JsonNameBlock::make(m_nameText.data() + firstUnit, m_nameEnds.data() + firstEnd, count);
            keepShape(*object->m_nameBlock, firstRaw);
        }
        m_nameText.resize(firstUnit);
        m_nameEnds.resize(firstEnd);
        m_pendingRaws.resize(firstRaw);
        return object;
    }

    // The names of a recent object as they stand in the text, and the block they were decoded into.
    struct NameShape
    {
        std::vector<RawString> raws;
        std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease> block;
    };

    static bool sameRaw(const RawString &a, const RawString &b)
    {
        return a.length == b.length && std::memcmp(a.begin, b.begin, size_t(a.length)) == 0;
    }

    // Appends a decoded name to the pending names of the object whose names begin at firstUnit; the
    // ends are kept relative to that start.
    void appendName(const RawString &raw, size_t firstUnit)
    {
        const size_t at = m_nameText.size();
        if (raw.plain) {
            m_nameText.resize(at + size_t(raw.length));
            char16_t *out = m_nameText.data() + at;
            for (qsizetype i = 0; i < raw.length; ++i)
                out[i] = uchar(raw.begin[i]);
        } else {
            const QString name = unescape(raw);
            m_nameText.insert(m_nameText.end(), name.utf16(), name.utf16() + name.size());
        }
        m_nameEnds.push_back(qsizetype(m_nameText.size() - firstUnit));
    }

    // Appends the shape's first count names, decoded before.
    void appendShapeNames(const NameShape &shape, qsizetype count, size_t firstUnit)
    {
        if (count == 0)
            return;
        const JsonNameBlock &block = *shape.block;
        const qsizetype units = block.ends()[count - 1];
        m_nameText.insert(m_nameText.end(), block.text(), block.text() + units);
        const size_t base = m_nameText.size() - firstUnit - units;
        for (qsizetype k = 0; k < count; ++k)
            m_nameEnds.push_back(qsizetype(base) + block.ends()[k]);
    }

    // The shape kept last whose first name has these bytes.
    std::shared_ptr<const NameShape> findShape(const RawString &firstName) const
    {
        for (const auto &shape : m_shapes) {
            if (shape && sameRaw(shape->raws.front(), firstName))
                return shape;
        }
        return nullptr;
    }

    void keepShape(const JsonNameBlock &block, size_t firstRaw)
    {
        const RawString &firstName = m_pendingRaws[firstRaw];
        // A shape with the same first name gives way; else the oldest one does. Its storage is reused.
        size_t slot = m_shapes.size() - 1;
        for (size_t i = 0; i < m_shapes.size(); ++i) {
            if (!m_shapes[i] || sameRaw(m_shapes[i]->raws.front(), firstName)) {
                slot = i;
                break;
            }
        }
        // An object still open may be following the shape given way: then it keeps that one.
        std::shared_ptr<NameShape> shape = std::move(m_shapes[slot]);
        if (!shape || shape.use_count() > 1)
            shape = std::make_shared<NameShape>();
        shape->raws.assign(m_pendingRaws.begin() + qptrdiff(firstRaw), m_pendingRaws.end());
        shape->block = block.share();
        for (size_t i = slot; i > 0; --i)
            m_shapes[i] = std::move(m_shapes[i - 1]);
        m_shapes[0] = std::move(shape);
    }

    // Null when the text holds an incomplete word, which the container reports as an empty element.
    std::unique_ptr<TJSONbase> parseValue(TJSONbase *parent)
    {
        const char c = *m_cur;
        switch (c) {
        case '"': {
            const RawString raw = scanString();
            auto node = std::make_unique<TJSONbase>(parent);
            node->m_dataType = JsonDataType::String;
            node->m_value = decodeShared(raw, SharedStringMaxLength);
            return node;
        }
        case '[':
            return parseList(parent);
        case '{':
            return parseObject(parent);
        case 't':
        case 'T':
            return parseWord(parent, "rue", JsonDataType::Boolean, true);
        case 'f':
        case 'F':
            if (m_end - m_cur >= 5 && matchesRest(m_cur + 1, m_end, "als") && (m_cur[4] | 0x20) == 'e') {
                m_cur += 5;
                auto node = std::make_unique<TJSONbase>(parent);
                node->m_dataType = JsonDataType::Boolean;
                node->m_value = false;
                return node;
            }
            return nullptr;
        case 'n':
        case 'N':
            return parseWord(parent, "ull", JsonDataType::Null, false);
        default:
            if (c == '-' || isDigit(c))
                return parseNumber(parent);
            fail(UnexpectedCharText, position());
        }
    }

    std::unique_ptr<TJSONbase> parseWord(TJSONbase *parent, const char *rest, JsonDataType type, bool value)
    {
        if (!matchesRest(m_cur + 1, m_end, rest))
            return nullptr;
        m_cur += 4;
        auto node = std::make_unique<TJSONbase>(parent);
        node->m_dataType = type;
        if (type == JsonDataType::Boolean)
            node->m_value = value;
        return node;
    }

    std::unique_ptr<TJSONbase> parseNumber(TJSONbase *parent)
    {
        const char *start = m_cur;
        ++m_cur;
        // A sign needs digits: "-" alone or before anything but a digit or "." is no number.
        if (*start == '-' && (m_cur == m_end || (!isDigit(*m_cur) && *m_cur != '.')))
            fail(UnexpectedCharText, position());
        while (m_cur != m_end && isDigit(*m_cur))
            ++m_cur;
        bool isFloat = false;
        if (m_cur != m_end && *m_cur == '.') {
            ++m_cur;
            if (m_cur == m_end || !isDigit(*m_cur))
                fail(MissingFractionText, position());
            while (m_cur != m_end && isDigit(*m_cur))
                ++m_cur;
            isFloat = true;
        }
        if (m_cur != m_end && (*m_cur == 'e' || *m_cur == 'E')) {
            ++m_cur;
            if (m_cur != m_end && (*m_cur == '+' || *m_cur == '-'))
                ++m_cur;
            if (m_cur == m_end || !isDigit(*m_cur))
                fail(BadExponentText, position());
            while (m_cur != m_end && isDigit(*m_cur))
                ++m_cur;
            isFloat = true;
        }
        auto node = std::make_unique<TJSONbase>(parent);
        if (isFloat) {
            double value = 0;
            if (!JsonFormatSettings.parseFloat(start, m_cur, value))
                fail(BadFloatText, QString::fromLatin1(start, m_cur - start));
            node->m_dataType = JsonDataType::Float;
            node->m_value = value;
        } else {
            qint64 value = 0;
            const auto result = std::from_chars(start, m_cur, value);
            if (result.ec != std::errc() || result.ptr != m_cur)
                fail(BadIntegerText, QString::fromLatin1(start, m_cur - start));
            node->m_dataType = JsonDataType::Integer;
            node->m_value = value;
        }
        return node;
    }

    // From the opening quote to past the closing one that no backslash escapes.
    RawString scanString()
    {
        const qsizetype open = position();
        ++m_cur;
        const char *begin = m_cur;
        bool plain = true;
        for (;;) {
            while (m_cur != m_end && StringClasses[uchar(*m_cur)] == 0)
                ++m_cur;
            if (m_cur == m_end)
                fail(UnterminatedText, open);
            const quint8 kind = StringClasses[uchar(*m_cur)];
            if (kind == 1)
                break;
            plain = false;
            if (kind == 2) {
                if (m_end - m_cur < 2)
                    fail(UnterminatedText, open);
                m_cur += 2;
            } else {
                ++m_cur;
            }
        }
        RawString raw{begin, m_cur - begin, plain};
        ++m_cur;
        return raw;
    }

    QString decode(const RawString &raw) const
    {
        if (raw.plain)
            return QString::fromLatin1(raw.begin, raw.length);
        return unescape(raw);
    }

    // Names, and short values such as codes and tags, repeat across the objects of a document; a small
    // cache lets the repeats share one string instead of allocating each.
    QString decodeShared(const RawString &raw, qsizetype maxLength)
    {
        if (!raw.plain || raw.length > maxLength)
            return decode(raw);
        // Eight bytes at a time; the slot keeps the bytes it was made from, so a repeat is found by
        // comparing bytes rather than UTF-16 against Latin-1.
        quint64 hash = quint64(raw.length) * 0x9E3779B97F4A7C15ull;
        qsizetype i = 0;
        for (; i + 8 <= raw.length; i += 8) {
            quint64 word;
            std::memcpy(&word, raw.begin + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        }
        if (i < raw.length) {
            quint64 word = 0;
            std::memcpy(&word, raw.begin + i, size_t(raw.length - i));
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        }
        hash ^= hash >> 29;
        SharedString &slot = m_sharedStrings[(hash >> 7) & (SharedStringSlots - 1)];
        if (slot.length == raw.length && std::memcmp(slot.bytes, raw.begin, size_t(raw.length)) == 0)
            return slot.text;
        slot.text = QString::fromLatin1(raw.begin, raw.length);
        slot.length = raw.length;
        std::memcpy(slot.bytes, raw.begin, size_t(raw.length));
        return slot.text;
    }

    QString unescape(const RawString &raw) const
    {
        const QString rawText = QString::fromLatin1(raw.begin, raw.length);
        QString out(raw.length, Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data());
        const char *p = raw.begin;
        const char *end = raw.begin + raw.length;
        while (p != end) {
            const uchar c = uchar(*p);
            const qsizetype pos = (p - raw.begin) + 1;
            if (c < 32)
                fail(ControlCharText, int(c), pos, rawText);
            if (c > 126)
                throw TJSONError(quotedMessage(UnescapedText, pos, rawText));
            if (c != '\\') {
                *dst++ = c;
                ++p;
                continue;
            }
            if (end - p < 2)
                throw TJSONError(quotedMessage(BadEscapeText, pos, rawText));
            const char e = p[1];
            switch (e) {
            case '"':
            case '/':
            case '\\':
                *dst++ = char16_t(e);
                break;
            case 'b':
                *dst++ = 8;
                break;
            case 'f':
                *dst++ = 12;
                break;
            case 'n':
                *dst++ = 10;
                break;
            case 'r':
                *dst++ = 13;
                break;
            case 't':
                *dst++ = 9;
                break;
            case 'u': {
                if (end - p < 6)
                    throw TJSONError(quotedMessage(BadUnicodeText, pos, rawText));
                int unit = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hexValue(p[i]);
                    if (digit < 0)
                        throw TJSONError(quotedMessage(BadUnicodeText, pos, rawText));
                    unit = unit * 16 + digit;
                }
                *dst++ = char16_t(unit);
                p += 6;
                continue;
            }
            default:
                throw TJSONError(quotedMessage(BadEscapeText, pos, rawText));
            }
            p += 2;
        }
        out.truncate(dst - reinterpret_cast<char16_t *>(out.data()));
        return out;
    }

    static QString quotedMessage(const char *source, qsizetype pos, const QString &rawText)
    {
        return text(source).arg(pos) + QLatin1String(" \"") + rawText + QLatin1Char('"');
    }

    static constexpr quint32 SharedStringSlots = 1024;
    static constexpr qsizetype SharedStringMaxLength = 24;

    const char *m_begin;
    const char *m_cur;
    const char *m_end;
    int m_depth = 0;
    std::vector<std::unique_ptr<TJSONbase>> m_pendingItems;
    // The decoded names of the open objects, one after the other, with each name's end.
    std::vector<char16_t> m_nameText;
    std::vector<qsizetype> m_nameEnds;
    std::vector<RawString> m_pendingRaws;
    // The names of recent objects, most recent first.
    std::array<std::shared_ptr<NameShape>, 8> m_shapes;
    struct SharedString
    {
        QString text;
        qsizetype length = -1;
        char bytes[SharedStringMaxLength];
    };
    std::unique_ptr<SharedString[]> m_sharedStrings = std::make_unique<SharedString[]>(SharedStringSlots);
};

std::unique_ptr<TJSONbase> ParseJSON(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    // The text ends at the first zero byte.
    if (const void *zero = std::memchr(begin, 0, size_t(bytes.size())))
        end = static_cast<const char *>(zero);
    JsonParser parser(begin, end);
    return parser.parseRoot();
}
