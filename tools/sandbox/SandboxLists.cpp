// The list manager service: list categories, lists, fields, recipient and suppression records,
// and paging through a list with the server-held cursor. The send-message service's flat list of
// list categories is answered here too, from the same data.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <QRegularExpression>

namespace qv::sandbox {

using namespace QVWebServices;
using Lists = QVListManagerSoap;

namespace {

[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

QString requiredName(const QString &name, const QString &what)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        invalid(QStringLiteral("A %1 needs a name.").arg(what));
    return trimmed;
}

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
    return {};
}

SandboxList &listOfType(SandboxState &state, qint32 id, QVListType type)
{
    SandboxList &list = state.listById(id);
    if (list.list->ListType != type)
        invalid(QStringLiteral("List %1 is not a %2 list.").arg(id).arg(typeText(type)));
    return list;
}

// A list whose records the user may add and remove: a recipient list without criteria.
SandboxList &editableRecipientList(SandboxState &state, qint32 id)
{
    SandboxList &list = listOfType(state, id, QVListType::QVLT_RECIPIENT);
    if (list.list->ListCriteria)
        invalid(
            QStringLiteral("The smart list %1 takes its recipients from its criteria.").arg(list.list->Name));
    return list;
}

bool categoryNameTaken(const SandboxState &state, qint32 parentId, const QString &name, qint32 except)
{
    return std::any_of(state.listCategories.cbegin(), state.listCategories.cend(), [&](const auto &category) {
        return category->ParentID == parentId && category->ID != except &&
               category->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool listNameTaken(const SandboxState &state, qint32 categoryId, const QString &name, qint32 except)
{
    return std::any_of(state.lists.cbegin(), state.lists.cend(), [&](const SandboxList &list) {
        return list.list->CategoryID == categoryId && list.list->ID != except &&
               list.list->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool fieldNameTaken(const SandboxState &state, const QString &name, qint32 except)
{
    return std::any_of(state.fields.cbegin(), state.fields.cend(), [&](const auto &field) {
        return field->ID != except && field->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A field the list asks for: an existing one by ID, else by name, else a new one made from it.
qint32 resolveField(SandboxState &state, const QVListField &wanted)
{
    if (wanted.ID > 0)
        return state.fieldById(wanted.ID)->ID;
    const QString name = requiredName(wanted.Name, QStringLiteral("field"));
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
    state.fields.insert(field->ID, field);
    return field->ID;
}

struct NewList
{
    QVListType type = QVListType::QVLT_RECIPIENT;
    QString name;
    QString description;
    qint32 categoryId = 0;
    bool allowOptout = false;
    bool allowOptin = false;
    const ArrayOfQVListField *fields = nullptr;
    std::shared_ptr<QVListCriteria> criteria;
    bool isDefault = false;
};

qint32 createList(SandboxState &state, const NewList &wanted)
{
    const QString name = requiredName(wanted.name, QStringLiteral("list"));
    state.listCategoryById(wanted.categoryId);
    if (listNameTaken(state, wanted.categoryId, name, 0)) {
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("The category already holds a list named %1.").arg(name));
    }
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
    info.EditPropertiesAccess = info.EditRecordsAccess = info.DeployAccess = true;
    info.ListCriteria = wanted.criteria;
    info.IsDefault = wanted.isDefault;
    if (wanted.fields) {
        for (const auto &field : *wanted.fields) {
            if (!field)
                continue;
            const qint32 id = resolveField(state, *field);
            if (!list.fieldIds.contains(id))
                list.fieldIds.append(id);
            if (field->PrimaryKey && info.PrimaryKey == 0)
                info.PrimaryKey = id;
        }
    }
    // Without a key asked for, the first e-mail field is the key, as recipients are found by it.
    if (info.PrimaryKey == 0) {
        for (qint32 id : std::as_const(list.fieldIds)) {
            if (state.fields.value(id)->FieldType == QVFieldType::QVFT_EMAIL) {
                info.PrimaryKey = id;
                break;
            }
        }
    }
    state.lists.insert(info.ID, list);
    return info.ID;
}

// The values as the console sends them: the text, or the same text as UTF-16LE bytes.
QHash<qint32, QString> fieldValues(const SandboxState &state, const ArrayOfQVFieldValue &values)
{
    QHash<qint32, QString> result;
    for (const auto &value : values) {
        if (!value)
            continue;
        if (!state.fields.contains(value->FieldID))
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("There is no field %1.").arg(value->FieldID));
        QString text = value->Value;
        if (text.isEmpty() && !value->BValue.isEmpty()) {
            text =
                QString(reinterpret_cast<const QChar *>(value->BValue.constData()), value->BValue.size() / 2);
        }
        result.insert(value->FieldID, text);
    }
    return result;
}

// The list's records from the cursor in the direction, at most count; the cursor comes back
// holding the first (Low) and last (High) record ID of the page and their positions (Low2, High2,
// counted from 1). Records are in ID order, so a page is found again after rows are added.
ArrayOfQVRecipientRecord pageOfRecords(const SandboxState &state, const SandboxList &list, int count,
                                       std::shared_ptr<QVCursor> &cursor, QVPreviewDirection direction)
{
    const QList<qint32> ids = list.isRecipientList() ? list.members : list.entries.keys();
    const qsizetype n = ids.size();
    count = std::max(count, 0);
    qsizetype from = 0;
    qsizetype to = 0;
    switch (direction) {
    case QVPreviewDirection::QVPD_FIRST:
        break;
    case QVPreviewDirection::QVPD_NEXT:
        if (cursor)
            from = std::upper_bound(ids.cbegin(), ids.cend(), cursor->High) - ids.cbegin();
        break;
    case QVPreviewDirection::QVPD_PREVIOUS:
        to = cursor ? std::lower_bound(ids.cbegin(), ids.cend(), cursor->Low) - ids.cbegin() : 0;
        from = std::max<qsizetype>(0, to - count);
        break;
    case QVPreviewDirection::QVPD_LAST:
        from = std::max<qsizetype>(0, n - count);
        break;
    case QVPreviewDirection::QVPD_REFRESH:
        if (cursor)
            from = std::lower_bound(ids.cbegin(), ids.cend(), cursor->Low) - ids.cbegin();
        break;
    }
    if (direction != QVPreviewDirection::QVPD_PREVIOUS)
        to = std::min<qsizetype>(n, from + count);

    ArrayOfQVRecipientRecord records;
    for (qsizetype i = from; i < to; ++i) {
        const qint32 id = ids.at(i);
        records.append(list.isRecipientList()
                           ? state.recipientRecord(state.recipients.value(id), list.fieldIds)
                           : state.entryRecord(id, list.entries.value(id)));
    }
    cursor = cursor ? std::make_shared<QVCursor>(*cursor) : std::make_shared<QVCursor>();
    if (from < to) {
        cursor->Low = ids.at(from);
        cursor->High = ids.at(to - 1);
        cursor->Low2 = qint32(from + 1);
        cursor->High2 = qint32(to);
    }
    return records;
}

// ---- Suppression records: one text per entry, checked by the kind of list ----

QString checkedEntry(QVListType type, const QString &value)
{
    const QString text = value.trimmed();
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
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
    case QVListType::QVLT_RECIPIENT:
        break;
    }
    if (!ok) {
        invalid(QStringLiteral("\"%1\" cannot be an entry of a %2 list.").arg(text.left(80), typeText(type)));
    }
    return text;
}

qint32 findEntry(const SandboxList &list, const QString &value)
{
    const QString text = value.trimmed();
    for (auto it = list.entries.cbegin(); it != list.entries.cend(); ++it) {
        if (it.value().compare(text, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return 0;
}

void addEntry(SandboxState &state, qint32 listId, QVListType type, const QString &value)
{
    SandboxList &list = listOfType(state, listId, type);
    const QString text = checkedEntry(type, value);
    if (findEntry(list, text))
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("%1 is on the list already.").arg(text));
    list.entries.insert(state.newEntryId(), text);
    list.list->Modified = QDateTime::currentDateTime();
}

qint32 existingEntry(const SandboxList &list, const QString &value)
{
    const qint32 id = findEntry(list, value);
    if (!id) {
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("%1 is not on the list.").arg(value.trimmed().left(80)));
    }
    return id;
}

void updateEntry(SandboxState &state, qint32 listId, QVListType type, const QString &oldValue,
                 const QString &newValue)
{
    SandboxList &list = listOfType(state, listId, type);
    const qint32 id = existingEntry(list, oldValue);
    const QString text = checkedEntry(type, newValue);
    const qint32 other = findEntry(list, text);
    if (other && other != id)
        raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                   QStringLiteral("%1 is on the list already.").arg(text));
    list.entries.insert(id, text);
    list.list->Modified = QDateTime::currentDateTime();
}

void removeEntry(SandboxState &state, qint32 listId, QVListType type, const QString &value)
{
    SandboxList &list = listOfType(state, listId, type);
    list.entries.remove(existingEntry(list, value));
    list.list->Modified = QDateTime::currentDateTime();
}

void addCategoryHandlers(SandboxDispatcher &d)
{
    const auto flatCategories = [](const SandboxState &state, ArrayOfQVCategory &out) {
        for (const auto &category : state.listCategories) {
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

    // Every list carries every permission here, so the permissions asked for filter nothing.
    d.add<Lists::GetListCategoriesExRequest, Lists::GetListCategoriesExResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &category : std::as_const(call.state.listCategories)) {
                if (!in.CategoryIDs.isEmpty() && !in.CategoryIDs.contains(category->ID))
                    continue;
                auto item = std::make_shared<QVListCategory>();
                item->ID = category->ID;
                item->Name = category->Name;
                item->ParentID = category->ParentID;
                for (const SandboxList &list : std::as_const(call.state.lists)) {
                    if (list.list->CategoryID == category->ID)
                        item->Lists.append(call.state.listInfo(list));
                }
                out.result.append(item);
            }
        });

    d.add<Lists::CreateListCategoryRequest, Lists::CreateListCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const QString name = requiredName(in.CategoryName, QStringLiteral("list category"));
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
            call.state.listCategories.append(category);
            out.result = category->ID;
        });

    d.add<Lists::RenameListCategoryRequest, Lists::RenameListCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            const auto category = call.state.listCategoryById(in.CategoryID);
            const QString name = requiredName(in.CategoryName, QStringLiteral("list category"));
            if (categoryNameTaken(call.state, category->ParentID, name, category->ID)) {
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A list category named %1 exists already.").arg(name));
            }
            category->Name = name;
        });

    d.add<Lists::DeleteListCategoryRequest, Lists::DeleteListCategoryResponse>([](SandboxCall &call,
                                                                                  const auto &in, auto &) {
        SandboxState &state = call.state;
        const auto category = state.listCategoryById(in.CategoryID);
        const bool holdsSomething =
            std::any_of(state.listCategories.cbegin(), state.listCategories.cend(),
                        [&](const auto &c) { return c->ParentID == category->ID; }) ||
            std::any_of(state.lists.cbegin(), state.lists.cend(),
                        [&](const SandboxList &l) { return l.list->CategoryID == category->ID; });
        if (holdsSomething)
            invalid(
                QStringLiteral("The list category %1 still holds lists or categories.").arg(category->Name));
        state.listCategories.removeIf([&](const auto &c) { return c->ID == category->ID; });
    });
}

void addListHandlers(SandboxDispatcher &d)
{
    // Category 0 stands for every category; no types for every type.
    d.add<Lists::GetListsRequest, Lists::GetListsResponse>([](SandboxCall &call, const auto &in, auto &out) {
        if (in.CategoryID != 0)
            call.state.listCategoryById(in.CategoryID);
        for (const SandboxList &list : std::as_const(call.state.lists)) {
            if ((in.CategoryID == 0 || list.list->CategoryID == in.CategoryID) &&
                (in.ListTypes.isEmpty() || in.ListTypes.contains(list.list->ListType)))
                out.result.append(call.state.listInfo(list));
        }
    });

    d.add<Lists::GetListInfoRequest, Lists::GetListInfoResponse>(
        [](SandboxCall &call, const auto &in, auto &out) { out.result = call.state.listInfo(in.ListID); });

    d.add<Lists::CreateListRequest, Lists::CreateListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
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

    d.add<Lists::UpdateListRequest, Lists::UpdateListResponse>([](SandboxCall &call, const auto &in, auto &) {
        QVList &info = *call.state.listById(in.ListID).list;
        const QString name = requiredName(in.ListName, QStringLiteral("list"));
        call.state.listCategoryById(in.CategoryID);
        if (listNameTaken(call.state, in.CategoryID, name, info.ID)) {
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("The category already holds a list named %1.").arg(name));
        }
        info.Name = name;
        info.Description = in.Description;
        info.CategoryID = in.CategoryID;
        info.AllowOptout = in.AllowOptout;
        info.AllowOptin = in.AllowOptin;
        info.ListCriteria = in.ListCriteria;
        info.IsDefault = in.IsDefault;
        info.Modified = QDateTime::currentDateTime();
    });

    d.add<Lists::DeleteListRequest, Lists::DeleteListResponse>([](SandboxCall &call, const auto &in, auto &) {
        call.state.listById(in.ListID);
        call.state.lists.remove(in.ListID);
    });

    d.add<Lists::ClearListRequest, Lists::ClearListResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxList &list = call.state.listById(in.ListID);
        list.members.clear();
        list.entries.clear();
        list.list->Modified = QDateTime::currentDateTime();
    });
}

void addFieldHandlers(SandboxDispatcher &d)
{
    d.add<Lists::GetFieldsRequest, Lists::GetFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &field : std::as_const(call.state.fields)) {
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
            if (fieldNameTaken(call.state, name, 0))
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A field named %1 exists already.").arg(name));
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

    d.add<Lists::UpdateFieldSettingsRequest, Lists::UpdateFieldSettingsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            if (!in.Field)
                invalid(QStringLiteral("No field was given."));
            const auto field = call.state.fieldById(in.Field->ID);
            const QString name = requiredName(in.Field->Name, QStringLiteral("field"));
            if (in.Field->FieldType != field->FieldType)
                invalid(QStringLiteral("The type of the field %1 cannot be changed.").arg(field->Name));
            if (fieldNameTaken(call.state, name, field->ID))
                raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                           QStringLiteral("A field named %1 exists already.").arg(name));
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
        for (const SandboxList &list : std::as_const(state.lists)) {
            if (list.fieldIds.contains(field->ID))
                invalid(
                    QStringLiteral("The field %1 is used by the list %2.").arg(field->Name, list.list->Name));
        }
        state.fields.remove(field->ID);
        for (SandboxRecipient &recipient : state.recipients)
            recipient.values.remove(field->ID);
    });

    d.add<Lists::AddFieldsToListRequest, Lists::AddFieldsToListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = listOfType(call.state, in.ListID, QVListType::QVLT_RECIPIENT);
            for (qint32 id : in.Fields)
                call.state.fieldById(id);
            for (qint32 id : in.Fields) {
                if (!list.fieldIds.contains(id))
                    list.fieldIds.append(id);
            }
            list.list->Modified = QDateTime::currentDateTime();
        });

    d.add<Lists::RemoveFieldsFromListRequest, Lists::RemoveFieldsFromListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = listOfType(call.state, in.ListID, QVListType::QVLT_RECIPIENT);
            if (list.list->PrimaryKey != 0 && in.Fields.contains(list.list->PrimaryKey)) {
                invalid(QStringLiteral("The primary key field %1 cannot be removed from the list.")
                            .arg(call.state.fieldById(list.list->PrimaryKey)->Name));
            }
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
            auto categoryEntry = std::make_shared<QVQListCategory>();
            if (category) {
                categoryEntry->ID = category->ID;
                categoryEntry->Name = state.listCategoryPath(*category);
            }
            QList<qint32> fieldIds;
            for (const SandboxList &list : std::as_const(state.lists)) {
                if ((in.ListCategoryID != 0 && list.list->CategoryID != in.ListCategoryID) ||
                    (!in.ListTypes.isEmpty() && !in.ListTypes.contains(list.list->ListType)))
                    continue;
                auto entry = std::make_shared<QVQList>();
                entry->ID = list.list->ID;
                entry->Name = list.list->Name;
                entry->PrimaryKey = list.list->PrimaryKey;
                entry->Fields = list.fieldIds;
                entry->ListType = list.list->ListType;
                out.Lists.append(entry);
                categoryEntry->Lists.append(entry->ID);
                for (qint32 id : list.fieldIds) {
                    if (!fieldIds.contains(id))
                        fieldIds.append(id);
                }
            }
            for (qint32 id : std::as_const(fieldIds)) {
                const auto field = state.fields.value(id);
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
            out.Cursor = in.Cursor;
            out.result = pageOfRecords(call.state, list, in.RecordCount, out.Cursor, in.Direction);
        });

    d.add<Lists::GetRecipientByIDRequest, Lists::GetRecipientByIDResponse>([](SandboxCall &call,
                                                                              const auto &in, auto &out) {
        const SandboxRecipient &recipient = call.state.recipientById(in.RecipientID);
        QList<qint32> fieldIds = in.FieldIDs;
        if (fieldIds.isEmpty())
            fieldIds = in.ListID != 0 ? call.state.listById(in.ListID).fieldIds : call.state.fields.keys();
        out.result = call.state.recipientRecord(recipient, fieldIds);
    });

    d.add<Lists::GetRecipientByPKRequest, Lists::GetRecipientByPKResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            state.fieldById(in.PrimaryKey);
            const SandboxRecipient *found = nullptr;
            for (const SandboxRecipient &recipient : std::as_const(state.recipients)) {
                if (recipient.values.value(in.PrimaryKey)
                        .trimmed()
                        .compare(in.Value.trimmed(), Qt::CaseInsensitive) == 0) {
                    found = &recipient;
                    break;
                }
            }
            if (!found && in.CreateNew) {
                if (in.Value.trimmed().isEmpty())
                    invalid(QStringLiteral("A value for the primary key is required."));
                SandboxList *list = in.ListID != 0 ? &editableRecipientList(state, in.ListID) : nullptr;
                const qint32 id = state.newRecipientId();
                SandboxRecipient &recipient = state.recipients[id];
                recipient.id = id;
                recipient.created = recipient.modified = QDateTime::currentDateTime();
                recipient.values.insert(in.PrimaryKey, in.Value.trimmed());
                if (list)
                    SandboxState::addMember(*list, id);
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
            out.result = call.state.addRecipient(list, fieldValues(call.state, in.Values), in.PrefersText,
                                                 in.Unsubscribed);
            list.list->Modified = QDateTime::currentDateTime();
        });

    d.add<Lists::AddRecipientRecordsRequest, Lists::AddRecipientRecordsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            for (const auto &record : in.Records) {
                if (!record)
                    continue;
                SandboxList &list = editableRecipientList(call.state, record->ListID);
                call.state.addRecipient(list, fieldValues(call.state, record->Values), record->PrefersText,
                                        record->Unsubscribed);
                list.list->Modified = QDateTime::currentDateTime();
            }
        });

    // Recipient 0 writes a new recipient (not yet on the list), or the one the list's key finds; the
    // result is the recipient's ID.
    d.add<Lists::UpdateRecipientRequest, Lists::UpdateRecipientResponse>([](SandboxCall &call, const auto &in,
                                                                            auto &out) {
        SandboxState &state = call.state;
        const QHash<qint32, QString> values = fieldValues(state, in.FieldValues);
        const qint32 key =
            in.ListID != 0 ? listOfType(state, in.ListID, QVListType::QVLT_RECIPIENT).list->PrimaryKey : 0;
        const QString keyValue = values.value(key).trimmed();
        const auto holderOfKey = [&]() -> SandboxRecipient * {
            for (SandboxRecipient &other : state.recipients) {
                if (other.values.value(key).trimmed().compare(keyValue, Qt::CaseInsensitive) == 0)
                    return &other;
            }
            return nullptr;
        };
        SandboxRecipient *recipient = nullptr;
        if (in.RecipientID != 0) {
            recipient = &state.recipientById(in.RecipientID);
            if (key != 0 && values.contains(key)) {
                const SandboxRecipient *holder = holderOfKey();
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
                recipient = holderOfKey();
            }
            if (!recipient) {
                const qint32 id = state.newRecipientId();
                recipient = &state.recipients[id];
                recipient->id = id;
                recipient->created = QDateTime::currentDateTime();
            }
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            recipient->values.insert(it.key(), it.value());
        recipient->prefersText = in.PrefersText;
        recipient->rssOnly = in.RSSOnly;
        recipient->unsubscribed = in.Unsubscribed;
        recipient->modified = QDateTime::currentDateTime();
        out.result = recipient->id;
    });

    d.add<Lists::AddRecipientToListRequest, Lists::AddRecipientToListResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxList &list = editableRecipientList(call.state, in.ListID);
            call.state.recipientById(in.RecipientID);
            SandboxState::addMember(list, in.RecipientID);
            list.list->Modified = QDateTime::currentDateTime();
        });

    // The recipient stays in the account; only its places on the lists go.
    d.add<Lists::RemoveRecipientRequest, Lists::RemoveRecipientResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            call.state.recipientById(in.RecipientID);
            for (qint32 id : in.ListIDs)
                editableRecipientList(call.state, id);
            for (qint32 id : in.ListIDs) {
                SandboxList &list = call.state.lists[id];
                if (list.members.removeOne(in.RecipientID))
                    list.list->Modified = QDateTime::currentDateTime();
            }
        });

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

} // namespace

void addListManagerHandlers(SandboxDispatcher &d)
{
    addCategoryHandlers(d);
    addListHandlers(d);
    addFieldHandlers(d);
    addRecordHandlers(d);
}

} // namespace qv::sandbox
