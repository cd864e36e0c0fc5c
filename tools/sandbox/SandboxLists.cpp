// The list manager service: list categories, lists, fields, recipient and suppression records,
// paging through a list with the server-held cursor, and lookup tables. The send-message service's
// list category and list operations are answered here too, from the same data.

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxQuery.h"

#include "server/QVWebServicesMessages.h"

#include <QRegularExpression>

namespace qv::sandbox {

using namespace QVWebServices;
using Lists = QVListManagerSoap;

namespace {

// Shorthand for the fault of a request that cannot be accepted. It never returns, so callers such
// as listOfType and checkedEntry can carry on after their test as if it had held, without an else
// branch or an early return.
[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

// Callers must compare and store the returned text, not their input: "  News " is checked for
// duplicates and saved as "News", while a name of blanks alone is refused like an empty one. The
// parameter what only fills in the error text.
QString requiredName(const QString &name, const QString &what)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        invalid(QStringLiteral("A %1 needs a name.").arg(what));
    return trimmed;
}

// The words used for a kind of list in error texts. There is no default label, so a compiler can
// warn here when an enumerator is added to QVListType.
QString typeText(QVListType type)
{
    switch (type) {
    case QVListType::QVLT_RECIPIENT:
        return QStringLiteral("recipient");
    case QVListType::QVLT_SUPPRESS:
        return QStringLiteral("suppression");
    case QVListType::QVLT_DOMAINSUPPRESSION:
        return QStringLiteral("domain suppression");
    case QVListType::QVLT_MD5SUPPRESSION:
        return QStringLiteral("MD5 suppression");
    }
    // Reached only for a value outside the four enumerators, for example a number cast to the
    // enum; the error text then lacks the kind.
    return {};
}

// Finds a list and insists on its kind, so that an operation meant for recipients cannot be run on
// a suppression list by passing that list's ID. Callers change the list through the returned
// reference.
SandboxList &listOfType(SandboxState &state, qint32 id, QVListType type)
{
    SandboxList &list = state.listById(id);
    if (list.list->ListType != type)
        invalid(QStringLiteral("List %1 is not a %2 list.").arg(id).arg(typeText(type)));
    return list;
}

// Guards what is in a list, as opposed to what the list is: rows and entries need this flag, while
// name, category and fields need the one tested by checkPropertiesAccess. A list may carry one
// flag without the other.
void checkRecordsAccess(const SandboxList &list)
{
    if (!list.list->EditRecordsAccess)
        raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                   QStringLiteral("You may not change the records of the list %1.").arg(list.list->Name));
}

// Used before a list is renamed, moved, given or deprived of fields, or deleted. Emptying a list
// is a change of records and goes by checkRecordsAccess instead.
void checkPropertiesAccess(const SandboxList &list)
{
    if (!list.list->EditPropertiesAccess)
        raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                   QStringLiteral("You may not change the list %1.").arg(list.list->Name));
}

// A list whose records the user may add and remove: a recipient list without criteria.
SandboxList &editableRecipientList(SandboxState &state, qint32 id)
{
    // The kind is tested first, then the access, then the criteria, so a request that breaks
    // several rules gets the fault of the first one. Callers may add or remove members right after
    // this returns.
    SandboxList &list = listOfType(state, id, QVListType::QVLT_RECIPIENT);
    checkRecordsAccess(list);
    if (list.list->ListCriteria)
        invalid(
            QStringLiteral("The smart list %1 takes its recipients from its criteria.").arg(list.list->Name));
    return list;
}

// The flat category list names a nested category by its path with "\" between the levels, so a
// name must not hold one (the console sends "/" in its place).
QString requiredCategoryName(const QString &name)
{
    const QString trimmed = requiredName(name, QStringLiteral("list category"));
    if (trimmed.contains(QLatin1Char('\\')))
        invalid(QStringLiteral("A list category name cannot contain \"\\\"."));
    return trimmed;
}

// Only siblings count: the same name may appear under two different parents, but "news" and "News"
// clash under one. A rename passes its own ID as except, so that changing just the case of a name
// does not collide with itself; creation passes 0, as there is nothing to leave out.
bool categoryNameTaken(const SandboxState &state, qint32 parentId, const QString &name, qint32 except)
{
    return std::any_of(state.listCategories.cbegin(), state.listCategories.cend(), [&](const auto &category) {
        return category->ParentID == parentId && category->ID != except &&
               category->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The scope is the category, whatever the kind of list: a suppression list and a recipient list in
// one category cannot share a name. The name is expected to be trimmed already, as requiredName
// returns it.
bool listNameTaken(const SandboxState &state, qint32 categoryId, const QString &name, qint32 except)
{
    return std::any_of(state.lists.cbegin(), state.lists.cend(), [&](const SandboxList &list) {
        return list.list->CategoryID == categoryId && list.list->ID != except &&
               list.list->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Fields form one pool for all lists, which refer to them by ID through fieldIds. A name is
// therefore compared with every field, with no category or list to narrow it.
bool fieldNameTaken(const SandboxState &state, const QString &name, qint32 except)
{
    return std::any_of(state.fields.cbegin(), state.fields.cend(), [&](const auto &field) {
        return field->ID != except && field->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A field the list asks for: an existing one by ID, else by name, else a new one made from it.
qint32 resolveField(SandboxState &state, const QVListField &wanted)
{
    // With an ID the other members of wanted are ignored, so naming an existing field in a list
    // request cannot alter that field.
    if (wanted.ID > 0)
        return state.fieldById(wanted.ID)->ID;
    const QString name = requiredName(wanted.Name, QStringLiteral("field"));
    // A match by name wins over the rest of the request too: asking for a numeric "age" when a
    // text field "Age" exists gives the ID of the text field, unchanged. A caller that wants a
    // fault for a taken name has to test for it first, as CreateField does.
    for (const auto &field : std::as_const(state.fields)) {
        if (field->Name.compare(name, Qt::CaseInsensitive) == 0)
            return field->ID;
    }
    auto field = std::make_shared<QVField>();
    field->ID = state.newFieldId();
    field->FieldType = wanted.FieldType;
    field->Name = name;
    field->SourceColumn = wanted.SourceColumn;
    field->UserAccess = wanted.UserAccess;
    field->ListField = wanted.ListField;
    field->StorageType = wanted.StorageType;
    field->UserOptOut = wanted.UserOptOut;
    field->Created = field->Modified = QDateTime::currentDateTime();
    // The field joins the common pool at once. If the same request names it a second time, the
    // loop above finds it and both mentions get one ID.
    state.fields.insert(field->ID, field);
    return field->ID;
}

// What the create operations have in common, so that createList needs one set of rules for all
// kinds. The handlers fill it by position, which makes the order of the members part of its use:
// swapping the two neighbouring bools would still compile and exchange opt-out with opt-in.
struct NewList
{
    QVListType type = QVListType::QVLT_RECIPIENT;
    QString name;
    QString description;
    qint32 categoryId = 0;
    bool allowOptout = false;
    bool allowOptin = false;
    // Points into the request and is not owned, so it must not be kept beyond the createList call.
    // Null means that no fields were asked for, as with the suppression kinds.
    const ArrayOfQVListField *fields = nullptr;
    std::shared_ptr<QVListCriteria> criteria;
    bool isDefault = false;
};

// Makes a list of any kind and returns its new ID. Name, category and duplicates are checked
// before an ID is drawn; the fields are then resolved one by one, which may add new ones to the
// pool, and the key is settled last because it depends on them.
qint32 createList(SandboxState &state, const NewList &wanted)
{
    const QString name = requiredName(wanted.name, QStringLiteral("list"));
    state.listCategoryById(wanted.categoryId);
    if (listNameTaken(state, wanted.categoryId, name, 0)) {
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("The category already holds a list named %1.").arg(name));
    }
    // The list is built in a local object and inserted at the very end. A fault on the way, such
    // as a field without ID and name, leaves no half-made list in the state.
    SandboxList list;
    list.list = std::make_shared<QVList>();
    QVList &info = *list.list;
    info.ID = state.newListId();
    info.ListType = wanted.type;
    info.Name = name;
    info.Description = wanted.description;
    info.CategoryID = wanted.categoryId;
    info.AllowOptin = wanted.allowOptin;
    info.AllowOptout = wanted.allowOptout;
    info.Created = info.Modified = QDateTime::currentDateTime();
    // Whoever creates a list gets all its permissions. Without these flags the list could not be
    // filled, changed or deleted later, as the access checks would refuse it.
    info.EditPropertiesAccess = info.EditRecordsAccess = info.DeployAccess = true;
    info.ListCriteria = wanted.criteria;
    info.IsDefault = wanted.isDefault;
    if (wanted.fields) {
        for (const auto &field : *wanted.fields) {
            if (!field)
                continue;
            const qint32 id = resolveField(state, *field);
            // Two entries may resolve to the same field, for example one giving the ID 7 and one
            // giving the name of field 7. The field is listed once, at the place of its first
            // mention.
            if (!list.fieldIds.contains(id))
                list.fieldIds.append(id);
            // The first field marked as key wins and later marks are ignored; 0 stands for no key
            // so far.
            if (field->PrimaryKey && info.PrimaryKey == 0)
                info.PrimaryKey = id;
        }
    }
    // A suppression list's one field is its key. Without a key asked for, a recipient list's first
    // e-mail field is the key, as recipients are found by it.
    if (wanted.type != QVListType::QVLT_RECIPIENT)
        info.PrimaryKey = state.suppressionField(wanted.type)->ID;
    // Fields are tried in the order of the request. When none is of the e-mail type the key stays
    // 0, and UpdateRecipient, told to write recipient 0 for such a list, makes a new recipient
    // instead of looking for an existing one.
    if (info.PrimaryKey == 0) {
        for (qint32 id : std::as_const(list.fieldIds)) {
            if (state.fields.value(id)->FieldType == QVFieldType::QVFT_EMAIL) {
                info.PrimaryKey = id;
                break;
            }
        }
    }
    // The map gets a copy of the SandboxList, but the copied shared pointer leads to the same
    // QVList, so info still refers to the stored list in the return below.
    state.lists.insert(info.ID, list);
    return info.ID;
}

// The values as the console sends them: the text, or the same text as UTF-16LE bytes.
QHash<qint32, QString> fieldValues(const SandboxState &state, const ArrayOfQVFieldValue &values)
{
    // Keyed by field ID, so a field sent twice keeps the value that came last. A null entry is
    // skipped.
    QHash<qint32, QString> result;
    for (const auto &value : values) {
        if (!value)
            continue;
        // The callers convert all values before they write to a recipient, so an unknown field is
        // refused while that recipient is still untouched.
        if (!state.fields.contains(value->FieldID))
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("There is no field %1.").arg(value->FieldID));
        QString text = value->Value;
        // The text form has precedence; the bytes count only when the text is empty. When both are
        // empty the field still enters the result with an empty text, which is different from a
        // field that was not sent at all.
        if (text.isEmpty() && !value->BValue.isEmpty()) {
            // Each UTF-16 unit takes two bytes, hence the halved size: the six bytes 41 00 42 00
            // 43 00 become three characters, "ABC", on a little-endian machine. This constructor
            // copies the characters, so the text does not depend on the request's buffer.
            text =
                QString(reinterpret_cast<const QChar *>(value->BValue.constData()), value->BValue.size() / 2);
        }
        result.insert(value->FieldID, text);
    }
    return result;
}

// The list's records from the cursor in the direction, at most count; the cursor comes back
// holding the place of the first (Low) and last (High) row of the page in the list's order of
// joining, and their positions (Low2, High2, counted from 1). A page is found again from the
// places after rows before it were added or removed; an empty page leaves the cursor as it was.
ArrayOfQVRecipientRecord pageOfRecords(const SandboxState &state, const SandboxList &list, int count,
                                       std::shared_ptr<QVCursor> &cursor, QVPreviewDirection direction)
{
    const std::vector<SandboxRow> &rows = list.rows;
    const qsizetype n = qsizetype(rows.size());
    // Turns a sequence number into an index by binary search, which requires rows to be sorted by
    // ascending seq. With rows 10, 20, 30, at(20, false) is 1, the row itself, and at(20, true) is
    // 2, the row behind it. Once row 20 is removed both give 1, the place where it was, so a
    // cursor survives the removal of its rows. The two standard functions pass their arguments in
    // opposite order, hence the two comparisons.
    const auto at = [&](qint32 seq, bool after) {
        const auto it = after ? std::upper_bound(rows.cbegin(), rows.cend(), seq,
                                                 [](qint32 s, const SandboxRow &row) { return s < row.seq; })
                              : std::lower_bound(rows.cbegin(), rows.cend(), seq,
                                                 [](const SandboxRow &row, qint32 s) { return row.seq < s; });
        return qsizetype(it - rows.cbegin());
    };
    // A negative count is read as 0 and gives an empty page. Left negative, it would push the
    // start forwards in the two cases below that subtract it.
    count = std::max(count, 0);
    qsizetype from = 0;
    switch (direction) {
    case QVPreviewDirection::QVPD_FIRST:
        break;
    case QVPreviewDirection::QVPD_NEXT:
        // Starts behind the last row shown. Without a cursor there is no such row, and the first
        // page is given.
        from = cursor ? at(cursor->High, true) : 0;
        break;
    case QVPreviewDirection::QVPD_PREVIOUS:
        // Counts back from the first row shown: with that row at index 5 and a count of 2, the
        // page starts at 3. Near the top the start stops at 0. Without a cursor nothing lies
        // before, and the page ends up empty.
        from = std::max<qsizetype>(0, (cursor ? at(cursor->Low, false) : 0) - count);
        break;
    case QVPreviewDirection::QVPD_LAST:
        // These are the last count rows, not the remainder left by paging forwards: with 12 rows
        // and a count of 5 the page starts at index 7 and is full.
        from = std::max<qsizetype>(0, n - count);
        break;
    case QVPreviewDirection::QVPD_REFRESH:
        // Starts at the first row of the page as it was; if that row has been removed, the next
        // one that joined after it takes its place.
        from = cursor ? at(cursor->Low, false) : 0;
        break;
    }
    qsizetype to = std::min<qsizetype>(n, from + count);
    // Needed when the start was stopped at 0. With the shown page beginning at index 3 and a count
    // of 5, from is 0 and from + count is 5, so rows 3 and 4 would be repeated; the cut ends the
    // page at 3.
    if (direction == QVPreviewDirection::QVPD_PREVIOUS)
        to = std::min<qsizetype>(to, cursor ? at(cursor->Low, false) : 0);

    ArrayOfQVRecipientRecord records;
    records.reserve(std::max<qsizetype>(0, to - from));
    for (qsizetype i = from; i < to; ++i) {
        const qint32 id = rows.at(size_t(i)).id;
        if (list.isRecipientList()) {
            static const SandboxRecipient nobody;
            const SandboxRecipient *recipient = state.findRecipient(id);
            records.append(state.recipientRecord(recipient ? *recipient : nobody, list.fieldIds));
        } else {
            // In a suppression list the row's id is that of an entry and not of a recipient, and
            // the text comes from the list's own entries.
            records.append(state.entryRecord(id, list.entries.value(id)));
        }
    }
    // The caller's pointer is shared with the request, so the cursor is copied before it is
    // written to and the request's object stays as it came. Members not set below carry over from
    // it.
    cursor = cursor ? std::make_shared<QVCursor>(*cursor) : std::make_shared<QVCursor>();
    // Low and High are sequence numbers, used to find the page again; Low2 and High2 are plain
    // positions. For from 5 and to 8 the rows at index 5 to 7 were sent, and the positions are 6
    // and 8: from gains one because it counts from 0, while to already lies one past the last row.
    if (from < to) {
        cursor->Low = rows.at(size_t(from)).seq;
        cursor->High = rows.at(size_t(to - 1)).seq;
        cursor->Low2 = qint32(from + 1);
        cursor->High2 = qint32(to);
    }
    return records;
}

// ---- Suppression records: one text per entry, checked by the kind of list ----

QString checkedEntry(QVListType type, const QString &value)
{
    // The trimmed text is both what is tested and what is returned for storing. ok starts as
    // false, so a kind that no case accepts is refused.
    const QString text = value.trimmed();
    // Exactly 32 hexadecimal digits in either case. The hash is taken as text from the caller;
    // nothing is hashed here.
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    // Tests the shape only: one "@" with something on each side and no blanks. "a@b" passes,
    // "a@b@c" and "a b@c" do not.
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    // Refusing "@" and "/" keeps a full e-mail address or a web address from being entered as a
    // domain. A dot is not required, so "localhost" passes.
    static const QRegularExpression domain(QStringLiteral("^[^@\\s/]+$"));
    bool ok = false;
    switch (type) {
    case QVListType::QVLT_SUPPRESS:
        ok = address.match(text).hasMatch();
        break;
    case QVListType::QVLT_DOMAINSUPPRESSION:
        ok = domain.match(text).hasMatch();
        break;
    case QVListType::QVLT_MD5SUPPRESSION:
        ok = md5.match(text).hasMatch();
        break;
    // Recipient lists hold recipients and not texts, so no text can be an entry of one.
    case QVListType::QVLT_RECIPIENT:
        break;
    }
    if (!ok) {
        // A long text is cut to 80 characters to keep the message short. Both values go into a
        // single arg call, which replaces the markers in one pass; with chained calls a "%2"
        // inside the user's text would be taken for the second marker.
        invalid(QStringLiteral("\"%1\" cannot be an entry of a %2 list.").arg(text.left(80), typeText(type)));
    }
    return text;
}

// The counterpart of editableRecipientList for the kinds that hold texts. It makes no test for
// criteria, as the entries are kept in the list itself.
SandboxList &editableEntryList(SandboxState &state, qint32 listId, QVListType type)
{
    SandboxList &list = listOfType(state, listId, type);
    checkRecordsAccess(list);
    return list;
}

// The value is brought into its checked form before the search for a duplicate, so that the text
// compared is the very text that would be stored. The ID is drawn and the date changed only after
// every check has passed.
void addEntry(SandboxState &state, qint32 listId, QVListType type, const QString &value)
{
    SandboxList &list = editableEntryList(state, listId, type);
    const QString text = checkedEntry(type, value);
    if (list.findEntry(text))
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("%1 is on the list already.").arg(text));
    list.addEntry(state.newEntryId(), text);
    list.list->Modified = QDateTime::currentDateTime();
}

// Turns the 0 that findEntry gives for a missing entry into a fault, so callers can use the result
// as an ID without testing it.
qint32 existingEntry(const SandboxList &list, const QString &value)
{
    const qint32 id = list.findEntry(value);
    if (!id) {
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("%1 is not on the list.").arg(value.trimmed().left(80)));
    }
    return id;
}

// Replaces the text of an entry and keeps its ID. The old value must be on the list, the new one
// must suit the kind, and it must not belong to another entry; the first of these that fails
// decides the fault.
void updateEntry(SandboxState &state, qint32 listId, QVListType type, const QString &oldValue,
                 const QString &newValue)
{
    SandboxList &list = editableEntryList(state, listId, type);
    const qint32 id = existingEntry(list, oldValue);
    const QString text = checkedEntry(type, newValue);
    const qint32 other = list.findEntry(text);
    // Finding the entry itself is no conflict: an update whose new text still matches the old
    // entry is carried out.
    if (other && other != id)
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("%1 is on the list already.").arg(text));
    list.updateEntry(id, text);
    list.list->Modified = QDateTime::currentDateTime();
}

// Removing a value that is not on the list is a fault and not a silent success, as existingEntry
// runs before removeEntry. The list then keeps its modification date too.
void removeEntry(SandboxState &state, qint32 listId, QVListType type, const QString &value)
{
    SandboxList &list = editableEntryList(state, listId, type);
    list.removeEntry(existingEntry(list, value));
    list.list->Modified = QDateTime::currentDateTime();
}

// Registers one function for each pair of request and response types. A handler reads in, works on
// call.state and writes its answer to out; refusals leave through raiseFault. The handlers that
// change categories do all their checks before the first change.
void addCategoryHandlers(SandboxDispatcher &d)
{
    // Shared by the two services, whose requests differ in type but get the same answer. The
    // handlers hold it by value because they are called after this function has returned.
    const auto flatCategories = [](const SandboxState &state, ArrayOfQVCategory &out) {
        for (const auto &category : state.listCategories) {
            // The name is replaced by the full path, so this must be a copy: writing to the stored
            // category would rename it.
            auto item = std::make_shared<QVCategory>(*category);
            item->Name = state.listCategoryPath(*category);
            out.append(item);
        }
    };
    d.add<Lists::GetListCategoriesRequest, Lists::GetListCategoriesResponse>(
        [flatCategories](SandboxCall &call, const auto &, auto &out) {
            flatCategories(call.state, out.result);
        });
    d.add<QVSendMessageSoap::GetListCategoriesRequest, QVSendMessageSoap::GetListCategoriesResponse>(
        [flatCategories](SandboxCall &call, const auto &, auto &out) {
            flatCategories(call.state, out.result);
        });

    // No category IDs stand for every category. A category's lists are those that carry every
    // permission asked for; the categories themselves are all shown, so the tree stays whole.
    d.add<Lists::GetListCategoriesExRequest, Lists::GetListCategoriesExResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // All the permissions asked for must be held, so the first one missing decides. With
            // none asked for, every list passes.
            const auto allows = [&](const QVList &list) {
                for (QVListPermission permission : in.PermissionIDs) {
                    if ((permission == QVListPermission::QVLP_DEPLOY && !list.DeployAccess) ||
                        (permission == QVListPermission::QVLP_EDITPROPERTIES && !list.EditPropertiesAccess) ||
                        (permission == QVListPermission::QVLP_EDITRECORDS && !list.EditRecordsAccess))
                        return false;
                }
                return true;
            };
            // Groups the lists in one pass instead of searching them again for each category. The
            // pointers lead into call.state.lists, which must not be changed while this handler
            // runs.
            QHash<qint32, QList<const SandboxList *>> byCategory;
            // When visible holds nothing the user is not limited; otherwise only the lists it
            // contains are shown. This comes on top of the permissions asked for.
            const auto visible = sandboxVisibleLists(call.state, call.currentUser().id());
            for (const SandboxList &list : std::as_const(call.state.lists)) {
                if (allows(*list.list) && (!visible || visible->contains(list.list->ID)))
                    byCategory[list.list->CategoryID].append(&list);
            }
            // Looked up before the answer is built, with the results dropped. The loop below would
            // simply pass over an ID that matches no category.
            for (qint32 id : in.CategoryIDs)
                call.state.listCategoryById(id);
            for (const auto &category : std::as_const(call.state.listCategories)) {
                if (!in.CategoryIDs.isEmpty() && !in.CategoryIDs.contains(category->ID))
                    continue;
                auto item = std::make_shared<QVListCategory>();
                item->ID = category->ID;
                item->Name = category->Name;
                item->ParentID = category->ParentID;
                // A category without matching lists gets an empty set from value() and is still
                // sent.
                for (const SandboxList *list : byCategory.value(category->ID))
                    item->Lists.append(call.state.listInfo(*list));
                out.result.append(item);
            }
        });

    d.add<Lists::CreateListCategoryRequest, Lists::CreateListCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const QString name = requiredCategoryName(in.CategoryName);
            // Parent 0 is the top level and no category of its own, so it is not looked up.
            if (in.parentID != 0)
                call.state.listCategoryById(in.parentID);
            if (categoryNameTaken(call.state, in.parentID, name, 0)) {
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A list category named %1 exists already.").arg(name));
            }
            auto category = std::make_shared<QVCategory>();
            category->ID = call.state.newListCategoryId();
            category->Name = name;
            category->ParentID = in.parentID;
            call.state.addListCategory(category);
            out.result = category->ID;
        });

    d.add<Lists::RenameListCategoryRequest, Lists::RenameListCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            const auto category = call.state.listCategoryById(in.CategoryID);
            const QString name = requiredCategoryName(in.CategoryName);
            if (categoryNameTaken(call.state, category->ParentID, name, category->ID)) {
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A list category named %1 exists already.").arg(name));
            }
            // The pointer leads to the stored category, so this is the whole change. Nested
            // categories refer to their parent by ID, and the flat list builds its paths anew on
            // each request, so both follow the new name.
            category->Name = name;
        });

    d.add<Lists::DeleteListCategoryRequest, Lists::DeleteListCategoryResponse>([](SandboxCall &call,
                                                                                  const auto &in, auto &) {
        SandboxState &state = call.state;
        const auto category = state.listCategoryById(in.CategoryID);
        // Looks at direct children and at all lists in the category, including those the current
        // user is not shown. A category that appears empty to a user may therefore be refused.
        const bool holdsSomething =
            std::any_of(state.listCategories.cbegin(), state.listCategories.cend(),
                        [&](const auto &c) { return c->ParentID == category->ID; }) ||
            std::any_of(state.lists.cbegin(), state.lists.cend(),
                        [&](const SandboxList &l) { return l.list->CategoryID == category->ID; });
        // Nothing is deleted along with a category: it must be emptied first.
        if (holdsSomething)
            invalid(
                QStringLiteral("The list category %1 still holds lists or categories.").arg(category->Name));
        state.removeListCategory(category->ID);
    });
}

void addListHandlers(SandboxDispatcher &d)
{
    // Category 0 stands for every category; no types for every type.
    d.add<Lists::GetListsRequest, Lists::GetListsResponse>([](SandboxCall &call, const auto &in, auto &out) {
        if (in.CategoryID != 0)
            call.state.listCategoryById(in.CategoryID);
        // The same visibility rule as for the category tree, so that a list hidden there does not
        // turn up here.
        const auto visible = sandboxVisibleLists(call.state, call.currentUser().id());
        for (const SandboxList &list : std::as_const(call.state.lists)) {
            if ((!visible || visible->contains(list.list->ID)) &&
                (in.CategoryID == 0 || list.list->CategoryID == in.CategoryID) &&
                (in.ListTypes.isEmpty() || in.ListTypes.contains(list.list->ListType)))
                out.result.append(call.state.listInfo(list));
        }
    });

    d.add<Lists::GetListInfoRequest, Lists::GetListInfoResponse>(
        [](SandboxCall &call, const auto &in, auto &out) { out.result = call.state.listInfo(in.ListID); });

    d.add<Lists::CreateListRequest, Lists::CreateListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The values are matched to the members of NewList by position, with opt-out before
            // opt-in. CreateRecipientList makes its list in the same way and differs in its
            // answer, which also carries the fields.
            out.result = createList(call.state, {QVListType::QVLT_RECIPIENT, in.Name, in.Description,
                                                 in.CategoryID, in.AllowOptout, in.AllowOptin, &in.ListFields,
                                                 in.ListCriteria, in.IsDefault});
        });

    d.add<Lists::CreateRecipientListRequest, Lists::CreateRecipientListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = createList(call.state, {QVListType::QVLT_RECIPIENT, in.ListName, in.Description,
                                                 in.CategoryID, in.AllowOptout, in.AllowOptin, &in.ListFields,
                                                 in.ListCriteria, in.IsDefault});
            // The fields come back as the server completed them: identifiers, dates, the key.
            out.ListFields = call.state.listFields(call.state.lists[out.result]);
        });

    d.add<Lists::CreateSuppressionListRequest, Lists::CreateSuppressionListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The two false values are opt-out and opt-in, the two nulls are fields and criteria.
            // The list gets its key from createList, which takes the field belonging to the
            // suppression kind.
            out.result =
                createList(call.state, {QVListType::QVLT_SUPPRESS, in.ListName, in.Description, in.CategoryID,
                                        false, false, nullptr, nullptr, in.IsDefault});
        });
    d.add<Lists::CreateDomainSuppressionListRequest, Lists::CreateDomainSuppressionListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result =
                createList(call.state, {QVListType::QVLT_DOMAINSUPPRESSION, in.ListName, in.Description,
                                        in.CategoryID, false, false, nullptr, nullptr, in.IsDefault});
        });
    d.add<Lists::CreateMD5SuppressionListRequest, Lists::CreateMD5SuppressionListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result =
                createList(call.state, {QVListType::QVLT_MD5SUPPRESSION, in.ListName, in.Description,
                                        in.CategoryID, false, false, nullptr, nullptr, in.IsDefault});
        });

    // Without criteria a smart list becomes a regular list and keeps the recipients it had.
    d.add<Lists::UpdateListRequest, Lists::UpdateListResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxList &list = call.state.listById(in.ListID);
        checkPropertiesAccess(list);
        QVList &info = *list.list;
        const QString name = requiredName(in.ListName, QStringLiteral("list"));
        call.state.listCategoryById(in.CategoryID);
        // The list's own ID is left out, so saving it under its present name works, while moving
        // it into a category that already has that name is refused.
        if (listNameTaken(call.state, in.CategoryID, name, info.ID)) {
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("The category already holds a list named %1.").arg(name));
        }
        // All checks lie above this point, so a refused update leaves the list as it was. Every
        // property is replaced, and a client has to send the unchanged ones along: a description
        // left empty is stored as empty.
        info.Name = name;
        info.Description = in.Description;
        info.CategoryID = in.CategoryID;
        info.AllowOptout = in.AllowOptout;
        info.AllowOptin = in.AllowOptin;
        info.ListCriteria = in.ListCriteria;
        info.IsDefault = in.IsDefault;
        info.Modified = QDateTime::currentDateTime();
    });

    // The recipients stay in the account; only the list and its places go.
    d.add<Lists::DeleteListRequest, Lists::DeleteListResponse>([](SandboxCall &call, const auto &in, auto &) {
        checkPropertiesAccess(call.state.listById(in.ListID));
        call.state.lists.remove(in.ListID);
    });

    d.add<Lists::ClearListRequest, Lists::ClearListResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxList &list = call.state.listById(in.ListID);
        // The kind is not tested, so the one operation empties recipient and suppression lists
        // alike.
        checkRecordsAccess(list);
        list.clear();
        list.list->Modified = QDateTime::currentDateTime();
    });
}

void addFieldHandlers(SandboxDispatcher &d)
{
    d.add<Lists::GetFieldsRequest, Lists::GetFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &field : std::as_const(call.state.fields)) {
                // Preference fields are sent only on request. The answer holds copies, so later
                // work on it cannot reach the stored fields.
                if (in.getPreferenceFields || field->FieldType != QVFieldType::QVFT_PREFERENCE)
                    out.result.append(std::make_shared<QVField>(*field));
            }
        });

    d.add<Lists::GetListFieldsRequest, Lists::GetListFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxList &list = call.state.listById(in.ListID);
            out.result = call.state.listFields(list);
            out.PrimaryKey = list.list->PrimaryKey;
        });

    d.add<Lists::CreateFieldRequest, Lists::CreateFieldResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const QString name = requiredName(in.FieldName, QStringLiteral("field"));
            // This has to come before resolveField, which would take a known name as a wish for
            // the existing field and return its ID as if a new one had been made.
            if (fieldNameTaken(call.state, name, 0))
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A field named %1 exists already.").arg(name));
            // No ID is set, so resolveField goes by the name and, as that is known to be free,
            // creates the field.
            QVListField wanted;
            wanted.FieldType = in.FieldType;
            wanted.Name = name;
            wanted.SourceColumn = in.SourceColumn;
            wanted.UserAccess = in.UserAccess;
            wanted.ListField = in.ListField;
            wanted.StorageType = in.StorageType;
            wanted.UserOptOut = in.UserOptOut;
            out.result = resolveField(call.state, wanted);
        });

    // The value a field stored once per list holds for the whole list.
    d.add<Lists::UpdateFieldRequest, Lists::UpdateFieldResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = call.state.listById(in.ListID);
            if (!list.fieldIds.contains(in.FieldID))
                invalid(QStringLiteral("The list has no field %1.").arg(in.FieldID));
            // Kept by list and then by field, so one field can hold different values on two lists.
            // The values of the recipients are not touched.
            call.state.listFieldValues[in.ListID][in.FieldID] = in.Value;
        });

    d.add<Lists::UpdateFieldSettingsRequest, Lists::UpdateFieldSettingsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            if (!in.Field)
                invalid(QStringLiteral("No field was given."));
            const auto field = call.state.fieldById(in.Field->ID);
            const QString name = requiredName(in.Field->Name, QStringLiteral("field"));
            // Compared rather than ignored, so a client that sends another type is told so and
            // does not believe the change was made.
            if (in.Field->FieldType != field->FieldType)
                invalid(QStringLiteral("The type of the field %1 cannot be changed.").arg(field->Name));
            if (fieldNameTaken(call.state, name, field->ID))
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A field named %1 exists already.").arg(name));
            // Only these four settings are taken over. ListField and StorageType stay as they were
            // when the field was created.
            field->Name = name;
            field->SourceColumn = in.Field->SourceColumn;
            field->UserAccess = in.Field->UserAccess;
            field->UserOptOut = in.Field->UserOptOut;
            field->Modified = QDateTime::currentDateTime();
        });

    d.add<Lists::RemoveFieldRequest, Lists::RemoveFieldResponse>([](SandboxCall &call, const auto &in,
                                                                    auto &) {
        SandboxState &state = call.state;
        const auto field = state.fieldById(in.FieldID);
        // A field must be taken off every list first. The fault names the first list found, so a
        // field on three lists is refused until the last of them has let it go.
        for (const SandboxList &list : std::as_const(state.lists)) {
            if (list.fieldIds.contains(field->ID))
                invalid(
                    QStringLiteral("The field %1 is used by the list %2.").arg(field->Name, list.list->Name));
        }
        // Done before the field goes, so that no recipient is left with a value under an ID that
        // no longer belongs to a field.
        for (SandboxRecipient &recipient : state.recipients)
            state.removeValue(recipient, field->ID);
        state.fields.remove(field->ID);
    });

    d.add<Lists::AddFieldsToListRequest, Lists::AddFieldsToListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = listOfType(call.state, in.ListID, QVListType::QVLT_RECIPIENT);
            checkPropertiesAccess(list);
            // A pass of its own, so that all the IDs are looked up before the list gets its first
            // new field.
            for (qint32 id : in.Fields)
                call.state.fieldById(id);
            for (qint32 id : in.Fields) {
                // A field already on the list, or sent twice, is passed over and keeps its place.
                if (!list.fieldIds.contains(id))
                    list.fieldIds.append(id);
            }
            list.list->Modified = QDateTime::currentDateTime();
        });

    d.add<Lists::RemoveFieldsFromListRequest, Lists::RemoveFieldsFromListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = listOfType(call.state, in.ListID, QVListType::QVLT_RECIPIENT);
            checkPropertiesAccess(list);
            // The key finds the list's recipients, so it stays; the other fields' values stay with
            // the recipients and come back when a field is added again.
            if (list.list->PrimaryKey != 0 && in.Fields.contains(list.list->PrimaryKey)) {
                invalid(QStringLiteral("The primary key field %1 cannot be removed from the list.")
                            .arg(call.state.fieldById(list.list->PrimaryKey)->Name));
            }
            // An ID that is not on the list has no effect. The key was tested above, so a request
            // that includes it removes none of the other fields either.
            list.fieldIds.removeIf([&](qint32 id) { return in.Fields.contains(id); });
            list.list->Modified = QDateTime::currentDateTime();
        });

    // Category 0 stands for every category, as for GetLists.
    d.add<Lists::GetListsAndFieldsRequest, Lists::GetListsAndFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            std::shared_ptr<QVCategory> category;
            if (in.ListCategoryID != 0)
                category = state.listCategoryById(in.ListCategoryID);
            // Filled along with the lists in either case, but added to the answer only when one
            // category was asked for, as there is no single category to describe otherwise.
            auto categoryEntry = std::make_shared<QVQListCategory>();
            if (category) {
                categoryEntry->ID = category->ID;
                categoryEntry->Name = state.listCategoryPath(*category);
            }
            // The fields of all the lists sent, each once and in the order first met: lists with
            // the fields 1, 2 and 2, 3 give 1, 2, 3.
            QList<qint32> fieldIds;
            for (const SandboxList &list : std::as_const(state.lists)) {
                if ((in.ListCategoryID != 0 && list.list->CategoryID != in.ListCategoryID) ||
                    (!in.ListTypes.isEmpty() && !in.ListTypes.contains(list.list->ListType)))
                    continue;
                auto entry = std::make_shared<QVQList>();
                entry->ID = list.list->ID;
                entry->Name = list.list->Name;
                entry->PrimaryKey = list.list->PrimaryKey;
                entry->Fields = state.listFieldIds(list);
                entry->ListType = list.list->ListType;
                out.Lists.append(entry);
                categoryEntry->Lists.append(entry->ID);
                for (qint32 id : std::as_const(entry->Fields)) {
                    if (!fieldIds.contains(id))
                        fieldIds.append(id);
                }
            }
            for (qint32 id : std::as_const(fieldIds)) {
                const auto field = state.findField(id);
                auto entry = std::make_shared<QVQField>();
                entry->ID = id;
                entry->FieldType = field->FieldType;
                entry->Name = field->Name;
                out.Fields.append(entry);
            }
            if (category)
                out.Categories.append(categoryEntry);
        });
}

void addRecordHandlers(SandboxDispatcher &d)
{
    d.add<Lists::GetListRecordsRequest, Lists::GetListRecordsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxList &list = call.state.listById(in.ListID);
            // Nothing about the paging is stored in the state: the place travels in the cursor,
            // which the client sends back for the next page. pageOfRecords puts a new object in
            // out.Cursor.
            out.Cursor = in.Cursor;
            out.result = pageOfRecords(call.state, list, in.RecordCount, out.Cursor, in.Direction);
        });

    d.add<Lists::GetRecipientByIDRequest, Lists::GetRecipientByIDResponse>([](SandboxCall &call,
                                                                              const auto &in, auto &out) {
        const SandboxRecipient &recipient = call.state.recipientById(in.RecipientID);
        QList<qint32> fieldIds = in.FieldIDs;
        // Fields named in the request have precedence, then those of the list, then all there are.
        // The list only chooses the fields; whether the recipient is on it is not tested.
        if (fieldIds.isEmpty())
            fieldIds = in.ListID != 0 ? call.state.listById(in.ListID).fieldIds : call.state.fields.keys();
        out.result = call.state.recipientRecord(recipient, fieldIds);
    });

    d.add<Lists::GetRecipientByPKRequest, Lists::GetRecipientByPKResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            state.fieldById(in.PrimaryKey);
            // A blank value is not searched for, so it cannot lead to some recipient whose field
            // happens to be empty.
            const SandboxRecipient *found =
                in.Value.trimmed().isEmpty() ? nullptr : state.findByValue(in.PrimaryKey, in.Value);
            // The list matters only for a recipient made here. One that is found is returned as it
            // is and is not added to the list.
            if (!found && in.CreateNew) {
                if (in.Value.trimmed().isEmpty())
                    invalid(QStringLiteral("A value for the primary key is required."));
                // Checked before the recipient is made, so that a list that may not be changed
                // leaves no stray recipient behind. Without a list the recipient belongs to the
                // account alone.
                SandboxList *list = in.ListID != 0 ? &editableRecipientList(state, in.ListID) : nullptr;
                SandboxRecipient &recipient = state.newRecipient();
                state.setValue(recipient, in.PrimaryKey, in.Value.trimmed());
                if (list)
                    list->addMember(recipient.id);
                found = &recipient;
            }
            // Not there and not to be made: no recipient (nil).
            if (found) {
                const QList<qint32> fieldIds = in.FieldIDs.isEmpty() ? state.fields.keys() : in.FieldIDs;
                out.result = state.recipientRecord(*found, fieldIds);
            }
        });

    d.add<Lists::AddRecipientRecordRequest, Lists::AddRecipientRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxList &list = editableRecipientList(call.state, in.ListID);
            // The values are converted before addRecipient starts, so a value for an unknown field
            // is refused with the list still unchanged.
            out.result = call.state.addRecipient(list, fieldValues(call.state, in.Values), in.PrefersText,
                                                 in.Unsubscribed);
            list.list->Modified = QDateTime::currentDateTime();
        });

    d.add<Lists::AddRecipientRecordsRequest, Lists::AddRecipientRecordsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            for (const auto &record : in.Records) {
                if (!record)
                    continue;
                // Every record names its own list, so one request can fill several, and the kind
                // and access are checked anew for each record.
                SandboxList &list = editableRecipientList(call.state, record->ListID);
                call.state.addRecipient(list, fieldValues(call.state, record->Values), record->PrefersText,
                                        record->Unsubscribed);
                list.list->Modified = QDateTime::currentDateTime();
            }
        });

    // Recipient 0 writes a new recipient (not yet on the list), or the one the list's key finds; the
    // result is the recipient's ID.
    d.add<Lists::UpdateRecipientRequest, Lists::UpdateRecipientResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            const QHash<qint32, QString> values = fieldValues(state, in.FieldValues);
            // 0 means that no key rule applies: either no list was given or the list has no key.
            // The search by key is made only in branches that have ruled this out.
            qint32 key = 0;
            if (in.ListID != 0) {
                const SandboxList &list = listOfType(state, in.ListID, QVListType::QVLT_RECIPIENT);
                checkRecordsAccess(list);
                key = list.list->PrimaryKey;
            }
            const QString keyValue = values.value(key).trimmed();
            const auto holderOfKey = [&]() -> SandboxRecipient * {
                return keyValue.isEmpty() ? nullptr : state.findByValue(key, keyValue);
            };
            SandboxRecipient *recipient = nullptr;
            if (in.RecipientID != 0) {
                recipient = &state.recipientById(in.RecipientID);
                // The key may be left out when an existing recipient is updated, and then keeps
                // its value. If it is sent it must not be blank, as the recipient could no longer
                // be found by it.
                if (key != 0 && values.contains(key)) {
                    if (keyValue.isEmpty()) {
                        invalid(QStringLiteral("A value for the primary key field %1 is required.")
                                    .arg(state.fieldById(key)->Name));
                    }
                    const SandboxRecipient *holder = holderOfKey();
                    // Sending the present key again finds the recipient itself, which is fine.
                    // Only a different holder is a conflict, since two recipients would then
                    // answer to one key.
                    if (holder && holder != recipient) {
                        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                                   QStringLiteral("Another recipient has the key %1.").arg(keyValue));
                    }
                }
            } else {
                if (key != 0) {
                    if (keyValue.isEmpty()) {
                        invalid(QStringLiteral("A value for the primary key field %1 is required.")
                                    .arg(state.fieldById(key)->Name));
                    }
                    // With a key the recipient that already holds it is updated, so sending the
                    // same data twice does not make two recipients.
                    recipient = holderOfKey();
                }
                if (!recipient)
                    recipient = &state.newRecipient();
            }
            // Only the fields sent are written; the others keep their values. The key is stored
            // trimmed, because it is searched for in trimmed form above.
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                state.setValue(*recipient, it.key(), it.key() == key ? it.value().trimmed() : it.value());
            // Unlike the field values, these flags are overwritten on every call, so a client must
            // send their present state along with a change to a single field.
            recipient->prefersText = in.PrefersText;
            recipient->rssOnly = in.RSSOnly;
            recipient->unsubscribed = in.Unsubscribed;
            recipient->modified = QDateTime::currentDateTime();
            out.result = recipient->id;
        });

    d.add<Lists::AddRecipientToListRequest, Lists::AddRecipientToListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = editableRecipientList(call.state, in.ListID);
            // Called for the lookup alone: addMember gets a bare number and has no account data to
            // check it against.
            call.state.recipientById(in.RecipientID);
            list.addMember(in.RecipientID);
            list.list->Modified = QDateTime::currentDateTime();
        });

    // The recipient stays in the account; only its places on the lists go.
    d.add<Lists::RemoveRecipientRequest, Lists::RemoveRecipientResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            call.state.recipientById(in.RecipientID);
            // All the lists are checked before the first removal, so one that may not be changed
            // keeps the recipient on the others as well.
            for (qint32 id : in.ListIDs)
                editableRecipientList(call.state, id);
            for (qint32 id : in.ListIDs) {
                // The check above has already found each list, so the operator does not create an
                // empty one for an unknown ID.
                SandboxList &list = call.state.lists[id];
                // A list the recipient was not on keeps its modification date, and naming it is no
                // fault.
                if (list.removeMember(in.RecipientID))
                    list.list->Modified = QDateTime::currentDateTime();
            }
            // A call may come without a session, and then there is no token to pass on.
            if (call.session)
                forgetRemovedRecipient(call.state, call.session->token, in.RecipientID);
        });

    // This and the eight handlers below differ only in the kind they pass on. The kind does two
    // things: the list must be of it, and it selects the pattern an entry has to match, so an
    // address cannot be put on a domain list.
    d.add<Lists::AddSuppressionRecordRequest, Lists::AddSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            addEntry(call.state, in.ListID, QVListType::QVLT_SUPPRESS, in.EmailAddress);
        });
    d.add<Lists::UpdateSuppressionRecordRequest, Lists::UpdateSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            updateEntry(call.state, in.ListID, QVListType::QVLT_SUPPRESS, in.OldEmailAddress,
                        in.NewEmailAddress);
        });
    d.add<Lists::RemoveSuppressionRecordRequest, Lists::RemoveSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            removeEntry(call.state, in.ListID, QVListType::QVLT_SUPPRESS, in.EmailAddress);
        });
    d.add<Lists::AddDomainSuppressionRecordRequest, Lists::AddDomainSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            addEntry(call.state, in.ListID, QVListType::QVLT_DOMAINSUPPRESSION, in.Domain);
        });
    d.add<Lists::UpdateDomainSuppressionRecordRequest, Lists::UpdateDomainSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            updateEntry(call.state, in.ListID, QVListType::QVLT_DOMAINSUPPRESSION, in.OldDomain,
                        in.NewDomain);
        });
    d.add<Lists::RemoveDomainSuppressionRecordRequest, Lists::RemoveDomainSuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            removeEntry(call.state, in.ListID, QVListType::QVLT_DOMAINSUPPRESSION, in.Domain);
        });
    d.add<Lists::AddMD5SuppressionRecordRequest, Lists::AddMD5SuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            addEntry(call.state, in.ListID, QVListType::QVLT_MD5SUPPRESSION, in.MD5Hash);
        });
    d.add<Lists::UpdateMD5SuppressionRecordRequest, Lists::UpdateMD5SuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            updateEntry(call.state, in.ListID, QVListType::QVLT_MD5SUPPRESSION, in.OldMD5Hash, in.NewMD5Hash);
        });
    d.add<Lists::RemoveMD5SuppressionRecordRequest, Lists::RemoveMD5SuppressionRecordResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            removeEntry(call.state, in.ListID, QVListType::QVLT_MD5SUPPRESSION, in.MD5Hash);
        });
}

void addLookupTableHandlers(SandboxDispatcher &d)
{
    // Creative 0 stands for every creative; a creative sees its own tables and the shared ones.
    d.add<Lists::GetLookupTablesRequest, Lists::GetLookupTablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const SandboxLookupTable &table : std::as_const(call.state.lookupTables)) {
                if (in.CreativeID == 0 || table.creativeId == in.CreativeID || table.table->Shared)
                    out.result.append(std::make_shared<QVLookupTable>(*table.table));
            }
        });

    d.add<Lists::CreateLookupTableRequest, Lists::CreateLookupTableResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            const QString name = requiredName(in.Name, QStringLiteral("lookup table"));
            // Only a negative ID is refused here. 0 is accepted and is stored with the table like
            // any other.
            if (in.CreativeID < 0)
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no creative %1.").arg(in.CreativeID));
            // Names are compared among the tables of the same creative. A table of another
            // creative does not block the name, even if it is shared.
            for (const SandboxLookupTable &other : std::as_const(state.lookupTables)) {
                if (other.creativeId == in.CreativeID &&
                    other.table->Name.compare(name, Qt::CaseInsensitive) == 0)
                    raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                               QStringLiteral("A lookup table named %1 exists already.").arg(name));
            }
            SandboxLookupTable table;
            table.creativeId = in.CreativeID;
            table.table = std::make_shared<QVLookupTable>();
            table.table->Name = name;
            table.table->Shared = in.Shared;
            table.table->Created = table.table->Modified = QDateTime::currentDateTime();
            // The column names are all trimmed and checked before any ID is drawn. Case does not
            // distinguish them, so "Code" and "code" in one table are refused.
            QStringList seen;
            for (const QString &columnName : in.ColumnNames) {
                const QString column = requiredName(columnName, QStringLiteral("lookup column"));
                if (seen.contains(column, Qt::CaseInsensitive))
                    invalid(QStringLiteral("The lookup table has two columns named %1.").arg(column));
                seen.append(column);
            }
            for (const QString &column : std::as_const(seen)) {
                auto item = std::make_shared<QVLookupColumn>();
                item->ID = state.newLookupColumnId();
                item->Name = column;
                table.table->Columns.append(item);
            }
            // Drawn last, after everything that can be refused, so a rejected request uses up no
            // table ID.
            table.table->ID = state.newLookupTableId();
            state.lookupTables.insert(table.table->ID, table);
            out.result = table.table->ID;
        });
}

// The send wizard's lists: the list manager's lists in the send-message service's short form.
void addSendMessageListHandlers(SandboxDispatcher &d)
{
    using Send = QVSendMessageSoap;
    // Held by value in each handler below, since they run after this function has ended. The
    // record count is worked out from the list at the time of the call; the rest is copied from
    // its properties.
    const auto samList = [](const SandboxList &list) {
        auto item = std::make_shared<QVSAMList>();
        item->ID = list.list->ID;
        item->Name = list.list->Name;
        item->Description = list.list->Description;
        item->CategoryID = list.list->CategoryID;
        item->RecordCount = list.recordCount();
        item->Created = list.list->Created;
        item->Modified = list.list->Modified;
        item->IsDefault = list.list->IsDefault;
        return item;
    };
    d.add<Send::SAMGetListsRequest, Send::SAMGetListsResponse>([samList](SandboxCall &call, const auto &in,
                                                                         auto &out) {
        // Category 0 has no special meaning here, unlike in GetLists: it is looked up and compared
        // like any other. Lists of all categories come from SAMGetAllLists.
        call.state.listCategoryById(in.CategoryID);
        for (const SandboxList &list : std::as_const(call.state.lists)) {
            // A list the user may not send to is left out, as it could not be chosen for a
            // message. Suppression lists have their own request below, which does not ask for this
            // permission.
            if (list.isRecipientList() && list.list->CategoryID == in.CategoryID && list.list->DeployAccess)
                out.result.append(samList(list));
        }
    });
    d.add<Send::SAMGetAllListsRequest, Send::SAMGetAllListsResponse>(
        [samList](SandboxCall &call, const auto &in, auto &out) {
            for (const SandboxList &list : std::as_const(call.state.lists)) {
                if (list.isRecipientList() && list.list->DeployAccess &&
                    (!in.DefaultListsOnly || list.list->IsDefault))
                    out.result.append(samList(list));
            }
        });
    d.add<Send::SAMGetSuppressionListsRequest, Send::SAMGetSuppressionListsResponse>(
        [samList](SandboxCall &call, const auto &, auto &out) {
            for (const SandboxList &list : std::as_const(call.state.lists)) {
                if (!list.isRecipientList())
                    out.result.append(samList(list));
            }
        });
    // In the order asked for. A list that no longer exists is left out rather than refused: a stored
    // message setup names its lists, and the loader lets those the server no longer returns drop out.
    d.add<Send::GetSelectedListsRequest, Send::GetSelectedListsResponse>(
        [samList](SandboxCall &call, const auto &in, auto &out) {
            // The request sets the order, and an ID given twice is answered twice. Kind and
            // permission are not tested, so suppression lists can be fetched here as well.
            for (qint32 id : in.ListIDCollection) {
                // constFind leaves the map alone, where the index operator would add an empty list
                // for an unknown ID.
                const auto it = call.state.lists.constFind(id);
                if (it != call.state.lists.cend())
                    out.result.append(samList(*it));
            }
        });
}

} // namespace

// The one function here that other files can call, as all the rest sits in an unnamed namespace. A
// new group of handlers takes effect only once it is called from here.
void addListManagerHandlers(SandboxDispatcher &d)
{
    addCategoryHandlers(d);
    addListHandlers(d);
    addFieldHandlers(d);
    addRecordHandlers(d);
    addLookupTableHandlers(d);
    addSendMessageListHandlers(d);
}

} // namespace qv::sandbox
