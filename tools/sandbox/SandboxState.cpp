/*
 * Fills the sandbox's in-memory state from one JSON document and then answers lookups and edits on
 * it. Loading goes section by section in dependency order: fields and categories come before the
 * lists that refer to them, and creatives and their categories come before the check that ties
 * them together. Recipients belong to the account and lists hold just their IDs, so one recipient
 * can be a member of several lists. An index per searched field finds a recipient by value, and it
 * stays right because edits go through setValue and removeValue. Nothing here locks the state's
 * mutex, so callers on several threads have to hold it.
 */
#include "SandboxState.h"

#include "SandboxFault.h"
#include "SandboxJson.h"

#include "server/SessionHooks.h"

#include "foundation/Sha1.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>

#include <tuple>

namespace qv::sandbox {

using qvws::QVExceptionType;

namespace {

// An absent member reads as an empty array, which makes sections optional. A member that is
// present with another type, null included, is refused, so a mistyped section does not pass for an
// empty one.
QJsonArray arrayMember(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("%1: an array is expected").arg(QLatin1String(name)));
    return value.toArray();
}

// Order and repeats are kept as written. For a list's fields the order matters, because the cells
// of its records are matched to these IDs by position.
QList<qint32> intList(const QJsonValue &value, const QString &where)
{
    QList<qint32> numbers;
    if (value.isUndefined())
        return numbers;
    if (!value.isArray())
        throw SandboxDataError(where + QStringLiteral(": an array of numbers is expected"));
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isDouble())
            throw SandboxDataError(where + QStringLiteral(": an array of numbers is expected"));
        numbers.append(item.toInt());
    }
    return numbers;
}

// The zones the server knows, named as the console names the workstation's zone (the Windows zone
// names), numbered in name order; the workstation's own zone is always among them.
qvws::ArrayOfQVTimeZoneInfo makeTimeZones()
{
    QStringList names;
    // Many IANA zones share one Windows name and some have none, so empty and repeated names are
    // dropped.
    for (const QByteArray &iana : QTimeZone::availableTimeZoneIds()) {
        const QString name = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(iana));
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    const QString here = workstationTimeZoneName();
    if (!here.isEmpty() && !names.contains(here))
        names.append(here);
    // IDs are given by position below, so the sort has to come first: the first name gets ID 1.
    names.sort();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    qvws::ArrayOfQVTimeZoneInfo zones;
    for (const QString &name : names) {
        auto zone = std::make_shared<qvws::QVTimeZoneInfo>();
        zone->TimeZoneID = qint32(zones.size() + 1);
        zone->Name = name;
        const QTimeZone tz(QTimeZone::windowsIdToDefaultIanaId(name.toUtf8()));
        // Seconds east of UTC, without daylight saving. A name that maps to no valid zone counts
        // as offset 0 and is shown as plain "(UTC)".
        const int offset = tz.isValid() ? tz.standardTimeOffset(now) : 0;
        const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
        // An offset of -12600 seconds gives the sign "-", 12600 / 3600 = 3 hours and 12600 % 3600
        // / 60 = 30 minutes, so "(UTC-03:30) ...". The absolute value is needed because division
        // and remainder would carry the minus sign into both parts.
        zone->DisplayName = offset == 0 ? QStringLiteral("(UTC) %1").arg(name)
                                        : QStringLiteral("(UTC%1%2:%3) %4")
                                              .arg(sign)
                                              .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                              .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'))
                                              .arg(name);
        zones.append(zone);
    }
    return zones;
}

// A generated row's value for a field: unique where the field could be a key. Texts made here
// are one allocation each; values picked from a pool are shared by every row that has them.
QString generatedValue(const qvws::QVField &field, int n)
{
    switch (field.FieldType) {
    case qvws::QVFieldType::QVFT_EMAIL:
        return n < 1000 ? QStringLiteral("member%1@example.com").arg(n, 3, 10, QLatin1Char('0'))
                        : QStringLiteral("member") + QString::number(n) + QStringLiteral("@example.com");
    case qvws::QVFieldType::QVFT_NUMERIC:
        return QString::number(5000 + n);
    case qvws::QVFieldType::QVFT_DECIMAL:
        // Row 3 gives 3 * 1.5 = "4.50".
        return QString::number(n * 1.5, 'f', 2);
    case qvws::QVFieldType::QVFT_DATE:
        // Row 1 falls 97 days after the start, on 1970-04-08. As 97 and 20000 have no common
        // factor, dates repeat only after 20000 rows.
        return QDate(1970, 1, 1).addDays(n * 97 % 20000).toString(Qt::ISODate);
    case qvws::QVFieldType::QVFT_BOOLEAN:
        return n % 2 ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return field.Name + QLatin1Char(' ') + QString::number(n);
    }
}

// "generatedRecords" is a count, or an object with the count, the start and the pools by field ID.
SandboxGeneratedRows generatedRows(const QJsonValue &value, const QString &where)
{
    SandboxGeneratedRows rule;
    // Without the member the rule keeps its defaults, and generateRecords does nothing for a count
    // of 0.
    if (value.isUndefined())
        return rule;
    if (value.isDouble()) {
        rule.count = value.toInt();
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        rule.count = object.value(QLatin1String("count")).toInt();
        // The start is the number of the first row, so a second list can continue where another
        // one ended, or overlap it to share recipients by key.
        rule.start = object.value(QLatin1String("start")).toInt(1);
        const QJsonObject pools = object.value(QLatin1String("values")).toObject();
        for (auto it = pools.begin(); it != pools.end(); ++it) {
            bool ok = false;
            const qint32 field = it.key().toInt(&ok);
            QStringList texts;
            for (const QJsonValue &text : it.value().toArray())
                texts.append(text.toString());
            // A value that is not an array reads as an empty one and is refused here too. An empty
            // pool would later mean a remainder by zero in generateRecords.
            if (!ok || texts.isEmpty())
                throw SandboxDataError(where + QStringLiteral(": values wants a field ID and texts"));
            rule.pools.insert(field, texts);
        }
    } else {
        throw SandboxDataError(where + QStringLiteral(": generatedRecords wants a count or a rule"));
    }
    // Checked once for both forms. A start of at least 1 also keeps the pool positions computed
    // from the row number from going negative.
    if (rule.count < 0 || rule.start < 1)
        throw SandboxDataError(where +
                               QStringLiteral(": generatedRecords wants a count and a start of 1 or more"));
    return rule;
}

} // namespace

// The order of the sections matters, since later ones are checked against earlier ones. Bad data
// throws SandboxDataError and leaves what was read so far in the state. It expects a state that
// was not loaded before: users and fields are added to those present, so loading the same data
// twice stops at the first repeated login.
void SandboxState::loadDemoData(const QByteArray &json, const QString &origin)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (document.isNull())
        throw SandboxDataError(
            QStringLiteral("Not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw SandboxDataError(QStringLiteral("The demo data is not a JSON object"));
    const QJsonObject root = document.object();
    // One moment for the whole load, so that everything made from the data carries the same
    // creation time.
    m_loadedAt = QDateTime::currentDateTime();
    m_loading = true;
    // Cleared on every way out, also when a section throws. While the flag is set, newRecipient
    // and addRecipient stamp rows with m_loadedAt instead of asking the clock for each.
    const auto loaded = qScopeGuard([this] { m_loading = false; });

    // The encodings a content item may be stored in, as the server offers them.
    encodings.clear();
    const std::tuple<int, const char *, const char *, const char *> offered[] = {
        {65001, "Unicode (UTF-8)", "utf-8", "utf-8"},
        {1200, "Unicode", "utf-16", "utf-16"},
        {1252, "Western European (Windows)", "Windows-1252", "windows-1252"},
        {28591, "Western European (ISO)", "iso-8859-1", "iso-8859-1"}};
    for (const auto &[codePage, displayName, name, webName] : offered) {
        auto encoding = std::make_shared<qvws::QVEncodingInfo>();
        encoding->CodePage = codePage;
        encoding->DisplayName = QString::fromLatin1(displayName);
        encoding->Name = QString::fromLatin1(name);
        encoding->WebName = QString::fromLatin1(webName);
        encodings.append(encoding);
    }

    skin = objectFromJson<qvws::QVSkinInfo>(root.value(QLatin1String("skin")), QStringLiteral("skin"));
    client = objectFromJson<qvws::QVClient>(root.value(QLatin1String("client")), QStringLiteral("client"));
    // The content address is ours, so that the console's logo request comes back here.
    static const QRegularExpression oneFolder(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The folder becomes one segment of the content address and of the prefixes that fileAt
    // compares, so a slash or a dot in it is refused. Underscore and hyphen pass as well.
    if (!oneFolder.match(client->Directory).hasMatch())
        throw SandboxDataError(
            QStringLiteral("client.Directory: one folder name of letters and digits is expected"));
    // With the directory "demo" this is the origin followed by "/content/demo/", the same prefix
    // that fileAt recognises.
    client->ContentURL = origin + QStringLiteral("/content/") + client->Directory + QLatin1Char('/');
    // A name to look up among the skin files. It is resolved when the logo is requested, so the
    // skin files may be loaded before or after this data.
    clientLogoFile = root.value(QLatin1String("clientLogo")).toString();
    if (const QJsonValue policy = root.value(QLatin1String("clientSetPasswordPolicy")); !policy.isUndefined())
        clientSetPolicy = objectFromJson<qvws::QVClientSetPasswordPolicy>(
            policy, QStringLiteral("clientSetPasswordPolicy"));

    for (const QJsonValue &item : arrayMember(root, "moduleCategories"))
        moduleCategories.append(objectFromJson<qvws::QVCategory>(item, QStringLiteral("moduleCategories")));
    for (const QJsonValue &item : arrayMember(root, "modules"))
        modules.append(objectFromJson<qvws::QVModule>(item, QStringLiteral("modules")));

    // Has to come before the users, who get a zone from this list when the data gives them none.
    timeZones = makeTimeZones();
    const QString here = workstationTimeZoneName();

    for (const QJsonValue &item : arrayMember(root, "users")) {
        const QJsonObject entry = item.toObject();
        SandboxUser user;
        user.login = entry.value(QLatin1String("login")).toString();
        // userByLogin ignores case, so "Admin" and "admin" count as the same login and the second
        // one is refused.
        if (user.login.isEmpty() || userByLogin(user.login))
            throw SandboxDataError(QStringLiteral("users: every user needs a login of its own"));
        user.sysAdmin = entry.value(QLatin1String("sysAdmin")).toBool();
        user.changePassword = entry.value(QLatin1String("changePassword")).toBool();
        user.moduleIds =
            intList(entry.value(QLatin1String("modules")), user.login + QStringLiteral(".modules"));
        user.info = objectFromJson<qvws::QVUser>(entry.value(QLatin1String("user")), user.login);
        user.info->Created = user.info->Modified = m_loadedAt;
        // Without a zone of its own the user is in the workstation's, so that the console's
        // time-zone check has nothing to ask at login.
        if (!user.info->TimeZoneInfo) {
            for (const auto &zone : timeZones) {
                // A copy, so that a later change to one user's zone does not reach the shared list
                // or other users. When the workstation's zone has no name, nothing matches and the
                // user stays without one.
                if (zone->Name == here)
                    user.info->TimeZoneInfo = std::make_shared<qvws::QVTimeZoneInfo>(*zone);
            }
        }
        users.append(user);
    }

    for (const QJsonValue &item : arrayMember(root, "translations")) {
        const QJsonObject entry = item.toObject();
        SandboxTranslation translation;
        translation.translation = objectFromJson<qvws::QVTranslation>(
            entry.value(QLatin1String("translation")), QStringLiteral("translations"));
        const QJsonObject phrases = entry.value(QLatin1String("phrases")).toObject();
        for (auto it = phrases.begin(); it != phrases.end(); ++it) {
            auto phrase = std::make_shared<qvws::QVTranslationPhrase>();
            phrase->Phrase = it.value().toString();
            // The JSON key is the text to translate. It is kept only as its hash, and phrases are
            // matched by that hash.
            phrase->PhraseHash = HashText(it.key());
            translation.phrases.append(phrase);
        }
        translations.append(translation);
    }

    for (const QJsonValue &item : arrayMember(root, "fields")) {
        auto field = objectFromJson<qvws::QVField>(item, QStringLiteral("fields"));
        if (field->ID <= 0 || fields.contains(field->ID))
            throw SandboxDataError(QStringLiteral("fields: every field needs an ID of its own"));
        field->Created = field->Modified = m_loadedAt;
        fields.insert(field->ID, field);
        // The counter ends above the highest ID in the data whatever the order: IDs 12 and then 5
        // leave it at 13 or more.
        m_nextFieldId = std::max(m_nextFieldId, field->ID + 1);
    }

    // Made after the account's fields, so that their IDs follow the data's.
    m_suppressionFields.clear();
    // One field for each kind of suppression list, shared by all lists of that kind. They are kept
    // apart from the account's fields, so fieldById does not find them while findField does.
    const std::tuple<qvws::QVListType, const char *, qvws::QVFieldType> suppressionKinds[] = {
        {qvws::QVListType::QVLT_SUPPRESS, "Email Address", qvws::QVFieldType::QVFT_EMAIL},
        {qvws::QVListType::QVLT_DOMAINSUPPRESSION, "Domain", qvws::QVFieldType::QVFT_STRING},
        {qvws::QVListType::QVLT_MD5SUPPRESSION, "MD5 Hash", qvws::QVFieldType::QVFT_STRING}};
    for (const auto &[type, name, fieldType] : suppressionKinds) {
        auto field = std::make_shared<qvws::QVField>();
        field->ID = newFieldId();
        field->FieldType = fieldType;
        field->Name = QString::fromLatin1(name);
        field->Created = field->Modified = m_loadedAt;
        m_suppressionFields.insert(type, field);
    }

    for (const QJsonValue &item : arrayMember(root, "listCategories")) {
        auto category = objectFromJson<qvws::QVCategory>(item, QStringLiteral("listCategories"));
        if (category->ID <= 0 || hasListCategory(category->ID))
            throw SandboxDataError(QStringLiteral("listCategories: every category needs an ID of its own"));
        // A parent has to stand before its children in the array, and 0 means the top level. As a
        // category is added only after this check, loaded data cannot contain a cycle or a
        // category that is its own parent.
        if (category->ParentID != 0 && !hasListCategory(category->ParentID))
            throw SandboxDataError(QStringLiteral("listCategories: %1 has no parent %2 before it")
                                       .arg(category->Name)
                                       .arg(category->ParentID));
        addListCategory(category);
        m_nextListCategoryId = std::max(m_nextListCategoryId, category->ID + 1);
    }

    // The lookups used here also serve ordinary calls and report an unknown category, field or
    // missing key as a fault. It is turned into SandboxDataError, so that whoever loads the data
    // has one error type to handle.
    try {
        loadLists(root.value(QLatin1String("lists")));
        loadGenerated(root.value(QLatin1String("generated")));
    } catch (const SandboxFault &fault) {
        throw SandboxDataError(QStringLiteral("lists: ") + fault.message);
    }
    loadLookupTables(root.value(QLatin1String("lookupTables")));

    // What the list query offers beside the lists: preferences, creatives and their actions.
    for (const QJsonValue &item : arrayMember(root, "preferences"))
        preferences.append(objectFromJson<qvws::MHPreference>(item, QStringLiteral("preferences")));
    for (const QJsonValue &item : arrayMember(root, "queryCreatives"))
        queryCreatives.append(objectFromJson<qvws::QVQCreative>(item, QStringLiteral("queryCreatives")));
    for (const QJsonValue &item : arrayMember(root, "queryEvents"))
        queryEvents.append(objectFromJson<qvws::QVQEvent>(item, QStringLiteral("queryEvents")));
    QSet<qint32> creativeCategoryIds;
    for (const QJsonValue &item : arrayMember(root, "creativeCategories")) {
        auto category = objectFromJson<qvws::QVRCreativeCategory>(item, QStringLiteral("creativeCategories"));
        if (category->ID <= 0 || creativeCategoryIds.contains(category->ID))
            throw SandboxDataError(
                QStringLiteral("creativeCategories: every category needs an ID of its own"));
        creativeCategoryIds.insert(category->ID);
        // Creatives given inside a category are dropped. The link is kept on the creative's side,
        // in its CategoryID.
        category->Creatives.clear();
        creativeCategories.append(category);
    }
    // Checked once both arrays have been read, so their order in the data does not matter.
    for (const auto &creative : std::as_const(queryCreatives)) {
        if (!creativeCategoryIds.contains(creative->CategoryID))
            throw SandboxDataError(QStringLiteral("queryCreatives: %1 has no category %2")
                                       .arg(creative->Name)
                                       .arg(creative->CategoryID));
    }
    // These come last, when the users, fields, lists and creatives are already in the state for
    // them to refer to.
    loadSendingData(root.value(QLatin1String("sending")));
    loadReplyToData(*this, root.value(QLatin1String("replyTo")));
    loadUserAdminData(*this, root.value(QLatin1String("userAdmin")));
}

// Builds each list with its rows. Recipient lists take fields, a primary key, written records and
// then generated ones, while the other kinds take plain entries. Rows go through addRecipient, so
// a record whose key the account already has updates that recipient and makes it a member of this
// list too.
void SandboxState::loadLists(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("lists: an array is expected"));
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonObject listJson = entry.value(QLatin1String("list")).toObject();
        auto info = objectFromJson<qvws::QVList>(listJson, QStringLiteral("lists"));
        if (info->ID <= 0 || lists.contains(info->ID))
            throw SandboxDataError(QStringLiteral("lists: every list needs an ID of its own"));
        // Called for its fault alone: a list in an unknown category stops the load.
        listCategoryById(info->CategoryID);
        info->Created = info->Modified = m_loadedAt;
        // Demo lists may be edited unless the data says otherwise.
        if (!listJson.contains(QLatin1String("EditPropertiesAccess")))
            info->EditPropertiesAccess = true;
        if (!listJson.contains(QLatin1String("EditRecordsAccess")))
            info->EditRecordsAccess = true;
        if (!listJson.contains(QLatin1String("DeployAccess")))
            info->DeployAccess = true;
        m_nextListId = std::max(m_nextListId, info->ID + 1);

        // Creates the entry in place, and the rest of the loop body fills it through the
        // reference. Nothing else is added to the lists until the next round, so the reference
        // holds.
        SandboxList &list = lists[info->ID];
        list.list = info;
        if (list.isRecipientList()) {
            list.fieldIds = intList(entry.value(QLatin1String("fields")), info->Name);
            // Again just for the fault, so that later code can rely on each field of a list being
            // there.
            for (qint32 id : std::as_const(list.fieldIds))
                fieldById(id);
            info->PrimaryKey = entry.value(QLatin1String("primaryKey")).toInt();
            // A primary key of 0 means that the list has none, and then every record makes a new
            // recipient.
            if (info->PrimaryKey != 0 && !list.fieldIds.contains(info->PrimaryKey))
                throw SandboxDataError(info->Name +
                                       QStringLiteral(": the primary key is not a field of the list"));
            for (const QJsonValue &row : arrayMember(entry, "records")) {
                const QJsonArray cells = row.toArray();
                QHash<qint32, QString> values;
                // Cells go to fields by position. With the fields [3, 1], the row ["a"] sets field
                // 3 and leaves field 1 without a value, and cells beyond the last field are
                // ignored. Cells have to be JSON strings, as other types read as empty text.
                for (qsizetype i = 0; i < cells.size() && i < list.fieldIds.size(); ++i)
                    values.insert(list.fieldIds.at(i), cells.at(i).toString());
                addRecipient(list, values, false, false);
            }
            // Generated rows follow the written ones, so a generated key that equals a written one
            // updates that recipient.
            const SandboxGeneratedRows rule =
                generatedRows(entry.value(QLatin1String("generatedRecords")), info->Name);
            generateRecords(list, rule);
        } else {
            // The key column of such a list is the shared field of its kind, not something the
            // data chooses.
            info->PrimaryKey = suppressionField(info->ListType)->ID;
            for (const QJsonValue &cell : arrayMember(entry, "entries")) {
                const QString text = cell.toString().trimmed();
                // findEntry answers 0 when there is no such entry. It compares normalized values,
                // so spellings that normalize alike count as duplicates.
                if (text.isEmpty() || list.findEntry(text))
                    throw SandboxDataError(info->Name +
                                           QStringLiteral(": every entry needs a value of its own"));
                list.addEntry(newEntryId(), text);
            }
        }
    }
}

// A quicker way than addRecipient for large counts: it builds each recipient's values in one piece
// and claims the key in the index with a single lookup. It has to leave the same state behind, so
// the key's trimming, the other indexes and the membership are handled here as well.
void SandboxState::generateRecords(SandboxList &list, const SandboxGeneratedRows &rule)
{
    if (rule.count == 0)
        return;
    QList<std::shared_ptr<qvws::QVField>> listFields;
    for (qint32 id : std::as_const(list.fieldIds))
        listFields.append(fields.value(id));
    // SandboxValues searches by field ID with a binary search, so the values handed to it below
    // must be in ID order.
    std::sort(listFields.begin(), listFields.end(),
              [](const auto &a, const auto &b) { return a->ID < b->ID; });
    const qint32 key = list.list->PrimaryKey;
    SandboxKeyIndex *index = nullptr;
    if (key != 0) {
        // The result is ignored: no recipient is indexed under an empty value.
        findByValue(key, QString()); // builds the field's index over the recipients so far
        // The pointer holds through the loop because nothing there adds another index;
        // addRecipient searches by this same key, whose index exists by now.
        index = &m_keyIndexes[key];
        index->reserve(qsizetype(recipients.size()) + rule.count);
    }
    list.seqOf.reserve(list.seqOf.size() + rule.count);
    list.rows.reserve(list.rows.size() + size_t(rule.count));
    // A start of 1 and a count of 3 make the rows 1, 2 and 3.
    for (qint32 n = rule.start; n < rule.start + rule.count; ++n) {
        std::vector<std::pair<qint32, QString>> values;
        values.reserve(size_t(listFields.size()));
        QString keyValue;
        for (qsizetype i = 0; i < listFields.size(); ++i) {
            const qvws::QVField &field = *listFields.at(i);
            const auto pool = rule.pools.constFind(field.ID);
            // Each column steps through its pool at its own pace, so neighbouring columns do not
            // move together. With pools of four texts, rows 1 to 4 take the positions 1, 2, 3, 0
            // in the first column and 0, 3, 2, 1 in the second. The product is computed in
            // qsizetype to leave room for large row numbers.
            values.emplace_back(field.ID, pool == rule.pools.cend()
                                              ? generatedValue(field, n)
                                              : pool->at((qsizetype(n) * (2 * i + 1) + i) % pool->size()));
            if (field.ID == key) {
                // Trimmed as addRecipient does it, so that the stored value and the indexed one
                // agree.
                keyValue = values.back().second.trimmed();
                values.back().second = keyValue;
            }
        }
        if (key != 0 && keyValue.isEmpty())
            throw SandboxDataError(list.list->Name + QStringLiteral(": a generated row has no key"));
        // A row whose key the account has already goes the long way, which updates that recipient.
        const qint32 newId = qint32(recipients.size()) + 1;
        // A result of 0 means the key was free and is now recorded for newId, so newRecipient has
        // to follow and hand out exactly that ID. Another result is the recipient that holds the
        // key. Lists without a key skip this and make a new recipient for each row.
        if (index && index->findOrInsert(SandboxKeyIndex::normalized(keyValue), newId) != 0) {
            QHash<qint32, QString> byField;
            for (const auto &[id, text] : values)
                byField.insert(id, text);
            // The row number still decides the text preference, so an existing recipient takes it
            // over from this row.
            addRecipient(list, byField, n % 7 == 0, false);
            continue;
        }
        SandboxRecipient &recipient = newRecipient();
        // Rows 7, 14, 21 and so on prefer text.
        recipient.prefersText = n % 7 == 0;
        recipient.values.assign(std::move(values));
        // The values were assigned directly and not through setValue, so indexes that other fields
        // already have must be told here. The key's own index has the row since findOrInsert, and
        // an index built later will read the recipient itself.
        for (auto it = m_keyIndexes.begin(); it != m_keyIndexes.end(); ++it) {
            if (it.key() != key && recipient.values.contains(it.key()))
                it->insert(recipient.values.value(it.key()), recipient.id);
        }
        list.addMember(recipient.id);
    }
}

// Makes bulk data from short rules: a tree of categories and a series of empty lists. It runs
// after loadLists, so the IDs it hands out follow those of the written lists.
void SandboxState::loadGenerated(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    const QJsonObject rule = value.toObject();

    // A tree of categories below one of the data's: each parent gets perParent children, level by
    // level, until there are count of them.
    if (const QJsonObject tree = rule.value(QLatin1String("categories")).toObject(); !tree.isEmpty()) {
        const qint32 root = tree.value(QLatin1String("parentID")).toInt();
        const int count = tree.value(QLatin1String("count")).toInt();
        const int perParent = tree.value(QLatin1String("perParent")).toInt(10);
        const QString name = tree.value(QLatin1String("name")).toString(QStringLiteral("Category"));
        // 0 puts the first level at the top, while another parent has to exist.
        if (root != 0)
            listCategoryById(root);
        if (count < 0 || perParent < 1)
            throw SandboxDataError(
                QStringLiteral("generated.categories: a count and perParent of 1 or more"));
        // Generated IDs start where the data says, out of the way of the hand-made ones.
        m_nextListCategoryId = std::max(m_nextListCategoryId, tree.value(QLatin1String("firstID")).toInt());
        // A queue of categories still to get children. New ones are appended at its end, which
        // fills the tree level by level.
        QList<QPair<qint32, QString>> parents{{root, name}}; // ID and the name its children extend
        // With the name "Category", a count of 5 and perParent 2 this makes "Category 1",
        // "Category 2", "Category 1.1", "Category 1.2" and "Category 2.1". The last parent stays
        // partly filled when the count is reached.
        for (qsizetype next = 0, made = 0; made < count && next < parents.size(); ++next) {
            // Taken as a copy, because appending to the queue below may move its elements.
            const auto [parentId, prefix] = parents.at(next);
            for (int i = 1; i <= perParent && made < count; ++i, ++made) {
                auto category = std::make_shared<qvws::QVCategory>();
                category->ID = newListCategoryId();
                category->ParentID = parentId;
                // Only the starting entry is followed by a space; deeper levels extend their
                // parent's name with a dot.
                category->Name =
                    prefix + (next == 0 ? QLatin1Char(' ') : QLatin1Char('.')) + QString::number(i);
                addListCategory(category);
                parents.append({category->ID, category->Name});
            }
        }
    }

    // Many lists in one category, each with the same fields and no rows.
    if (const QJsonObject many = rule.value(QLatin1String("lists")).toObject(); !many.isEmpty()) {
        const qint32 categoryId = many.value(QLatin1String("categoryID")).toInt();
        const int count = many.value(QLatin1String("count")).toInt();
        const QString name = many.value(QLatin1String("name")).toString(QStringLiteral("List"));
        const QList<qint32> fieldIds =
            intList(many.value(QLatin1String("fields")), QStringLiteral("generated.lists"));
        const qint32 key = many.value(QLatin1String("primaryKey")).toInt();
        // Category and fields are checked once before the loop, as all the lists share them.
        listCategoryById(categoryId);
        for (qint32 id : fieldIds)
            fieldById(id);
        m_nextListId = std::max(m_nextListId, many.value(QLatin1String("firstID")).toInt());
        if (key != 0 && !fieldIds.contains(key))
            throw SandboxDataError(
                QStringLiteral("generated.lists: the primary key is not one of the fields"));
        // Numbers are padded to the width of the count, so that sorting by name keeps their order:
        // with 120 lists the seventh is "List 007".
        const int width = int(QString::number(count).size());
        for (int i = 1; i <= count; ++i) {
            auto info = std::make_shared<qvws::QVList>();
            info->ID = newListId();
            info->ListType = qvws::QVListType::QVLT_RECIPIENT;
            info->Name = name + QLatin1Char(' ') + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
            info->CategoryID = categoryId;
            info->PrimaryKey = key;
            info->Created = info->Modified = m_loadedAt;
            info->EditPropertiesAccess = info->EditRecordsAccess = info->DeployAccess = true;
            SandboxList &list = lists[info->ID];
            list.list = info;
            list.fieldIds = fieldIds;
        }
    }
}

// Reads the tables with the creative each belongs to, and moves the counters for table and column
// IDs past those in use.
void SandboxState::loadLookupTables(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("lookupTables: an array is expected"));
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        SandboxLookupTable table;
        table.creativeId = entry.value(QLatin1String("creativeID")).toInt();
        table.table = objectFromJson<qvws::QVLookupTable>(entry.value(QLatin1String("table")),
                                                          QStringLiteral("lookupTables"));
        if (table.table->ID <= 0 || lookupTables.contains(table.table->ID))
            throw SandboxDataError(QStringLiteral("lookupTables: every table needs an ID of its own"));
        table.table->Created = table.table->Modified = m_loadedAt;
        // One column counter serves all tables, so a column added later gets an ID above those in
        // every loaded table. Null columns are skipped.
        for (const auto &column : std::as_const(table.table->Columns)) {
            if (column)
                m_nextLookupColumnId = std::max(m_nextLookupColumnId, column->ID + 1);
        }
        m_nextLookupTableId = std::max(m_nextLookupTableId, table.table->ID + 1);
        lookupTables.insert(table.table->ID, table);
    }
}

// Reads the files directly in the folder into memory, keyed by bare name; subfolders are not
// entered. Returns false only when the folder does not exist, so an empty folder counts as loaded.
bool SandboxState::loadSkinFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        QFile file(info.absoluteFilePath());
        // A file that does not open is left out, and fileAt then has nothing under its name.
        if (file.open(QIODevice::ReadOnly))
            files.insert(info.fileName(), file.readAll());
    }
    return true;
}

// Resolves a request path against files held in memory, without touching the disk. It tries the
// skin folder, then the client's logo, then the content files. The result is empty when nothing
// matches or the data is not loaded yet. The optional fileName is set only on a hit.
std::optional<QByteArray> SandboxState::fileAt(const QString &path, QString *fileName) const
{
    if (!skin || !client)
        return std::nullopt;
    QString name;
    const QString skinPrefix = sandboxServicePath() + skin->SkinDir + QLatin1Char('/');
    if (path.startsWith(skinPrefix)) {
        name = path.mid(skinPrefix.size());
        // One name of the folder, never a path into or out of it.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || !files.contains(name))
            return std::nullopt;
        if (fileName)
            *fileName = name;
        return files.value(name);
    }
    // With the directory "demo" and the icon "logo.png" this is "/content/demo/images/logo.png".
    // The bytes come from the skin file named by clientLogoFile, but the name reported is the
    // icon's.
    const QString logoPath =
        QStringLiteral("/content/") + client->Directory + QStringLiteral("/images/") + client->Icon;
    // Has to be tried before the content files, because the logo's path starts with their prefix
    // too. When the logo cannot be served this way, the path is still looked up among them.
    if (!client->Icon.isEmpty() && path == logoPath && files.contains(clientLogoFile)) {
        if (fileName)
            *fileName = client->Icon;
        return files.value(clientLogoFile);
    }
    const QString contentPrefix = QStringLiteral("/content/") + client->Directory + QLatin1Char('/');
    if (path.startsWith(contentPrefix)) {
        name = path.mid(contentPrefix.size());
        // Names below the content address only: nothing climbs out of it.
        if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")) || !contentFiles.contains(name))
            return std::nullopt;
        // Only the last part is reported: "a/b/pic.png" gives "pic.png".
        if (fileName)
            *fileName = name.section(QLatin1Char('/'), -1);
        return contentFiles.value(name);
    }
    return std::nullopt;
}

// Compares without regard to case and returns null when nobody has the login. The pointer leads
// into the list of users, so it must not be kept while users are added or removed.
SandboxUser *SandboxState::userByLogin(const QString &login)
{
    for (SandboxUser &user : users) {
        if (user.login.compare(login, Qt::CaseInsensitive) == 0)
            return &user;
    }
    return nullptr;
}

SandboxUser *SandboxState::userById(qint32 id)
{
    for (SandboxUser &user : users) {
        if (user.id() == id)
            return &user;
    }
    return nullptr;
}

// Returns null for an empty or unknown token. The pointer leads into the sessions and must not be
// kept across openSession or closeSessions.
SandboxSession *SandboxState::session(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = sessions.find(token);
    return it == sessions.end() ? nullptr : &*it;
}

// Adds a session beside those the user already has, without checking that the user exists. The
// token is 32 hexadecimal digits made from four random words.
QString SandboxState::openSession(qint32 userId)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    // Each word is padded to eight digits, so the token has a fixed length: 0x1a2b becomes
    // "00001A2B".
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    sessions.insert(token, SandboxSession{token, userId});
    return token;
}

// Returns how many sessions were removed, 0 when the user had none.
int SandboxState::closeSessions(qint32 userId)
{
    return int(sessions.removeIf([userId](const auto &entry) { return entry.value().userId == userId; }));
}

bool SandboxState::hasSession(qint32 userId) const
{
    return std::any_of(sessions.cbegin(), sessions.cend(),
                       [userId](const SandboxSession &session) { return session.userId == userId; });
}

// ---- Values, key indexes and list rows ----

QString SandboxValues::value(qint32 fieldId) const
{
    // The items are sorted by field ID, which the binary search relies on. A missing field reads
    // as an empty string, just like a stored empty value; contains tells the two apart.
    const auto it = std::lower_bound(m_items.cbegin(), m_items.cend(), fieldId,
                                     [](const auto &item, qint32 id) { return item.first < id; });
    return it != m_items.cend() && it->first == fieldId ? it->second : QString();
}

bool SandboxValues::contains(qint32 fieldId) const
{
    const auto it = std::lower_bound(m_items.cbegin(), m_items.cend(), fieldId,
                                     [](const auto &item, qint32 id) { return item.first < id; });
    return it != m_items.cend() && it->first == fieldId;
}

void SandboxValues::insert(qint32 fieldId, const QString &value)
{
    // The position found is either the field itself or the place where it belongs, so inserting
    // there keeps the order that all searches here need.
    const auto it = std::lower_bound(m_items.begin(), m_items.end(), fieldId,
                                     [](const auto &item, qint32 id) { return item.first < id; });
    if (it != m_items.end() && it->first == fieldId)
        it->second = value;
    else
        m_items.insert(it, {fieldId, value});
}

// Returns whether there was a value to remove.
bool SandboxValues::remove(qint32 fieldId)
{
    const auto it = std::lower_bound(m_items.begin(), m_items.end(), fieldId,
                                     [](const auto &item, qint32 id) { return item.first < id; });
    if (it == m_items.end() || it->first != fieldId)
        return false;
    m_items.erase(it);
    return true;
}

// Gives the lowest recipient ID with the value, or 0 for none. 0 can mean that because recipient
// IDs start at 1.
qint32 SandboxKeyIndex::find(const QString &value) const
{
    return m_first.value(normalized(value));
}

// m_first holds the lowest ID for a value and m_more the remaining ones. Adding 5, 3 and 9 under
// one value leaves 3 in m_first and 5 and 9 in m_more. A recipient's old value has to be removed
// before a new one is added, as setValue does.
void SandboxKeyIndex::insert(const QString &value, qint32 recipientId)
{
    const QString key = normalized(value);
    // Empty values are not indexed, so recipients without a real value never match each other.
    if (key.isEmpty())
        return;
    const auto it = m_first.find(key);
    if (it == m_first.end()) {
        m_first.insert(key, recipientId);
    } else if (recipientId < *it) {
        m_more.insert(key, *it);
        *it = recipientId;
    } else if (recipientId != *it) {
        m_more.insert(key, recipientId);
    }
}

// Expects a value that is already normalized and not empty. Returns the present holder and changes
// nothing, or records the given ID and returns 0; the caller must then create that recipient.
qint32 SandboxKeyIndex::findOrInsert(const QString &normalizedValue, qint32 recipientId)
{
    // A value not seen before gets a new slot holding 0, which saves a second lookup for the
    // insertion.
    qint32 &holder = m_first[normalizedValue];
    if (holder != 0)
        return holder;
    holder = recipientId;
    return 0;
}

void SandboxKeyIndex::remove(const QString &value, qint32 recipientId)
{
    const QString key = normalized(value);
    const auto it = m_first.find(key);
    if (it == m_first.end())
        return;
    // Another recipient is the first holder, so just the entry among the others goes.
    if (*it != recipientId) {
        m_more.remove(key, recipientId);
        return;
    }
    // The next holder, if any, is the one with the lowest ID.
    const QList<qint32> others = m_more.values(key);
    if (others.isEmpty()) {
        m_first.erase(it);
        return;
    }
    // The lowest remaining ID moves up, which keeps the rule that find returns the lowest. With 3
    // first and 5 and 9 behind it, removing 3 leaves 5 first and 9 behind.
    const qint32 next = *std::min_element(others.cbegin(), others.cend());
    m_more.remove(key, next);
    *it = next;
}

// Returns false and changes nothing when the recipient is already a member. Sequence numbers only
// rise and rows are appended, so the rows stay sorted by number, as removeRow needs.
bool SandboxList::addMember(qint32 recipientId)
{
    if (seqOf.contains(recipientId))
        return false;
    const qint32 seq = nextSeq++;
    seqOf.insert(recipientId, seq);
    rows.push_back({seq, recipientId});
    return true;
}

bool SandboxList::removeMember(qint32 recipientId)
{
    const auto it = seqOf.find(recipientId);
    if (it == seqOf.end())
        return false;
    // The row is found through the sequence number, so it has to go before the entry that holds
    // the number.
    removeRow(*it);
    seqOf.erase(it);
    return true;
}

// The sequence counter is not reset, so rows added afterwards still get higher numbers than any
// before.
void SandboxList::clear()
{
    rows.clear();
    seqOf.clear();
    entries.clear();
    entryIds.clear();
}

// Returns 0 when no entry has the value.
qint32 SandboxList::findEntry(const QString &value) const
{
    return entryIds.value(SandboxKeyIndex::normalized(value));
}

// The caller has to rule out a duplicate with findEntry first, since the value would otherwise
// lead to the new entry while the old one keeps its row.
void SandboxList::addEntry(qint32 entryId, const QString &value)
{
    entries.insert(entryId, value);
    entryIds.insert(SandboxKeyIndex::normalized(value), entryId);
    rows.push_back({nextSeq++, entryId});
}

void SandboxList::updateEntry(qint32 entryId, const QString &value)
{
    // The old value is needed to find its lookup key, so this comes before it is overwritten. The
    // entry keeps its ID and its row.
    entryIds.remove(SandboxKeyIndex::normalized(entries.value(entryId)));
    entries.insert(entryId, value);
    entryIds.insert(SandboxKeyIndex::normalized(value), entryId);
}

void SandboxList::removeEntry(qint32 entryId)
{
    // Takes the value out of the entries and uses it to remove the lookup key in one step.
    entryIds.remove(SandboxKeyIndex::normalized(entries.take(entryId)));
    // Entry IDs only grow, so the rows are in entry ID order too.
    const auto it = std::lower_bound(rows.begin(), rows.end(), entryId,
                                     [](const SandboxRow &row, qint32 id) { return row.id < id; });
    if (it != rows.end() && it->id == entryId)
        rows.erase(it);
}

void SandboxList::removeRow(qint32 seq)
{
    // Works because rows are sorted by sequence number; an unknown number removes nothing.
    const auto it = std::lower_bound(rows.begin(), rows.end(), seq,
                                     [](const SandboxRow &row, qint32 s) { return row.seq < s; });
    if (it != rows.end() && it->seq == seq)
        rows.erase(it);
}

// ---- The state's lookups ----

SandboxList &SandboxState::listById(qint32 id)
{
    // An unknown ID ends the call with a "not found" fault, so callers need no check of their own.
    // The reference is to the stored list, and changes through it are lasting.
    const auto it = lists.find(id);
    if (it == lists.end())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("There is no list %1.").arg(id));
    return *it;
}

std::shared_ptr<qvws::QVCategory> SandboxState::listCategoryById(qint32 id)
{
    const auto category = m_categoryIndex.value(id);
    if (!category)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no list category %1.").arg(id));
    return category;
}

// The ordered list and the index share the same object. Categories have to be added and removed
// through these two functions, or the lookup by ID and the list drift apart.
void SandboxState::addListCategory(const std::shared_ptr<qvws::QVCategory> &category)
{
    listCategories.append(category);
    m_categoryIndex.insert(category->ID, category);
}

// Removes the one category and leaves its subcategories and lists alone; dealing with those is up
// to the caller.
void SandboxState::removeListCategory(qint32 id)
{
    listCategories.removeIf([id](const auto &category) { return category->ID == id; });
    m_categoryIndex.remove(id);
}

// Knows the account's own fields only. For the field of a suppression list use findField, which
// returns null instead of raising a fault.
std::shared_ptr<qvws::QVField> SandboxState::fieldById(qint32 id)
{
    const auto field = fields.value(id);
    if (!field)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("There is no field %1.").arg(id));
    return field;
}

// A recipient's ID is its position plus one: ID 1 is at index 0. Recipients must therefore never
// be erased or reordered, since that would give the others new IDs.
SandboxRecipient *SandboxState::findRecipient(qint32 id)
{
    return id > 0 && size_t(id) <= recipients.size() ? &recipients[size_t(id) - 1] : nullptr;
}

const SandboxRecipient *SandboxState::findRecipient(qint32 id) const
{
    return id > 0 && size_t(id) <= recipients.size() ? &recipients[size_t(id) - 1] : nullptr;
}

SandboxRecipient &SandboxState::recipientById(qint32 id)
{
    SandboxRecipient *recipient = findRecipient(id);
    if (!recipient)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no recipient %1.").arg(id));
    return *recipient;
}

SandboxRecipient &SandboxState::newRecipient()
{
    SandboxRecipient &recipient = recipients.emplace_back();
    // The size after adding is the new ID, which is what lets findRecipient work by position.
    // generateRecords computes the same number in advance.
    recipient.id = qint32(recipients.size());
    recipient.created = recipient.modified = m_loading ? m_loadedAt : QDateTime::currentDateTime();
    return recipient;
}

// Writes a value and keeps the field's index in step, if one has been built. The index is updated
// first, because removing the old entry needs the value that is about to be overwritten.
void SandboxState::setValue(SandboxRecipient &recipient, qint32 fieldId, const QString &value)
{
    const auto index = m_keyIndexes.find(fieldId);
    if (index != m_keyIndexes.end()) {
        if (recipient.values.contains(fieldId))
            index->remove(recipient.values.value(fieldId), recipient.id);
        index->insert(value, recipient.id);
    }
    recipient.values.insert(fieldId, value);
}

void SandboxState::removeValue(SandboxRecipient &recipient, qint32 fieldId)
{
    // As in setValue, the index needs the old value and so comes first.
    const auto index = m_keyIndexes.find(fieldId);
    if (index != m_keyIndexes.end() && recipient.values.contains(fieldId))
        index->remove(recipient.values.value(fieldId), recipient.id);
    recipient.values.remove(fieldId);
}

// Returns the recipient with the lowest ID that has the value, or null. The first search on a
// field builds its index from all recipients; from then on setValue, removeValue and
// generateRecords keep it current.
SandboxRecipient *SandboxState::findByValue(qint32 fieldId, const QString &value)
{
    auto index = m_keyIndexes.find(fieldId);
    if (index == m_keyIndexes.end()) {
        index = m_keyIndexes.insert(fieldId, {});
        for (const SandboxRecipient &recipient : recipients) {
            if (recipient.values.contains(fieldId))
                index->insert(recipient.values.value(fieldId), recipient.id);
        }
    }
    return findRecipient(index->find(value));
}

std::shared_ptr<qvws::QVField> SandboxState::suppressionField(qvws::QVListType type) const
{
    return m_suppressionFields.value(type);
}

// Looks among the account's fields first and then among the suppression fields. Their IDs do not
// overlap, as both come from one counter.
std::shared_ptr<qvws::QVField> SandboxState::findField(qint32 id) const
{
    if (const auto field = fields.value(id))
        return field;
    for (const auto &field : m_suppressionFields) {
        if (field->ID == id)
            return field;
    }
    return nullptr;
}

// Columns in display order. A suppression list has a single one, the shared field of its kind.
QList<qint32> SandboxState::listFieldIds(const SandboxList &list) const
{
    if (list.isRecipientList())
        return list.fieldIds;
    const auto field = suppressionField(list.list->ListType);
    return field ? QList<qint32>{field->ID} : QList<qint32>{};
}

// Works on a copy, so the computed count is not written into the stored list and callers can
// change what they get.
std::shared_ptr<qvws::QVList> SandboxState::listInfo(const SandboxList &list) const
{
    auto info = std::make_shared<qvws::QVList>(*list.list);
    info->RecordCount = list.recordCount();
    return info;
}

std::shared_ptr<qvws::QVList> SandboxState::listInfo(qint32 id)
{
    return listInfo(listById(id));
}

qvws::ArrayOfQVListField SandboxState::listFields(const SandboxList &list) const
{
    qvws::ArrayOfQVListField result;
    for (qint32 id : listFieldIds(list)) {
        const auto field = findField(id);
        if (!field)
            continue;
        auto item = std::make_shared<qvws::QVListField>();
        item->ID = field->ID;
        item->FieldType = field->FieldType;
        item->Name = field->Name;
        item->SourceColumn = field->SourceColumn;
        // Being the primary key is a matter of the list and not of the field, so the same field
        // can be the key in one list and an ordinary column in another.
        item->PrimaryKey = field->ID == list.list->PrimaryKey;
        item->UserAccess = field->UserAccess;
        item->ListField = field->ListField;
        item->Created = field->Created;
        item->Modified = field->Modified;
        item->StorageType = field->StorageType;
        item->UserOptOut = field->UserOptOut;
        result.append(item);
    }
    return result;
}

std::shared_ptr<qvws::QVRecipientRecord> SandboxState::recipientRecord(const SandboxRecipient &recipient,
                                                                       const QList<qint32> &fieldIds) const
{
    auto record = std::make_shared<qvws::QVRecipientRecord>();
    record->RecipientID = recipient.id;
    record->PrefersText = recipient.prefersText;
    record->Unsubscribed = recipient.unsubscribed;
    record->RSSOnly = recipient.rssOnly;
    record->Created = recipient.created;
    record->Modified = recipient.modified;
    // Fields are matched by position, so a missing value has to take its place as an empty string:
    // for the columns [3, 1] with only field 1 set, the result is an empty text and then the
    // value.
    for (qint32 id : fieldIds)
        record->Fields.append(recipient.values.value(id));
    return record;
}

// Gives a suppression entry the shape of a recipient row with one cell. The entry's ID stands in
// for the recipient's, and as entries keep no dates, the time of loading is reported.
std::shared_ptr<qvws::QVRecipientRecord> SandboxState::entryRecord(qint32 entryId, const QString &value) const
{
    auto record = std::make_shared<qvws::QVRecipientRecord>();
    record->RecipientID = entryId;
    record->Created = record->Modified = m_loadedAt;
    record->Fields.append(value);
    return record;
}

// Adds a row to a recipient list by creating a recipient or updating the one that has the same
// key, and returns its ID. On an update, fields that are not given keep their values, while both
// flags are overwritten.
qint32 SandboxState::addRecipient(SandboxList &list, const QHash<qint32, QString> &values, bool prefersText,
                                  bool unsubscribed)
{
    // The list's primary key finds a recipient the account already has.
    const qint32 key = list.list->PrimaryKey;
    SandboxRecipient *recipient = nullptr;
    if (key != 0) {
        const QString keyValue = values.value(key).trimmed();
        // Checked before anything is created, so a refused row leaves no trace. A key that is
        // missing from the values counts as empty too.
        if (keyValue.isEmpty()) {
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("A value for the primary key field %1 is required.")
                           .arg(fieldById(key)->Name));
        }
        recipient = findByValue(key, keyValue);
    }
    // Reached for a key the account does not have yet, and for each row of a list without a
    // primary key.
    if (!recipient)
        recipient = &newRecipient();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Values for fields outside the list are ignored. The key is stored trimmed, the way it
        // was searched for.
        if (list.fieldIds.contains(it.key()))
            setValue(*recipient, it.key(), it.key() == key ? it.value().trimmed() : it.value());
    }
    recipient->prefersText = prefersText;
    recipient->unsubscribed = unsubscribed;
    recipient->modified = m_loading ? m_loadedAt : QDateTime::currentDateTime();
    // Does nothing when an existing recipient is already a member, so it keeps its place in the
    // list.
    list.addMember(recipient->id);
    return recipient->id;
}

// Joins the names from the top down with backslashes: "News" below "Europe" gives "Europe\News".
QString SandboxState::listCategoryPath(const qvws::QVCategory &category) const
{
    QString path = category.Name;
    qint32 parent = category.ParentID;
    // Bounded, so that a cycle in edited data cannot hang a call.
    for (int depth = 0; parent != 0 && depth < 64; ++depth) {
        // A parent that no longer exists ends the path, which then starts at the highest category
        // found.
        const auto found = m_categoryIndex.value(parent);
        if (!found)
            break;
        path = found->Name + QLatin1Char('\\') + path;
        parent = found->ParentID;
    }
    return path;
}

} // namespace qv::sandbox
