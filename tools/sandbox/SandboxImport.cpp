// The list manager's chunked import: uploaded chunks wait per session until InsertListData (or
// InsertTableData) decodes them into records and writes them to the list (or lookup table) that
// the session's import was prepared for. What an import call answers is what it did; a chunk is in
// the list exactly when its import call was answered with counts. Also the column mapping that the
// import wizard asks for.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "platform/Windows1252.h"
#include "server/QVWebServicesMessages.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace qv::sandbox {

using namespace QVWebServices;
using Lists = QVListManagerSoap;

namespace {

[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

SandboxImportRun &runOf(SandboxCall &call)
{
    return call.state.imports[call.session ? call.session->token : QString()];
}

// Applies the test control to the call of that chunk; a misbehaving call changes nothing.
void misbehave(SandboxCall &call, const QString &operation, int chunk)
{
    const SandboxImportControl &control = call.state.importControl;
    if (control.failHow == SandboxImportControl::Misbehaviour::None || control.failChunk != chunk ||
        control.failOperation != operation)
        return;
    switch (control.failHow) {
    case SandboxImportControl::Misbehaviour::None:
        return;
    case SandboxImportControl::Misbehaviour::Fault:
        break;
    case SandboxImportControl::Misbehaviour::Drop:
        call.dropConnection = true;
        break;
    case SandboxImportControl::Misbehaviour::Stall:
        call.replyDelayMs = control.stallMs;
        break;
    }
    raiseFault(QVExceptionType::QVET_DATABASEERROR,
               QStringLiteral("The server could not take chunk %1 (%2).").arg(chunk).arg(operation));
}

// The fields of one upload: the byte 0xFF, then either 8-bit fields (Windows-1252) each ended by the
// byte 0x00, or, for a Unicode import, the unit U+FEFF and UTF-16LE fields each ended by the unit
// 0x0D0A. An upload of the byte 0xFF alone (or with only U+FEFF) holds nothing.
QStringList decodeChunk(const QByteArray &data, bool unicode, int chunk)
{
    if (data.isEmpty() || quint8(data.at(0)) != 0xFF)
        invalid(QStringLiteral("Chunk %1 does not start with the byte FF.").arg(chunk));
    QStringList fields;
    if (!unicode) {
        qsizetype start = 1;
        while (start < data.size()) {
            const qsizetype end = data.indexOf('\0', start);
            if (end < 0)
                invalid(QStringLiteral("Chunk %1 ends inside a field.").arg(chunk));
            fields.append(Windows1252::toUnicode(QByteArrayView(data).sliced(start, end - start)));
            start = end + 1;
        }
        return fields;
    }
    if (data.size() == 1)
        return fields;
    if (data.size() < 3 || quint8(data.at(1)) != 0xFF || quint8(data.at(2)) != 0xFE)
        invalid(QStringLiteral("Chunk %1 does not start with FF FE, as Unicode text does.").arg(chunk));
    if ((data.size() - 3) % 2 != 0)
        invalid(QStringLiteral("Chunk %1 ends inside a UTF-16 code unit.").arg(chunk));
    const qsizetype units = (data.size() - 3) / 2;
    const auto unitAt = [&](qsizetype i) {
        return char16_t(quint8(data.at(3 + 2 * i)) | (quint8(data.at(4 + 2 * i)) << 8));
    };
    QString field;
    bool open = false;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        if (unit == 0x0D0A) {
            fields.append(field);
            field.clear();
            open = false;
        } else {
            field.append(QChar(unit));
            open = true;
        }
    }
    if (open)
        invalid(QStringLiteral("Chunk %1 ends inside a field.").arg(chunk));
    return fields;
}

// The records of the chunks waiting, each the given number of fields; all are decoded before
// anything is written, so a chunk that cannot be read leaves the list as it was.
QList<QStringList> takeRecords(SandboxImportRun &run, int columns, bool unicode, int chunk)
{
    QList<QStringList> records;
    for (const QByteArray &data : std::as_const(run.pending)) {
        const QStringList fields = decodeChunk(data, unicode, chunk);
        if (fields.size() % columns != 0) {
            invalid(QStringLiteral("Chunk %1 holds %2 fields, not whole records of %3 fields.")
                        .arg(chunk)
                        .arg(fields.size())
                        .arg(columns));
        }
        for (qsizetype at = 0; at < fields.size(); at += columns)
            records.append(fields.mid(at, columns));
    }
    run.pending.clear();
    return records;
}

bool validEntry(QVListType type, const QString &text)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    static const QRegularExpression domain(QStringLiteral("^[^@\\s/]+$"));
    switch (type) {
    case QVListType::QVLT_SUPPRESS:
        return address.match(text).hasMatch();
    case QVListType::QVLT_DOMAINSUPPRESSION:
        return domain.match(text).hasMatch();
    case QVListType::QVLT_MD5SUPPRESSION:
        return md5.match(text).hasMatch();
    case QVListType::QVLT_RECIPIENT:
        break;
    }
    return false;
}

// A recipient list's records: the list's key finds a recipient the account has (whose values are
// then updated) or a new one is made; a record without a key value is ignored.
void importRecipients(SandboxState &state, SandboxList &list, const QList<qint32> &fieldOrder,
                      const QList<QStringList> &records, QVImportStatus &status)
{
    const qint32 key = list.list->PrimaryKey;
    const qsizetype keyColumn = key != 0 ? fieldOrder.indexOf(key) : -1;
    for (const QStringList &record : records) {
        SandboxRecipient *recipient = nullptr;
        if (key != 0) {
            const QString keyValue = keyColumn >= 0 ? record.at(keyColumn).trimmed() : QString();
            if (keyValue.isEmpty()) {
                ++status.Ignored;
                continue;
            }
            recipient = state.findByValue(key, keyValue);
        }
        const bool known = recipient != nullptr;
        if (known) {
            ++status.Updated;
        } else {
            recipient = &state.newRecipient();
            ++status.Created;
        }
        for (qsizetype i = 0; i < fieldOrder.size(); ++i) {
            const qint32 fieldId = fieldOrder.at(i);
            // The key found the recipient; the stored key stays as it is.
            if (known && fieldId == key)
                continue;
            const QString value = fieldId == key ? record.at(i).trimmed() : record.at(i);
            if (!recipient->values.contains(fieldId)) {
                ++status.FieldsAdded;
            } else if (recipient->values.value(fieldId) == value) {
                continue;
            } else {
                ++status.FieldsChanged;
            }
            state.setValue(*recipient, fieldId, value);
        }
        status.Inserted += qint32(fieldOrder.size());
        recipient->modified = QDateTime::currentDateTime();
        if (list.addMember(recipient->id))
            ++status.Added;
    }
}

// A suppression list's records: the one field is the entry; one already there, or not of the
// list's kind, is ignored.
void importEntries(SandboxState &state, SandboxList &list, const QList<QStringList> &records,
                   QVImportStatus &status)
{
    for (const QStringList &record : records) {
        const QString text = record.at(0).trimmed();
        if (!validEntry(list.list->ListType, text) || list.findEntry(text)) {
            ++status.Ignored;
            continue;
        }
        list.addEntry(state.newEntryId(), text);
        ++status.Inserted;
        ++status.Created;
        ++status.Added;
    }
}

// The place of each imported column in a lookup row: -1 for the key (0), else the index of the
// column with that ID, else of the column at that position counted from 1 (a new table's columns
// are numbered so).
QList<qsizetype> lookupPlaces(const QVLookupTable &table, const QList<qint32> &fieldOrder)
{
    QList<qsizetype> places;
    bool hasKey = false;
    for (qint32 number : fieldOrder) {
        if (number == 0) {
            if (hasKey)
                invalid(QStringLiteral("Two columns go to the key of the lookup table %1.").arg(table.Name));
            hasKey = true;
            places.append(-1);
            continue;
        }
        qsizetype place = -1;
        for (qsizetype i = 0; i < table.Columns.size(); ++i) {
            if (table.Columns.at(i) && table.Columns.at(i)->ID == number)
                place = i;
        }
        if (place < 0 && number >= 1 && number <= table.Columns.size())
            place = number - 1;
        if (place < 0)
            invalid(QStringLiteral("The lookup table %1 has no column %2.").arg(table.Name).arg(number));
        if (places.contains(place))
            invalid(QStringLiteral("Two columns go to the column %1 of the lookup table %2.")
                        .arg(table.Columns.at(place)->Name, table.Name));
        places.append(place);
    }
    if (!hasKey)
        invalid(QStringLiteral("No column goes to the key of the lookup table %1.").arg(table.Name));
    return places;
}

// Rows by key: a row whose key the table has replaces that row's values.
void importLookupRows(SandboxLookupTable &table, const QList<qsizetype> &places,
                      const QList<QStringList> &records, QVImportStatus &status)
{
    const qsizetype columns = table.table->Columns.size();
    for (const QStringList &record : records) {
        SandboxLookupRow row;
        row.values = QStringList(QList<QString>(columns));
        for (qsizetype i = 0; i < places.size(); ++i) {
            if (places.at(i) < 0)
                row.key = record.at(i).trimmed();
            else
                row.values[places.at(i)] = record.at(i);
        }
        if (row.key.isEmpty()) {
            ++status.Ignored;
            continue;
        }
        const QString normalized = SandboxKeyIndex::normalized(row.key);
        const auto existing =
            std::find_if(table.rows.begin(), table.rows.end(), [&](const SandboxLookupRow &r) {
                return SandboxKeyIndex::normalized(r.key) == normalized;
            });
        if (existing != table.rows.end()) {
            existing->values = row.values;
            ++status.Updated;
        } else {
            table.rows.push_back(std::move(row));
            ++status.Created;
            ++status.Added;
        }
        status.Inserted += qint32(record.size());
    }
    table.table->RecordCount = qint32(table.rows.size());
    table.table->Modified = QDateTime::currentDateTime();
}

std::shared_ptr<QVImportStatus> newStatus()
{
    return std::make_shared<QVImportStatus>();
}

// The server's time for the chunk: the work and the answer's delay; the counters are the times of
// its two steps (reading the chunks, writing the records).
void finishStatus(QVImportStatus &status, qint64 decodeMs, qint64 writeMs, int delayMs)
{
    status.TickCount = qint32(decodeMs + writeMs + delayMs);
    status.Counters = {qint32(decodeMs), qint32(writeMs)};
}

// ---- Column mapping: which field each source column of a file goes to ----

// A name as names are matched: without case, spaces, "_" and "-".
QString matchName(const QString &name)
{
    QString result;
    for (QChar c : name) {
        if (c.isLetterOrNumber())
            result.append(c.toCaseFolded());
    }
    return result;
}

QVListField listFieldOf(const QVField &field)
{
    QVListField item;
    item.ID = field.ID;
    item.FieldType = field.FieldType;
    item.Name = field.Name;
    item.SourceColumn = field.SourceColumn;
    item.UserAccess = field.UserAccess;
    item.ListField = field.ListField;
    item.Created = field.Created;
    item.Modified = field.Modified;
    item.StorageType = field.StorageType;
    item.UserOptOut = field.UserOptOut;
    return item;
}

// The destination's fields (a list's, or for a new list the account's), and for each source column
// the field of the same name or source column that no column before took (FieldIndex, -1 none);
// an unmatched column is offered as a new field of its own name. The key column: the one mapped to
// the list's key, or for a new list the first unique column that looks like an e-mail address,
// else the first that looks like one; -1 none.
ArrayOfQVListField mapColumns(SandboxState &state, ArrayOfQVSourceColumn &columns, qint32 listId,
                              bool withPreferences, qint32 &defaultKey)
{
    ArrayOfQVListField fields;
    qint32 keyField = 0;
    if (listId != 0) {
        const SandboxList &list = state.listById(listId);
        fields = state.listFields(list);
        keyField = list.list->PrimaryKey;
    } else {
        for (const auto &field : std::as_const(state.fields)) {
            if (withPreferences || field->FieldType != QVFieldType::QVFT_PREFERENCE)
                fields.append(std::make_shared<QVListField>(listFieldOf(*field)));
        }
    }
    QList<bool> taken(fields.size(), false);
    defaultKey = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (!columns.at(i))
            columns[i] = std::make_shared<QVSourceColumn>();
        QVSourceColumn &column = *columns[i];
        const QString wanted = matchName(column.Name);
        column.FieldIndex = -1;
        column.NewColumn.clear();
        for (qsizetype k = 0; k < fields.size() && !wanted.isEmpty(); ++k) {
            if (!taken.at(k) && (matchName(fields.at(k)->Name) == wanted ||
                                 matchName(fields.at(k)->SourceColumn) == wanted)) {
                column.FieldIndex = qint32(k);
                taken[k] = true;
                break;
            }
        }
        if (column.FieldIndex < 0)
            column.NewColumn = column.Name.trimmed();
        if (listId != 0) {
            if (column.FieldIndex >= 0 && fields.at(column.FieldIndex)->ID == keyField && defaultKey < 0)
                defaultKey = qint32(i);
        }
    }
    if (listId == 0) {
        for (bool unique : {true, false}) {
            for (qsizetype i = 0; i < columns.size() && defaultKey < 0; ++i) {
                const QVSourceColumn &column = *columns.at(i);
                if (column.LooksLike == QVFieldType::QVFT_EMAIL && !column.LooksEmpty &&
                    (column.LooksUnique || !unique))
                    defaultKey = qint32(i);
            }
        }
    }
    return fields;
}

// The type the sample values have in common: e-mail, number, date, else string.
QVFieldType typeOfSamples(const QStringList &samples)
{
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d*[.,]\\d+$"));
    static const QRegularExpression date(QStringLiteral(
        "^(\\d{4}-\\d{1,2}-\\d{1,2}|\\d{1,2}[/.]\\d{1,2}[/.]\\d{2,4})([ T]\\d{1,2}:\\d{2}(:\\d{2})?)?$"));
    QStringList values;
    for (const QString &sample : samples) {
        if (!sample.trimmed().isEmpty())
            values.append(sample.trimmed());
    }
    if (values.isEmpty())
        return QVFieldType::QVFT_STRING;
    const auto all = [&](const QRegularExpression &pattern) {
        return std::all_of(values.cbegin(), values.cend(),
                           [&](const QString &v) { return pattern.match(v).hasMatch(); });
    };
    if (all(address))
        return QVFieldType::QVFT_EMAIL;
    if (all(number))
        return QVFieldType::QVFT_NUMERIC;
    if (std::all_of(values.cbegin(), values.cend(), [&](const QString &v) {
            return number.match(v).hasMatch() || decimal.match(v).hasMatch();
        }))
        return QVFieldType::QVFT_DECIMAL;
    if (all(date))
        return QVFieldType::QVFT_DATE;
    return QVFieldType::QVFT_STRING;
}

} // namespace

void addListImportHandlers(SandboxDispatcher &d)
{
    d.add<Lists::GetColumnMappingRequest, Lists::GetColumnMappingResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.SourceColumns = in.SourceColumns;
            out.result = mapColumns(call.state, out.SourceColumns, in.ListID, false, out.DefaultKey);
        });
    d.add<Lists::GetColumnMappingAndPreferencesRequest, Lists::GetColumnMappingAndPreferencesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.SourceColumns = in.SourceColumns;
            out.result = mapColumns(call.state, out.SourceColumns, in.ListID, true, out.DefaultKey);
        });
    d.add<Lists::GetColumnMappingAllRequest, Lists::GetColumnMappingAllResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.SourceColumns = in.SourceColumns;
            out.result = mapColumns(call.state, out.SourceColumns, 0, true, out.DefaultKey);
        });

    // Scores from 0 to 100: the name (or source column) alike, one containing the other, and the
    // field's type matching what the samples look like; fields without any score are left out.
    d.add<Lists::GetFieldSuggestionsRequest, Lists::GetFieldSuggestionsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.SuggestedFieldType = typeOfSamples(in.SampleValues);
            const QString wanted = matchName(in.SourceColumn);
            QList<std::pair<double, qint32>> scores;
            for (const auto &field : std::as_const(call.state.fields)) {
                double score = 0;
                const QString name = matchName(field->Name);
                const QString source = matchName(field->SourceColumn);
                if (!wanted.isEmpty() && (name == wanted || source == wanted))
                    score = 70;
                else if (!wanted.isEmpty() && !name.isEmpty() &&
                         (name.contains(wanted) || wanted.contains(name)))
                    score = 40;
                if (!in.SampleValues.isEmpty() && field->FieldType == out.SuggestedFieldType &&
                    out.SuggestedFieldType != QVFieldType::QVFT_STRING)
                    score += 30;
                if (score > 0)
                    scores.append({score, field->ID});
            }
            std::stable_sort(scores.begin(), scores.end(),
                             [](const auto &a, const auto &b) { return a.first > b.first; });
            for (const auto &[score, id] : scores) {
                auto item = std::make_shared<QVSuggestedFieldScore>();
                item->FieldID = id;
                item->Score = score;
                out.result.append(item);
            }
        });

    d.add<Lists::UploadDataRequest, Lists::UploadDataResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxImportRun &run = runOf(call);
        const int chunk = run.chunksUploaded + 1;
        call.state.importCalls.append(QStringLiteral("UploadData %1").arg(chunk));
        misbehave(call, QStringLiteral("UploadData"), chunk);
        if (in.Data.isEmpty() || quint8(in.Data.at(0)) != 0xFF)
            invalid(QStringLiteral("Chunk %1 does not start with the byte FF.").arg(chunk));
        run.pending.append(in.Data);
        run.chunksUploaded = chunk;
        call.replyDelayMs = call.state.importControl.uploadDelayMs;
    });

    // A new import of the session starts clean: chunks uploaded before it are not part of it.
    d.add<Lists::InitializeListImportRequest, Lists::InitializeListImportResponse>([](SandboxCall &call,
                                                                                      const auto &in,
                                                                                      auto &) {
        call.state.importCalls.append(QStringLiteral("InitializeListImport"));
        SandboxList &list = call.state.listById(in.ListID);
        if (!list.list->EditRecordsAccess)
            raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                       QStringLiteral("You may not change the records of the list %1.").arg(list.list->Name));
        if (list.list->ListCriteria)
            invalid(QStringLiteral("The smart list %1 takes its recipients from its criteria.")
                        .arg(list.list->Name));
        if (in.FieldOrder.isEmpty())
            invalid(QStringLiteral("An import needs at least one column."));
        if (list.isRecipientList()) {
            for (qint32 id : in.FieldOrder) {
                if (!list.fieldIds.contains(id))
                    invalid(QStringLiteral("The list %1 has no field %2.").arg(list.list->Name).arg(id));
                if (in.FieldOrder.count(id) > 1)
                    invalid(QStringLiteral("Two columns go to the field %1.").arg(id));
            }
        } else if (in.FieldOrder.size() != 1) {
            invalid(QStringLiteral("A suppression list takes one column."));
        }
        SandboxImportRun &run = runOf(call);
        run = SandboxImportRun{};
        run.initialized = true;
        run.listId = in.ListID;
        run.fieldOrder = in.FieldOrder;
        run.unicode = in.Unicode;
    });

    d.add<Lists::InsertListDataRequest, Lists::InsertListDataResponse>([](SandboxCall &call, const auto &,
                                                                          auto &out) {
        SandboxImportRun &run = runOf(call);
        const int chunk = run.chunksImported + 1;
        call.state.importCalls.append(QStringLiteral("InsertListData %1").arg(chunk));
        if (!run.initialized)
            invalid(QStringLiteral("No list import has been started for this session."));
        misbehave(call, QStringLiteral("InsertListData"), chunk);
        SandboxList &list = call.state.listById(run.listId);
        QElapsedTimer timer;
        timer.start();
        const QList<QStringList> records = takeRecords(run, int(run.fieldOrder.size()), run.unicode, chunk);
        const qint64 decodeMs = timer.restart();
        out.result = newStatus();
        if (list.isRecipientList())
            importRecipients(call.state, list, run.fieldOrder, records, *out.result);
        else
            importEntries(call.state, list, records, *out.result);
        if (!records.isEmpty())
            list.list->Modified = QDateTime::currentDateTime();
        run.chunksImported = chunk;
        call.replyDelayMs = call.state.importControl.importDelayMs;
        finishStatus(*out.result, decodeMs, timer.elapsed(), call.replyDelayMs);
    });

    // Chunks uploaded and never imported are dropped with the import.
    d.add<Lists::FinalizeListImportRequest, Lists::FinalizeListImportResponse>(
        [](SandboxCall &call, const auto &, auto &) {
            call.state.importCalls.append(QStringLiteral("FinalizeListImport"));
            const QString token = call.session ? call.session->token : QString();
            if (!call.state.imports.value(token).initialized)
                invalid(QStringLiteral("No list import has been started for this session."));
            call.state.imports.remove(token);
        });

    d.add<Lists::InsertTableDataRequest, Lists::InsertTableDataResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxImportRun &run = runOf(call);
            const int chunk = run.chunksImported + 1;
            call.state.importCalls.append(QStringLiteral("InsertTableData %1").arg(chunk));
            misbehave(call, QStringLiteral("InsertTableData"), chunk);
            const auto it = call.state.lookupTables.find(in.LookupID);
            if (it == call.state.lookupTables.end())
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no lookup table %1.").arg(in.LookupID));
            if (in.FieldOrder.isEmpty())
                invalid(QStringLiteral("An import needs at least one column."));
            const QList<qsizetype> places = lookupPlaces(*it->table, in.FieldOrder);
            QElapsedTimer timer;
            timer.start();
            const QList<QStringList> records = takeRecords(run, int(in.FieldOrder.size()), in.Unicode, chunk);
            const qint64 decodeMs = timer.restart();
            out.result = newStatus();
            importLookupRows(*it, places, records, *out.result);
            run.chunksImported = chunk;
            call.replyDelayMs = call.state.importControl.importDelayMs;
            finishStatus(*out.result, decodeMs, timer.elapsed(), call.replyDelayMs);
        });
}

} // namespace qv::sandbox
