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
#include <QTimeZone>

namespace qv::sandbox {

using qvws::QVExceptionType;

namespace {

QJsonArray arrayMember(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("%1: an array is expected").arg(QLatin1String(name)));
    return value.toArray();
}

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
    for (const QByteArray &iana : QTimeZone::availableTimeZoneIds()) {
        const QString name = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(iana));
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    const QString here = workstationTimeZoneName();
    if (!here.isEmpty() && !names.contains(here))
        names.append(here);
    names.sort();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    qvws::ArrayOfQVTimeZoneInfo zones;
    for (const QString &name : names) {
        auto zone = std::make_shared<qvws::QVTimeZoneInfo>();
        zone->TimeZoneID = qint32(zones.size() + 1);
        zone->Name = name;
        const QTimeZone tz(QTimeZone::windowsIdToDefaultIanaId(name.toUtf8()));
        const int offset = tz.isValid() ? tz.standardTimeOffset(now) : 0;
        const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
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

// A generated row's value for a field: unique where the field could be a key.
QString generatedValue(const qvws::QVField &field, int n)
{
    switch (field.FieldType) {
    case qvws::QVFieldType::QVFT_EMAIL:
        return QStringLiteral("member%1@example.com").arg(n, 3, 10, QLatin1Char('0'));
    case qvws::QVFieldType::QVFT_NUMERIC:
        return QString::number(5000 + n);
    case qvws::QVFieldType::QVFT_DECIMAL:
        return QString::number(n * 1.5, 'f', 2);
    case qvws::QVFieldType::QVFT_DATE:
        return QDate(1970, 1, 1).addDays(n * 97).toString(Qt::ISODate);
    case qvws::QVFieldType::QVFT_BOOLEAN:
        return n % 2 ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("%1 %2").arg(field.Name).arg(n);
    }
}

} // namespace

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
    m_loadedAt = QDateTime::currentDateTime();

    skin = objectFromJson<qvws::QVSkinInfo>(root.value(QLatin1String("skin")), QStringLiteral("skin"));
    client = objectFromJson<qvws::QVClient>(root.value(QLatin1String("client")), QStringLiteral("client"));
    // The content address is ours, so that the console's logo request comes back here.
    static const QRegularExpression oneFolder(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!oneFolder.match(client->Directory).hasMatch())
        throw SandboxDataError(
            QStringLiteral("client.Directory: one folder name of letters and digits is expected"));
    client->ContentURL = origin + QStringLiteral("/content/") + client->Directory + QLatin1Char('/');
    clientLogoFile = root.value(QLatin1String("clientLogo")).toString();
    if (const QJsonValue policy = root.value(QLatin1String("clientSetPasswordPolicy")); !policy.isUndefined())
        clientSetPolicy = objectFromJson<qvws::QVClientSetPasswordPolicy>(
            policy, QStringLiteral("clientSetPasswordPolicy"));

    for (const QJsonValue &item : arrayMember(root, "moduleCategories"))
        moduleCategories.append(objectFromJson<qvws::QVCategory>(item, QStringLiteral("moduleCategories")));
    for (const QJsonValue &item : arrayMember(root, "modules"))
        modules.append(objectFromJson<qvws::QVModule>(item, QStringLiteral("modules")));

    timeZones = makeTimeZones();
    const QString here = workstationTimeZoneName();

    for (const QJsonValue &item : arrayMember(root, "users")) {
        const QJsonObject entry = item.toObject();
        SandboxUser user;
        user.login = entry.value(QLatin1String("login")).toString();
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
        m_nextFieldId = std::max(m_nextFieldId, field->ID + 1);
    }

    for (const QJsonValue &item : arrayMember(root, "listCategories")) {
        auto category = objectFromJson<qvws::QVCategory>(item, QStringLiteral("listCategories"));
        listCategories.append(category);
        m_nextListCategoryId = std::max(m_nextListCategoryId, category->ID + 1);
    }
    for (const auto &category : std::as_const(listCategories)) {
        if (category->ParentID != 0 &&
            std::none_of(listCategories.cbegin(), listCategories.cend(),
                         [&](const auto &parent) { return parent->ID == category->ParentID; }))
            throw SandboxDataError(QStringLiteral("listCategories: %1 has no parent %2")
                                       .arg(category->Name)
                                       .arg(category->ParentID));
    }

    try {
        loadLists(root.value(QLatin1String("lists")));
    } catch (const SandboxFault &fault) {
        throw SandboxDataError(QStringLiteral("lists: ") + fault.message);
    }
}

void SandboxState::loadLists(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    if (!value.isArray())
        throw SandboxDataError(QStringLiteral("lists: an array is expected"));
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonObject listJson = entry.value(QLatin1String("list")).toObject();
        SandboxList list;
        list.list = objectFromJson<qvws::QVList>(listJson, QStringLiteral("lists"));
        qvws::QVList &info = *list.list;
        if (info.ID <= 0 || lists.contains(info.ID))
            throw SandboxDataError(QStringLiteral("lists: every list needs an ID of its own"));
        listCategoryById(info.CategoryID);
        info.Created = info.Modified = m_loadedAt;
        // Demo lists may be edited unless the data says otherwise.
        if (!listJson.contains(QLatin1String("EditPropertiesAccess")))
            info.EditPropertiesAccess = true;
        if (!listJson.contains(QLatin1String("EditRecordsAccess")))
            info.EditRecordsAccess = true;
        if (!listJson.contains(QLatin1String("DeployAccess")))
            info.DeployAccess = true;
        m_nextListId = std::max(m_nextListId, info.ID + 1);

        if (list.isRecipientList()) {
            list.fieldIds = intList(entry.value(QLatin1String("fields")), info.Name);
            for (qint32 id : std::as_const(list.fieldIds))
                fieldById(id);
            info.PrimaryKey = entry.value(QLatin1String("primaryKey")).toInt();
            if (info.PrimaryKey != 0 && !list.fieldIds.contains(info.PrimaryKey))
                throw SandboxDataError(info.Name +
                                       QStringLiteral(": the primary key is not a field of the list"));
            lists.insert(info.ID, list);
            SandboxList &stored = lists[info.ID];
            for (const QJsonValue &row : arrayMember(entry, "records")) {
                const QJsonArray cells = row.toArray();
                QHash<qint32, QString> values;
                for (qsizetype i = 0; i < cells.size() && i < stored.fieldIds.size(); ++i)
                    values.insert(stored.fieldIds.at(i), cells.at(i).toString());
                addRecipient(stored, values, false, false);
            }
            const int generated = entry.value(QLatin1String("generatedRecords")).toInt();
            for (int n = 1; n <= generated; ++n) {
                QHash<qint32, QString> values;
                for (qint32 id : std::as_const(stored.fieldIds))
                    values.insert(id, generatedValue(*fields.value(id), n));
                addRecipient(stored, values, n % 7 == 0, false);
            }
        } else {
            for (const QJsonValue &cell : arrayMember(entry, "entries"))
                list.entries.insert(newEntryId(), cell.toString());
            lists.insert(info.ID, list);
        }
    }
}

bool SandboxState::loadSkinFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            files.insert(info.fileName(), file.readAll());
    }
    return true;
}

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
    const QString logoPath =
        QStringLiteral("/content/") + client->Directory + QStringLiteral("/images/") + client->Icon;
    if (!client->Icon.isEmpty() && path == logoPath && files.contains(clientLogoFile)) {
        if (fileName)
            *fileName = client->Icon;
        return files.value(clientLogoFile);
    }
    return std::nullopt;
}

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

SandboxSession *SandboxState::session(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = sessions.find(token);
    return it == sessions.end() ? nullptr : &*it;
}

QString SandboxState::openSession(qint32 userId)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    sessions.insert(token, SandboxSession{token, userId});
    return token;
}

int SandboxState::closeSessions(qint32 userId)
{
    return int(sessions.removeIf([userId](const auto &entry) { return entry.value().userId == userId; }));
}

bool SandboxState::hasSession(qint32 userId) const
{
    return std::any_of(sessions.cbegin(), sessions.cend(),
                       [userId](const SandboxSession &session) { return session.userId == userId; });
}

SandboxList &SandboxState::listById(qint32 id)
{
    const auto it = lists.find(id);
    if (it == lists.end())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("There is no list %1.").arg(id));
    return *it;
}

std::shared_ptr<qvws::QVCategory> SandboxState::listCategoryById(qint32 id)
{
    for (const auto &category : std::as_const(listCategories)) {
        if (category->ID == id)
            return category;
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
               QStringLiteral("There is no list category %1.").arg(id));
}

std::shared_ptr<qvws::QVField> SandboxState::fieldById(qint32 id)
{
    const auto field = fields.value(id);
    if (!field)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("There is no field %1.").arg(id));
    return field;
}

SandboxRecipient &SandboxState::recipientById(qint32 id)
{
    const auto it = recipients.find(id);
    if (it == recipients.end())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no recipient %1.").arg(id));
    return *it;
}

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
    for (qint32 id : list.fieldIds) {
        const auto field = fields.value(id);
        if (!field)
            continue;
        auto item = std::make_shared<qvws::QVListField>();
        item->ID = field->ID;
        item->FieldType = field->FieldType;
        item->Name = field->Name;
        item->SourceColumn = field->SourceColumn;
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
    for (qint32 id : fieldIds)
        record->Fields.append(recipient.values.value(id));
    return record;
}

std::shared_ptr<qvws::QVRecipientRecord> SandboxState::entryRecord(qint32 entryId, const QString &value) const
{
    auto record = std::make_shared<qvws::QVRecipientRecord>();
    record->RecipientID = entryId;
    record->Created = record->Modified = m_loadedAt;
    record->Fields.append(value);
    return record;
}

qint32 SandboxState::addRecipient(SandboxList &list, const QHash<qint32, QString> &values, bool prefersText,
                                  bool unsubscribed)
{
    // The list's primary key finds a recipient the account already has.
    const qint32 key = list.list->PrimaryKey;
    SandboxRecipient *recipient = nullptr;
    if (key != 0) {
        const QString keyValue = values.value(key).trimmed();
        if (keyValue.isEmpty()) {
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("A value for the primary key field %1 is required.")
                           .arg(fieldById(key)->Name));
        }
        for (SandboxRecipient &candidate : recipients) {
            if (candidate.values.value(key).trimmed().compare(keyValue, Qt::CaseInsensitive) == 0) {
                recipient = &candidate;
                break;
            }
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (!recipient) {
        const qint32 id = newRecipientId();
        recipient = &recipients[id];
        recipient->id = id;
        recipient->created = now;
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (list.fieldIds.contains(it.key()))
            recipient->values.insert(it.key(), it.value());
    }
    recipient->prefersText = prefersText;
    recipient->unsubscribed = unsubscribed;
    recipient->modified = now;
    addMember(list, recipient->id);
    return recipient->id;
}

void SandboxState::addMember(SandboxList &list, qint32 recipientId)
{
    const auto at = std::lower_bound(list.members.begin(), list.members.end(), recipientId);
    if (at == list.members.end() || *at != recipientId)
        list.members.insert(at, recipientId);
}

QString SandboxState::listCategoryPath(const qvws::QVCategory &category) const
{
    QString path = category.Name;
    qint32 parent = category.ParentID;
    // Bounded, so that a cycle in edited data cannot hang a call.
    for (int depth = 0; parent != 0 && depth < 64; ++depth) {
        const auto it = std::find_if(listCategories.cbegin(), listCategories.cend(),
                                     [parent](const auto &c) { return c->ID == parent; });
        if (it == listCategories.cend())
            break;
        path = (*it)->Name + QLatin1Char('\\') + path;
        parent = (*it)->ParentID;
    }
    return path;
}

} // namespace qv::sandbox
