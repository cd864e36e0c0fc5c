/*
 * Holds the computations behind the list manager's windows as free functions without widgets:
 * ordering categories into a tree, record paging, and preparing values to send. The paging
 * functions share a RecordsPage: updateRowCount fills its row numbers, and pageButtons and
 * rowCountText then read them, so they give sensible results only after it has run. lastPageCount
 * and lastPageNumber need just the page size and the total. The remaining functions depend on
 * their arguments alone.
 */
#include "lists/manager/ListsLogic.h"

#include "foundation/Translate.h"

#include <QHash>

#include <vector>

using namespace QVWebServices;

// Works in three passes over array positions: find each category's parent, cut the cycles, then
// emit nodes so that a parent's index is known before its child is added. Null entries are skipped
// and produce no node.
QList<CategoryNode> buildCategoryNodes(const ArrayOfQVListCategory &categories)
{
    const qsizetype count = categories.size();
    // The first category of each ID, as a parent is looked up.
    QHash<qint32, qsizetype> firstOfId;
    firstOfId.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // With duplicate IDs the first position stays; children of that ID hang under it, while
        // the later duplicates still become nodes of their own.
        if (categories.at(i) && !firstOfId.contains(categories.at(i)->ID))
            firstOfId.insert(categories.at(i)->ID, i);
    }

    // The parent position of each category: -1 under the root (top level, parent missing, or a
    // member of a parent cycle).
    QList<qsizetype> parentOf(count, -1);
    for (qsizetype i = 0; i < count; ++i) {
        const auto &category = categories.at(i);
        if (!category || category->ParentID == 0)
            continue;
        // An ID that is not found gives -1, the same as top level. A category naming itself as
        // parent gets its own position here and is cut below as a cycle of one.
        parentOf[i] = firstOfId.value(category->ParentID, -1);
    }
    // Walk each parent chain once; a chain that comes back to a position on the walk being made
    // closes a cycle, and every member of it goes under the root.
    enum : char
    {
        Unseen,
        OnWalk,
        Done
    };
    std::vector<char> mark(size_t(count), Unseen);
    QList<qsizetype> walk;
    for (qsizetype start = 0; start < count; ++start) {
        walk.clear();
        qsizetype at = start;
        while (at >= 0 && mark[size_t(at)] == Unseen) {
            mark[size_t(at)] = OnWalk;
            walk.append(at);
            at = parentOf.at(at);
        }
        // The walk ended at the root (-1), at a chain finished earlier (Done), or on itself
        // (OnWalk). With parents 0 to 1, 1 to 2 and 2 to 1, the walk from 0 comes back to 1:
        // positions 1 and 2 move under the root, and 0 stays under 1.
        if (at >= 0 && mark[size_t(at)] == OnWalk) {
            qsizetype member = at;
            do {
                // The next position has to be read before the link is overwritten, or the rest of
                // the cycle could not be reached.
                const qsizetype next = parentOf.at(member);
                parentOf[member] = -1;
                member = next;
            } while (member != at);
        }
        for (qsizetype position : std::as_const(walk))
            mark[size_t(position)] = Done;
    }

    // Add in array order, each missing ancestor before its child (nearest last).
    QList<CategoryNode> nodes;
    nodes.reserve(count);
    QList<int> nodeOf(count, -1);
    QList<qsizetype> chain;
    for (qsizetype i = 0; i < count; ++i) {
        if (!categories.at(i) || nodeOf.at(i) >= 0)
            continue;
        chain.clear();
        // Collects the position and its ancestors that have no node yet. The loop ends because the
        // cycles were cut above.
        for (qsizetype at = i; at >= 0 && nodeOf.at(at) < 0; at = parentOf.at(at))
            chain.append(at);
        // Runs from the topmost ancestor down. If 0 has parent 1 and 1 has parent 2, the chain is
        // 0, 1, 2 and the nodes are added as 2, 1, 0.
        for (qsizetype k = chain.size() - 1; k >= 0; --k) {
            const qsizetype position = chain.at(k);
            const qsizetype parent = parentOf.at(position);
            const auto &category = categories.at(position);
            // Taken before the append, when the size is still the index the new node will get.
            nodeOf[position] = int(nodes.size());
            nodes.append({position, parent >= 0 ? nodeOf.at(parent) : -1, category->ID, category->Name});
        }
    }
    return nodes;
}

// The criteria are tested first, so a list that has them gets 3 whatever its type.
int listImageIndex(const QVList &list)
{
    if (list.ListCriteria)
        return 3;
    return list.ListType == QVListType::QVLT_RECIPIENT ? 2 : 4;
}

QString listTypeName(QVListType type)
{
    switch (type) {
    case QVListType::QVLT_RECIPIENT:
        return TranslatePhrase("frmListMan", "frmstring6", QStringLiteral("Recipient List"));
    case QVListType::QVLT_SUPPRESS:
        return TranslatePhrase("frmListMan", "frmstring7", QStringLiteral("Suppression List"));
    case QVListType::QVLT_DOMAINSUPPRESSION:
        return TranslatePhrase("frmListMan", "frmstring7", QStringLiteral("Domain Suppression List"));
    case QVListType::QVLT_MD5SUPPRESSION:
        return TranslatePhrase("frmListMan", "frmstring7", QStringLiteral("MD5 Suppression List"));
    }
    return {};
}

// Page 3 with size 100 and 50 records gives rows 201 to 250. A first page without records gives
// FirstRow 1 and LastRow 0.
void updateRowCount(RecordsPage &page, int rowsOnPage, int totalRows)
{
    page.FirstRow = (page.PageNumber - 1) * page.PageSize + 1;
    page.LastRow = (page.PageNumber - 1) * page.PageSize + rowsOnPage;
    page.TotalRows = totalRows;
}

// On page 1 of 250 rows with size 100, next is on (101 <= 250), prev is off (-99), last is on (250
// is not 100) and first is off.
PageButtons pageButtons(const RecordsPage &page)
{
    PageButtons buttons;
    buttons.next = page.FirstRow + page.PageSize <= page.TotalRows;
    buttons.prev = page.FirstRow - page.PageSize >= 0;
    buttons.last = page.TotalRows != page.LastRow && page.TotalRows > page.PageSize;
    buttons.first = page.FirstRow != 1;
    return buttons;
}

// 250 rows at size 100 leave 50. A total that divides evenly, zero included, gives the full page
// size rather than 0.
int lastPageCount(const RecordsPage &page)
{
    const int rest = page.PageSize > 0 ? page.TotalRows % page.PageSize : 0;
    return rest > 0 ? rest : page.PageSize;
}

// Rounds up: 250 rows at size 100 make 3 pages, 200 make 2. A size of zero or less returns early,
// which keeps the division from failing.
int lastPageNumber(const RecordsPage &page)
{
    if (page.PageSize <= 0)
        return 1;
    const int pages = page.TotalRows / page.PageSize + (page.TotalRows % page.PageSize ? 1 : 0);
    // An empty list still has its first page.
    return std::max(1, pages);
}

QString rowCountText(const RecordsPage &page)
{
    return QString::number(page.FirstRow) + QLatin1Char(' ') +
           TranslatePhrase("frmEditList", "frmstring1", QStringLiteral("to")) + QLatin1Char(' ') +
           QString::number(page.LastRow) + QLatin1Char(' ') +
           TranslatePhrase("frmEditList", "frmstring2", QStringLiteral("of")) + QLatin1Char(' ') +
           QString::number(page.TotalRows) + QLatin1Char(' ');
}

// The field has ID 0 and is no primary key, as these lists have a single fixed column.
std::shared_ptr<QVListField> suppressionField(QVListType type)
{
    auto field = std::make_shared<QVListField>();
    field->ID = 0;
    field->PrimaryKey = false;
    field->AllowDupes = false;
    switch (type) {
    case QVListType::QVLT_RECIPIENT:
        return nullptr;
    case QVListType::QVLT_SUPPRESS:
        field->Name = QStringLiteral("Email Address");
        field->FieldType = QVFieldType::QVFT_EMAIL;
        break;
    case QVListType::QVLT_DOMAINSUPPRESSION:
        field->Name = QStringLiteral("Domain");
        field->FieldType = QVFieldType::QVFT_STRING;
        break;
    case QVListType::QVLT_MD5SUPPRESSION:
        field->Name = QStringLiteral("MD5 Hash");
        field->FieldType = QVFieldType::QVFT_STRING;
        break;
    }
    return field;
}

ArrayOfQVFieldValue buildFieldValues(const ArrayOfQVListField &fields, const QStringList &values)
{
    ArrayOfQVFieldValue result;
    result.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        auto value = std::make_shared<QVFieldValue>();
        // A null field still yields an entry, with ID 0, so that results keep the positions of the
        // fields. Missing values at the end become empty strings.
        value->FieldID = fields.at(i) ? fields.at(i)->ID : 0;
        value->Value = values.value(i);
        value->BValue = utf16LeBytes(value->Value);
        result.append(value);
    }
    return result;
}

// Splitting each unit by hand makes the result independent of the machine's byte order: U+20AC
// becomes AC 20. A character outside the 16-bit range is two units and so takes four bytes.
QByteArray utf16LeBytes(const QString &text)
{
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        bytes[2 * i] = char(unit & 0xFF);
        bytes[2 * i + 1] = char(unit >> 8);
    }
    return bytes;
}

std::optional<qint32> categoryToSend(const ArrayOfQVCategory &comboCategories, int comboIndex,
                                     const ArrayOfQVListCategory &loadedCategories)
{
    // Covers index -1, an index past the end and a null entry.
    if (comboIndex < 0 || comboIndex >= comboCategories.size() || !comboCategories.at(comboIndex))
        return std::nullopt;
    const qint32 id = comboCategories.at(comboIndex)->ID;
    for (const auto &category : loadedCategories) {
        if (category && category->ID == id)
            return category->ID;
    }
    return std::nullopt;
}
