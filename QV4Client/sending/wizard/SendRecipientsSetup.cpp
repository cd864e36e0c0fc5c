/*
 * Turns the rows and the session's send choices into the bytes of a message setup, and puts such
 * bytes back. On a save, SaveMessageSetup has writeSetup collect the values, mappings, conditions,
 * content choice and attachments, then puts the bytes in a file and on the server. On a load,
 * readSetup picks the source and parses it, and applySetup restores the lists first, then calls
 * restoreRow for each row, then the content choice and attachments. The rows must already be
 * built, because stored values are looked up by the variable name of each row. HTML and text
 * content travels in side files next to the setup, not in its bytes.
 */
#include "sending/wizard/SendRecipients.h"

#include "sending/setup/ConditionalValueText.h"
#include "sending/setup/SetupFiles.h"
#include "sending/setup/StoredSetup.h"

#include "foundation/Translate.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <functional>
#include <optional>
#include <vector>

using namespace QVWebServices;

// Saving the rows as a message setup and reading one back into them.
namespace sendwizard {

namespace {

QString tr2(const char *key, const char *text)
{
    return TranslatePhrase("frmSendMsg2", key, QString::fromUtf8(text));
}

} // namespace

// ---- Message setup ----

QString SendRecipients::sideFileName(const SetupPlace &place, const QVSAMVariable &variable)
{
    // The variable's name goes only into the default side file's name. With a user file the name
    // depends on the extension alone, so rows of the same content type share one path. An empty
    // result means that no default name could be made, and callers then skip the file.
    const QString extension = isHtml(variable) ? QStringLiteral("html") : QStringLiteral("txt");
    if (!place.userFile.isEmpty())
        return sendsetup::userSideFileName(place.userFile, extension);
    return sendsetup::defaultSideFileName(place.configsFolder, place.creativeName, variable.Name, extension)
        .value_or(QString());
}

// Has effects beyond the returned bytes: it rebuilds the value histories and writes or removes
// side files. The section and key names used here are the ones applySetup and restoreRow look up,
// so a change must be made on both sides.
QByteArray SendRecipients::writeSetup(const SetupPlace &place)
{
    // Rebuilding puts the current value first in the history. The order matters because restoreRow
    // shows the first stored value as the row's text. Content and date rows keep their value
    // elsewhere and are passed over.
    for (int i = 0; i < int(Rows.size()); ++i) {
        if (Rows.at(i).kind() == RowKind::Content || Rows.at(i).kind() == RowKind::Date)
            continue;
        rebuildHistory(i);
    }

    sendsetup::SetupWriter w;
    const QString data = QStringLiteral("data");
    w.write(data, QStringLiteral("sendto"), SendToLists);
    w.write(data, QStringLiteral("proof"), ProofMode);
    const QList<TSelList> &lists = Session().SelectedLists;
    // Two entries go in for each list, an ID and a name. applySetup halves the section's entry
    // count to get the number of lists, so another key in this section would upset that count.
    for (qsizetype i = 0; i < lists.size(); ++i) {
        w.write(QStringLiteral("sellists"), QStringLiteral("id%1").arg(i), lists.at(i).ID);
        w.write(QStringLiteral("sellists"), QStringLiteral("name%1").arg(i), lists.at(i).Name);
    }
    w.write(data, QStringLiteral("lists"), listsText);

    // With a user file all HTML rows share one side file, and all text rows another: the last row with
    // content gives it, and with no content at all it goes.
    QHash<QString, QString> sideFiles;
    // Taken by reference, because the row's index is worked out below from its address within the
    // vector.
    for (TVarPnl &row : Rows) {
        const QVSAMVariable &variable = *row.Variable;
        if (variable.VariableType == QVVariableType::QVVT_FROMEMAIL)
            w.write(data, QStringLiteral("emailfrom"),
                    row.Variable->DefaultValue ? row.Variable->DefaultValue->Value : QString());
        // A date is stored under the variable's plain name, a combo's choice under the name plus
        // "0", and other values under the name plus their position. For a variable named Color
        // with two values, the keys are Color0 and Color1. A combo without a choice writes no
        // value at all.
        if (row.kind() == RowKind::Date) {
            w.write(variable.Name, variable.Name, row.date);
        } else if (row.kind() == RowKind::Combo) {
            // The chosen combo value, so that a rebuild of the rows keeps the choice.
            if (const QString chosen = comboValue(int(&row - Rows.data())); !chosen.isEmpty())
                w.write(variable.Name, variable.Name + QLatin1Char('0'), chosen);
        } else {
            for (qsizetype k = 0; k < row.ValueHistory.size(); ++k)
                w.write(variable.Name, variable.Name + QString::number(k), row.ValueHistory.at(k));
        }
        // Item 0 of the map combo is the prompt, so item n stands for field n - 1. The field's ID
        // is stored with 1000 added, which lets a load tell it from the item numbers of older
        // setups: item 3 is the field at position 2, and if its ID is 42, 1042 is written.
        if (row.Mapped && row.MapItemIndex > 0) {
            const int h = FindCompatHolder(variable.VariableType);
            if (h >= 0 && row.MapItemIndex - 1 < CompatHolders.at(h).HolderFields.size())
                w.write(QStringLiteral("mappings"), variable.Name,
                        CompatHolders.at(h).HolderFields.at(row.MapItemIndex - 1)->ID + 1000);
        } else if (!row.Mapped && row.carriedMapping > 0) {
            // Written without adding 1000, since the carried number is still in its stored form.
            w.write(QStringLiteral("mappings"), variable.Name, row.carriedMapping);
        }
        // Conditions are stored apart from the plain value, and only when there are some. A load
        // without this entry leaves the row's VarValue as it is.
        if (row.hasConditions())
            w.write(QStringLiteral("conds"), variable.Name, sendsetup::EncodeConditionalValue(*row.VarValue));
        if (row.kind() == RowKind::Content) {
            const QString path = sideFileName(place, variable);
            if (path.isEmpty())
                continue;
            const QString content = isHtml(variable) ? row.HtmlContent : row.TextContent;
            if (!place.userFile.isEmpty()) {
                // An empty text may claim the path only while no other row has. Contents "A", ""
                // and "B" leave "B" in the file, while rows that are all empty leave an empty
                // entry, which removes the file.
                if (!content.isEmpty() || !sideFiles.contains(path))
                    sideFiles.insert(path, content);
            } else {
                sideFiles.insert(path, content);
            }
        }
    }
    // Done after the loop, when the content for a shared path is settled. Writing row by row would
    // let a later empty row delete what an earlier one had stored.
    for (auto it = sideFiles.cbegin(); it != sideFiles.cend(); ++it)
        sendsetup::writeSideFile(it.key(), it.value());

    w.write(data, QStringLiteral("Content"), templatesText);
    w.write(QStringLiteral("selhtmltemp"), QStringLiteral("selhtmltemp"), Session().SelectedHTMLTemplate);
    w.write(QStringLiteral("seltexttemp"), QStringLiteral("seltexttemp"), Session().SelectedTextTemplate);
    // Without conditions nothing is stored here, because applySetup can rebuild the value from the
    // two template indexes written above.
    const auto &templateValue = Session().TemplateValue;
    if (templateValue && !templateValue->ConditionalValues.isEmpty())
        w.write(QStringLiteral("tempconds"), QStringLiteral("tempconds"),
                sendsetup::EncodeConditionalContent(*templateValue));
    w.write(data, QStringLiteral("attachments"), attachmentsText);
    const ArrayOfInt &attachments = Session().AttachmentIDs;
    for (qsizetype i = 0; i < attachments.size(); ++i)
        w.write(QStringLiteral("selattachs"), QStringLiteral("id%1").arg(i), attachments.at(i));
    return w.bytes();
}

// Writes to the user file, or else to the creative's default file. The server copy is stored under
// the creative's name in both cases, even when there is no target or it cannot be opened.
void SendRecipients::SaveMessageSetup(const SetupPlace &place)
{
    const QString target = !place.userFile.isEmpty()
                               ? place.userFile
                               : sendsetup::defaultSetupFileName(place.configsFolder, place.clientName,
                                                                 place.creativeName, QStringLiteral("QVDAT2"))
                                     .value_or(QString());
    const QByteArray bytes = writeSetup(place);
    if (!target.isEmpty()) {
        QFile::remove(target);
        QFile file(target);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    if (bytes.size() > 1)
        m_server->storeSetup(place.creativeName, bytes);
}

// Tries the sources in order and returns the first that applies. A server copy that is present but
// unreadable ends the search with an empty setup, whereas a missing or empty one lets the search
// go on to the files.
std::unique_ptr<sendsetup::StoredSetup> SendRecipients::readSetup(const SetupPlace &place,
                                                                  bool loadingFromFile, bool resetting)
{
    using sendsetup::StoredSetup;
    const auto defaultFile = [&place](const char *extension) {
        return sendsetup::defaultSetupFileName(place.configsFolder, place.clientName, place.creativeName,
                                               QString::fromLatin1(extension))
            .value_or(QString());
    };
    // Keeps "could not be read" apart from "read but empty": only the first gives no value and
    // sends the caller on to its next source.
    const auto readFile = [](const QString &path) -> std::optional<QByteArray> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    // The older form: the given file, or the older default file.
    const auto oldForm = [&]() -> std::unique_ptr<StoredSetup> {
        const QString path = place.userFile.isEmpty() ? defaultFile("QVDAT") : place.userFile;
        if (const auto bytes = readFile(path))
            return StoredSetup::fromOldFile(*bytes);
        return StoredSetup::empty();
    };

    if (resetting) {
        // The server copy is discarded; the default files are already gone.
        return oldForm();
    }
    if (!loadingFromFile) {
        std::optional<QByteArray> copy;
        try {
            copy = m_server->storedSetup(place.creativeName);
        } catch (...) {
            // No copy on the server.
        }
        if (copy && !copy->isEmpty()) {
            // The older server copy is text in sections, recognised by the opening bracket of its
            // first section. Anything else is parsed as XML.
            if (copy->startsWith('['))
                return StoredSetup::fromOldServerCopy(*copy);
            try {
                return StoredSetup::fromXml(*copy);
            } catch (const std::exception &) {
                return StoredSetup::empty();
            }
        }
    }
    // A user file may hold either form under the same name, so it is tried as XML first. When that
    // fails, oldForm reads the same file again as the older form; without a user file it turns to
    // the older default file instead.
    const QString path = place.userFile.isEmpty() ? defaultFile("QVDAT2") : place.userFile;
    if (const auto bytes = readFile(path)) {
        try {
            return StoredSetup::fromXml(*bytes);
        } catch (const std::exception &) {
            return oldForm();
        }
    }
    if (QFileInfo::exists(defaultFile("QVDAT")))
        return oldForm();
    return StoredSetup::empty();
}

// The order of the steps matters: the selected lists decide which fields can be mapped, and both
// must be in place before the rows are restored. Rows and session are changed in place, and
// SendToLists is used as it already stands.
void SendRecipients::applySetup(const sendsetup::StoredSetup &setup, const SetupPlace &place)
{
    using sendsetup::StoredSetup;
    QVSession &s = Session();
    const bool old = setup.form() == StoredSetup::Form::OldIni;
    ReplyRow = -1;
    DefaultReplyID = 0;

    // Lists: the ones the server still has, in its order.
    s.SelectedLists.clear();
    ArrayOfInt ids;
    // Each list has an ID entry and a name entry, so six entries mean three lists. Only the IDs
    // are read; the names come from the server.
    const int listCount = setup.entryCount(QStringLiteral("sellists")) / 2;
    for (int i = 0; i < listCount; ++i)
        ids.append(setup.readInt(QStringLiteral("sellists"), QStringLiteral("id%1").arg(i), 0));
    // The lists and the attachments do not depend on each other: both are asked at once.
    ArrayOfQVSAMList returnedLists;
    ArrayOfQVSAMAttachment available;
    // Each job writes to its own local result, so the two need no lock. The references stay valid
    // because runJobs returns only after all jobs have ended.
    std::vector<std::function<void()>> jobs;
    if (!ids.isEmpty())
        jobs.emplace_back([this, &ids, &returnedLists] { returnedLists = m_server->selectedLists(ids); });
    if (!old)
        jobs.emplace_back([this, &available] { available = m_server->attachments(); });
    // Has to run on this thread before the jobs start, since it makes what overlapping calls
    // share.
    m_server->prepare();
    runJobs(jobs, m_server->concurrent());
    if (!ids.isEmpty()) {
        s.SendWizardLists = returnedLists;
        for (const auto &list : s.SendWizardLists) {
            if (list)
                s.SelectedLists.append({list->ID, list->Name});
        }
    } else {
        s.SendWizardLists.clear();
    }
    QStringList names;
    for (const TSelList &list : std::as_const(s.SelectedLists))
        names.append(list.Name);
    listsText = names.join(QStringLiteral(", "));

    // restoreRow looks up stored field IDs in the compatible fields, so they are fetched before
    // the loop. An older setup skips the fetch and uses whatever fields are already held.
    if (!old)
        LoadMappableFields(s.SelectedLists);
    for (int i = 0; i < int(Rows.size()); ++i)
        restoreRow(i, setup, place);
    // Without any address on the server, one can only be typed.
    if (ReplyRow >= 0 && InboundAddresses.isEmpty())
        Rows.at(ReplyRow).inboundList = false;

    // Content choice.
    s.SelectedHTMLTemplate = setup.readInt(QStringLiteral("selhtmltemp"), QStringLiteral("selhtmltemp"), -1);
    s.SelectedTextTemplate = setup.readInt(QStringLiteral("seltexttemp"), QStringLiteral("seltexttemp"), -1);
    if (setup.exists(QStringLiteral("tempconds"), QStringLiteral("tempconds")))
        s.TemplateValue = sendsetup::DecodeConditionalContent(
            setup.readString(QStringLiteral("tempconds"), QStringLiteral("tempconds")));
    // The stored template choice is a position in the session's template list, not an ID. The list
    // may have become shorter since the save, so range and null are checked before each use.
    const auto validIndex = [](const ArrayOfQVSAMTemplate &items, qint32 index) {
        return index >= 0 && index < items.size() && items.at(index);
    };
    // A value decoded above, or one already in the session, is kept. Otherwise a new one is filled
    // from the stored positions, and a position that no longer fits becomes -1. From here on the
    // value is not null, which the check for conditions below relies on.
    if (!s.TemplateValue) {
        s.TemplateValue = std::make_shared<QVTemplateValue>();
        if (validIndex(s.HTMLTemplates, s.SelectedHTMLTemplate))
            s.TemplateValue->HtmlTemplate = s.HTMLTemplates.at(s.SelectedHTMLTemplate)->ID;
        else
            s.SelectedHTMLTemplate = -1;
        if (validIndex(s.TextTemplates, s.SelectedTextTemplate))
            s.TemplateValue->TextTemplate = s.TextTemplates.at(s.SelectedTextTemplate)->ID;
        else
            s.SelectedTextTemplate = -1;
    }
    QStringList contentNames;
    if (validIndex(s.HTMLTemplates, s.SelectedHTMLTemplate))
        contentNames.append(s.HTMLTemplates.at(s.SelectedHTMLTemplate)->Name);
    if (validIndex(s.TextTemplates, s.SelectedTextTemplate))
        contentNames.append(s.TextTemplates.at(s.SelectedTextTemplate)->Name);
    // Proof mode is read back, or every rebuild of the page would drop it.
    ProofMode = setup.readBool(QStringLiteral("data"), QStringLiteral("proof"), false);
    // Chosen names come before the proof mode text, and that before the "no content" text.
    // Conditions replace any of them, because the templates then depend on the recipient.
    if (!contentNames.isEmpty())
        templatesText = contentNames.join(QStringLiteral(", "));
    else if (ProofMode)
        templatesText = TranslateText(QStringLiteral("Proof Mode (Send all Content)"));
    else
        templatesText = TranslateText(QStringLiteral("No Content Selected")) + QLatin1Char('.');
    if (!s.TemplateValue->ConditionalValues.isEmpty())
        templatesText = tr2("frmstring7", "Advanced Content Criteria.");

    // Attachments.
    s.AttachmentIDs.clear();
    const int attachmentCount = setup.entryCount(QStringLiteral("selattachs"));
    // An older setup's IDs and names are taken as stored, and an empty name text leaves the box
    // unchanged. For the current form only attachments the server still offers are kept: stored
    // IDs 5 and 8 with only 8 available give 8 and its current file name.
    if (old) {
        const QString names = setup.readString(QStringLiteral("data"), QStringLiteral("attachments"));
        if (!names.isEmpty())
            attachmentsText = names;
        for (int i = 0; i < attachmentCount; ++i)
            s.AttachmentIDs.append(
                setup.readInt(QStringLiteral("selattachs"), QStringLiteral("id%1").arg(i), 0));
    } else {
        attachmentsText.clear();
        QStringList files;
        for (int i = 0; i < attachmentCount; ++i) {
            const qint32 id = setup.readInt(QStringLiteral("selattachs"), QStringLiteral("id%1").arg(i), 0);
            for (const auto &attachment : available) {
                if (attachment && attachment->ID == id) {
                    s.AttachmentIDs.append(id);
                    files.append(attachment->FileName);
                    break;
                }
            }
        }
        attachmentsText = files.join(QStringLiteral(", "));
    }
}

// Restores content or value first, then the mapping, then the conditions. Needs the session's
// selected lists and the compatible fields to be set already.
void SendRecipients::restoreRow(int index, const sendsetup::StoredSetup &setup, const SetupPlace &place)
{
    using sendsetup::StoredSetup;
    TVarPnl &row = Rows.at(index);
    const QVSAMVariable &variable = *row.Variable;
    const bool old = setup.form() == StoredSetup::Form::OldIni;

    if (row.kind() == RowKind::Content) {
        const QString path = sideFileName(place, variable);
        const QString content = path.isEmpty() ? QString() : sendsetup::readSideFile(path);
        // An empty or missing side file leaves the content the row already has.
        if (!content.isEmpty())
            setContent(index, content);
    }
    if (row.kind() == RowKind::Date) {
        // Without a stored date the row starts at the current date and time.
        row.date = setup.readDate(variable.Name, variable.Name, QDateTime::currentDateTime());
    } else if (isReplyTo(variable)) {
        row.inboundList = true;
        DefaultReplyID = FillInboundAddresses(index);
        ReplyRow = index;
    } else if (!row.Mapped && row.kind() != RowKind::Content) {
        // The first stored value is the one that was current when the setup was saved. Empty and
        // repeated values are dropped, and new ones go after those already in the history.
        const QStringList values = setup.sectionValues(variable.Name);
        for (const QString &value : values) {
            if (!value.isEmpty() && !row.ValueHistory.contains(value))
                row.ValueHistory.append(value);
        }
        if (!row.ValueHistory.isEmpty()) {
            row.valueItems = row.ValueHistory;
            row.valueText = row.valueItems.first();
        }
        // The choice is found again by its Value, not its position, so it survives a changed order
        // of the combo's items. If no item matches, the index stays as it was.
        if (row.kind() == RowKind::Combo && !values.isEmpty()) {
            for (qsizetype i = 0; i < row.ComboValues.size(); ++i) {
                if (row.ComboValues.at(i) && row.ComboValues.at(i)->Value == values.first())
                    row.comboIndex = int(i);
            }
        }
    }

    // The stored mapping: a field ID + 1000, or (older setups) an item of the map combo. One the lists
    // no longer offer leaves the row unmapped.
    row.MapItemIndex = -1;
    row.carriedMapping = 0;
    // Remembers that a mapping was stored even if its field is no longer offered. This keeps
    // ForceMap from mapping the row again on its own.
    bool stored = false;
    if (setup.exists(QStringLiteral("mappings"), variable.Name)) {
        const qint32 v = setup.readInt(QStringLiteral("mappings"), variable.Name, 0);
        stored = v > 0;
        row.carriedMapping = v > 0 ? v : 0;
        const int h = FindCompatHolder(variable.VariableType);
        const qsizetype offered = h >= 0 ? CompatHolders.at(h).HolderFields.size() : 0;
        // With 1042 stored, the field with ID 42 is searched for; found at position 2, it gives
        // item 3, as the prompt is item 0. A number from 1 up to the count of offered fields is
        // already an item number and is used directly.
        if (v > 1000 && !old) {
            for (qsizetype f = 0; f < offered; ++f) {
                if (CompatHolders.at(h).HolderFields.at(f)->ID == v - 1000) {
                    row.MapItemIndex = int(f) + 1;
                    break;
                }
            }
        } else if (v > 0 && v <= offered) {
            row.MapItemIndex = v;
        }
    }
    const QList<TSelList> &lists = Session().SelectedLists;
    const bool canMap = SendToLists && !lists.isEmpty();
    // A default field starts the row mapped only when the lists have that field; otherwise the row
    // would stand mapped to nothing after every rebuild, and Next would refuse it each time.
    bool defaultFieldOffered = false;
    if (variable.DefaultField != 0) {
        const int h = FindCompatHolder(variable.VariableType);
        if (h >= 0) {
            for (const auto &field : CompatHolders.at(h).HolderFields)
                defaultFieldOffered = defaultFieldOffered || (field && field->ID == variable.DefaultField);
        }
    }
    // Cleared first so that ToggleMapping starts from an unmapped row, whatever state the row was
    // in before the load.
    row.Mapped = false;
    // Mapping needs list mode and at least one list. Then a stored field that was found, or an
    // offered default field, is enough; ForceMap counts only when no mapping was stored and no
    // user file is in use.
    if (canMap && (row.MapItemIndex != -1 || defaultFieldOffered ||
                   (!stored && variable.ForceMap && place.userFile.isEmpty()))) {
        ToggleMapping(index, lists);
        row.MapFieldIndex = row.mapSelection - 1;
        // The prompt takes selection 0, which gives index -1 and leaves MappedFieldID unchanged.
        // Selection 3 gives index 2, the third offered field.
        if (row.MapFieldIndex >= 0 && row.MapFieldIndex < row.MapFields.size())
            row.MappedFieldID = row.MapFields.at(row.MapFieldIndex);
    }
    // The stored number is carried on only while the page cannot map at all. Once it can, the
    // row's own state decides, and a kept number would bring back a mapping the user has since
    // removed.
    if (row.Mapped || canMap)
        row.carriedMapping = 0;

    if (setup.exists(QStringLiteral("conds"), variable.Name))
        row.VarValue =
            sendsetup::DecodeConditionalValue(setup.readString(QStringLiteral("conds"), variable.Name));
    // The variable's default is shown only when neither a stored value nor an earlier text exists,
    // so it cannot cover what the user entered.
    if (row.ValueHistory.isEmpty() && row.kind() == RowKind::Plain && !isReplyTo(variable) &&
        variable.DefaultValue && !variable.DefaultValue->Value.isEmpty() && row.valueText.isEmpty())
        row.valueText = variable.DefaultValue->Value;
}

} // namespace sendwizard
