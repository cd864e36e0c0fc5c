// The creative builder service: the per-user data store the console keeps its preferences in, and the
// variables, actions, content items and lookup tables of the creatives.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include "platform/Windows1252.h"

#include <QDateTime>

#include <algorithm>

namespace qv::sandbox {

using namespace QVWebServices;
using Builder = QVCreativeBuilderSoap;

namespace {

// The editor follows from the variable's type alone, as neither the create nor the update path
// takes it from the request. Types without an editor of their own, such as numbers and email
// addresses, are edited as a plain string.
QVEditorType editorTypeOf(QVVariableType type)
{
    switch (type) {
    case QVVariableType::QVVT_TEXT:
        return QVEditorType::QVET_TEXT;
    case QVVariableType::QVVT_HTML:
        return QVEditorType::QVET_HTML;
    case QVVariableType::QVVT_DATE:
        return QVEditorType::QVET_DATE;
    default:
        return QVEditorType::QVET_STRING;
    }
}

// Only the sign of the ID is checked: 0 and below are refused, and any positive ID passes.
// Handlers that then use operator[] on a per-creative map make that creative's empty list on first
// use.
void requireCreative(qint32 creativeId)
{
    if (creativeId <= 0)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no creative %1.").arg(creativeId));
}

// Returns the trimmed text, so callers store and compare names without surrounding blanks: " City
// " becomes "City", and a name of blanks alone is refused as missing. The second argument only
// fills in the fault's message.
QString requiredText(const QString &text, const QString &what)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("The %1 is missing.").arg(what));
    return trimmed;
}

// A copy of the action as the contract shows it: URLS holds the addresses mapped automatically.
std::shared_ptr<QVEvent> eventInfo(const SandboxState &state, const QVEvent &event)
{
    // The list is rebuilt on a copy because the stored action is shared: each creative that
    // imported it holds the same object. The addresses themselves live in state.eventUrls, keyed
    // by action ID.
    auto copy = std::make_shared<QVEvent>(event);
    copy->URLS.clear();
    for (const auto &url : state.eventUrls.value(event.ID)) {
        if (url->AutoMap)
            copy->URLS.append(url->URL);
    }
    return copy;
}

// Searches the actions of every creative and returns the stored object, not a copy, so changes
// through it reach the state. An unknown ID ends in a fault, so callers need no null check. An
// imported action sits under several creatives; creativeId then receives the first one met.
std::shared_ptr<QVEvent> findEvent(SandboxState &state, qint32 eventId, qint32 *creativeId = nullptr)
{
    for (auto it = state.creativeEvents.begin(); it != state.creativeEvents.end(); ++it) {
        for (const auto &event : std::as_const(it.value())) {
            if (event->ID == eventId) {
                if (creativeId)
                    *creativeId = it.key();
                return event;
            }
        }
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("There is no action %1.").arg(eventId));
}

// The variable's fields from a create or update request.
template <class In> void fillVariable(QVVariable &variable, const In &in)
{
    // Shared by the create and update handlers, whose requests carry the same field names. ID and
    // Created are left alone for the caller to handle. A missing name raises a fault after
    // RowOrder has already been written, so pass a new variable or a copy, never one that is in
    // the state.
    variable.RowOrder = in.RowOrder;
    variable.Name = requiredText(in.VariableName, QStringLiteral("variable name"));
    variable.ParseName = requiredText(in.ParseName, QStringLiteral("parse name"));
    variable.VariableType = in.VariableType;
    variable.EditorType = editorTypeOf(in.VariableType);
    // A request without a default value gets an empty value object, so a variable filled here has
    // a non-null DefaultValue.
    variable.DefaultValue = in.DefaultValue ? in.DefaultValue : std::make_shared<QVVariableValue>();
    variable.LookupID = in.LookupID;
    variable.LookupResult = in.LookupResult;
    variable.LookupCombo = in.LookupCombo;
    variable.ForceMap = in.ForceMap;
    variable.DefaultField = in.DefaultField;
    variable.Required = in.Required;
    variable.Hidden = in.Hidden;
    variable.Readonly = in.Readonly;
    variable.Shared = in.Shared;
    variable.Modified = QDateTime::currentDateTime();
}

// Names are compared with names and parse names with parse names, ignoring case: "City" clashes
// with another variable named "CITY", but not with one that is merely parsed as "city". The
// variable with the ID self is skipped so that an update may keep its own names; a new variable
// passes 0.
void refuseClash(const ArrayOfQVVariable &variables, const QString &name, const QString &parseName,
                 qint32 self)
{
    for (const auto &other : variables) {
        if (other->ID != self && (other->Name.compare(name, Qt::CaseInsensitive) == 0 ||
                                  other->ParseName.compare(parseName, Qt::CaseInsensitive) == 0))
            raiseFault(
                QVExceptionType::QVET_ALREADYEXISTS,
                QStringLiteral("A variable named %1 or parsed as %2 exists already.").arg(name, parseName));
    }
}

// Only the actions users named clash: the server's own (system and auto-named ones) leave their names
// free, so that an auto-named action can be made into one of the user's own.
void refuseEventClash(const ArrayOfQVEvent &events, const QString &name, qint32 self)
{
    // The ID self is left out, so an action can be saved again under its own name or with only the
    // case changed. The create handler passes 0 because its action has no ID yet.
    for (const auto &other : events) {
        if (other->ID != self && other->UserDefined && other->Name.compare(name, Qt::CaseInsensitive) == 0)
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("An action named %1 exists already.").arg(name));
    }
}

// The text of a content item as it travels: the UTF-16LE code units of the content; for "utf-8" those
// are the UTF-8 bytes, each read as a Windows-1252 character.
QString contentText(const QByteArray &bytes, const QString &encoding)
{
    // Two bytes make one code unit, so an odd last byte is dropped.
    const QString wide =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    // For example, "é" is C3 A9 in UTF-8 and travels as the two characters "Ã" and "©", in bytes
    // C3 00 A9 00. Turning those characters back into Windows-1252 gives C3 A9, which then decodes
    // to "é". With any other encoding name, an empty one included, the code units are already the
    // text.
    if (encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(Windows1252::fromUnicode(wide));
    return wide;
}

// The first variable opened and not closed before the next one opens or the text ends.
std::shared_ptr<SyntaxError> syntaxErrorOf(const QString &text, const QString &open, const QString &close)
{
    // Empty delimiters are refused before the scan, because an empty string is found at every
    // position and the search could not tell a variable from plain text.
    if (open.isEmpty() || close.isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("The variable delimiters are missing."));
    qsizetype at = 0;
    while ((at = text.indexOf(open, at)) >= 0) {
        const qsizetype end = text.indexOf(close, at + open.size());
        const qsizetype nextOpen = text.indexOf(open, at + open.size());
        // With "{" and "}", the text "a", a newline and "{b {c}" has its first opening at 2, the
        // next at 5 and the first closing at 7. As 5 comes before 7, the error is reported for
        // offset 2. The comparison is strict so that equal delimiters work: in "%%a%%" the closing
        // and the next opening are both at 3, which counts as closed.
        if (end < 0 || (nextOpen >= 0 && nextOpen < end)) {
            auto error = std::make_shared<SyntaxError>();
            error->Offset = int(at);
            error->LineNumber = int(text.left(at).count(QLatin1Char('\n')));
            error->Message = QStringLiteral("Variable not closed at line %1.").arg(error->LineNumber + 1);
            return error;
        }
        // The search goes on behind the closing delimiter; with equal delimiters, starting at it
        // would take the closing one for a new opening.
        at = end + close.size();
    }
    return nullptr;
}

// What the server appends to a new HTML content item unless told not to.
const QString unsubscribeText = QStringLiteral("<p>To stop receiving these messages, {unsubscribe}.</p>");

// Compares with the content items of one creative only, ignoring case. An update passes the item's
// own ID so that it can keep its name, and a new item passes 0.
void refuseTemplateClash(const ArrayOfQVTemplate &items, const QString &name, qint32 self)
{
    for (const auto &other : items) {
        if (other->ID != self && other->Name.compare(name, Qt::CaseInsensitive) == 0)
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("A content item named %1 exists already.").arg(name));
    }
}

// Accepts a bare file name only: empty names, "." and "..", both kinds of path separator and
// control characters below 32 are turned down. "logo 1.png" passes, "images/logo.png" does not.
bool isOneFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32)
            return false;
    }
    return true;
}

} // namespace

// Tells whether a list field can supply a variable's value. The typed variables are strict, so an
// email variable takes email fields only, while a numeric one takes decimal fields as well. The
// rest, text and HTML among them, accept a field of any type except a preference, so a date field
// can fill a text variable.
bool fieldFitsVariable(QVFieldType field, QVVariableType variable)
{
    switch (variable) {
    case QVVariableType::QVVT_FROMEMAIL:
    case QVVariableType::QVVT_TOEMAIL:
    case QVVariableType::QVVT_REPLYTO:
    case QVVariableType::QVVT_EMAIL:
        return field == QVFieldType::QVFT_EMAIL;
    case QVVariableType::QVVT_DATE:
        return field == QVFieldType::QVFT_DATE;
    case QVVariableType::QVVT_NUMERIC:
        return field == QVFieldType::QVFT_NUMERIC || field == QVFieldType::QVFT_DECIMAL;
    default:
        return field != QVFieldType::QVFT_PREFERENCE;
    }
}

void addCreativeBuilderHandlers(SandboxDispatcher &d)
{
    // Nothing stored under the name reads as no bytes, as the console expects of a first run.
    d.add<Builder::GetUserDataRequest, Builder::GetUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The data belongs to the calling user and is keyed by category and name together, so
            // the same name in two categories is two entries.
            out.result = call.currentUser().userData.value({in.Category, in.Name});
        });

    d.add<Builder::SetUserDataRequest, Builder::SetUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            // An entry already stored under the same category and name is replaced.
            call.currentUser().userData.insert({in.Category, in.Name}, in.Stuff);
        });

    d.add<Builder::GetUserDataCategoryRequest, Builder::GetUserDataCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const auto &data = call.currentUser().userData;
            // The category is only the first half of the key, so all of the user's entries are
            // walked. The answer holds the names; the bytes are fetched one by one with
            // GetUserData.
            for (auto it = data.cbegin(); it != data.cend(); ++it) {
                if (it.key().first == in.Category)
                    out.result.append(it.key().second);
            }
        });

    d.add<Builder::DeleteUserDataRequest, Builder::DeleteUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            call.currentUser().userData.remove({in.Category, in.Name});
        });
    // Variables of a creative; the shared ones of other creatives.
    d.add<Builder::GetCreativeVariablesRequest, Builder::GetCreativeVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Reading with value() gives an empty list for an unknown creative without adding it
            // to the map. The variables are copied so that the response does not hold the objects
            // in the state.
            for (const auto &variable : call.state.creativeVariables.value(in.CreativeID))
                out.result.append(std::make_shared<QVVariable>(*variable));
        });

    d.add<Builder::GetSharedVariablesRequest, Builder::GetSharedVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (auto it = call.state.creativeVariables.cbegin(); it != call.state.creativeVariables.cend();
                 ++it) {
                if (it.key() == in.CreativeID)
                    continue;
                for (const auto &variable : it.value()) {
                    if (variable->Shared)
                        out.result.append(std::make_shared<QVVariable>(*variable));
                }
            }
        });

    d.add<Builder::CreateVariableRequest, Builder::CreateVariableResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireCreative(in.CreativeID);
            auto variable = std::make_shared<QVVariable>();
            // The names are checked here and for clashes below before an ID is taken, so a refused
            // request uses up no ID and adds no variable.
            fillVariable(*variable, in);
            ArrayOfQVVariable &variables = call.state.creativeVariables[in.CreativeID];
            refuseClash(variables, variable->Name, variable->ParseName, 0);
            variable->ID = call.state.nextVariableId++;
            variable->Created = variable->Modified;
            variables.append(variable);
            out.result = variable->ID;
        });

    d.add<Builder::UpdateVariableRequest, Builder::UpdateVariableResponse>([](SandboxCall &call,
                                                                              const auto &in, auto &) {
        requireCreative(in.CreativeID);
        ArrayOfQVVariable &variables = call.state.creativeVariables[in.CreativeID];
        for (const auto &variable : std::as_const(variables)) {
            if (variable->ID != in.VariableID)
                continue;
            // The request is applied to a copy and written back once every check has passed, so a
            // refused update leaves the variable as it was. The write goes into the existing
            // object, which means that each creative that imported the variable sees the change.
            // ID and Created come over with the copy.
            QVVariable changed = *variable;
            fillVariable(changed, in);
            refuseClash(variables, changed.Name, changed.ParseName, changed.ID);
            *variable = changed;
            return;
        }
        raiseFault(
            QVExceptionType::QVET_RESOURCENOTFOUND,
            QStringLiteral("There is no variable %1 in creative %2.").arg(in.VariableID).arg(in.CreativeID));
    });

    // A shared variable of another creative joins this creative as the same variable; one the
    // creative has already is left as it is.
    d.add<Builder::ImportSharedVariablesRequest, Builder::ImportSharedVariablesResponse>([](SandboxCall &call,
                                                                                            const auto &in,
                                                                                            auto &) {
        requireCreative(in.CreativeID);
        // The IDs are handled one at a time in the order given, and an unknown one raises a fault
        // at its turn.
        for (qint32 id : in.SharedVariables) {
            std::shared_ptr<QVVariable> found;
            for (auto it = call.state.creativeVariables.cbegin(); it != call.state.creativeVariables.cend();
                 ++it) {
                for (const auto &variable : it.value()) {
                    // A variable that the creative itself holds counts even when it is not shared,
                    // so that asking for it again ends in the skip below and not in a fault.
                    if (variable->ID == id && (variable->Shared || it.key() == in.CreativeID))
                        found = variable;
                }
            }
            if (!found)
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no shared variable %1.").arg(id));
            // Fetched only after the search, because operator[] may insert a new list, which must
            // not happen while the loops above are walking the map.
            ArrayOfQVVariable &variables = call.state.creativeVariables[in.CreativeID];
            if (std::any_of(variables.cbegin(), variables.cend(), [&](const auto &v) { return v->ID == id; }))
                continue;
            refuseClash(variables, found->Name, found->ParseName, id);
            // The pointer is appended, not a copy: both creatives then hold one object with one
            // ID, and an update made through either shows in both.
            variables.append(found);
        }
    });

    // The variable editor's default list fields: the account's fields that can hold a value of the
    // variable's type, each with the recipient lists that have it.
    d.add<QVSendMessageSoap::GetAllCompatibleFieldsRequest,
          QVSendMessageSoap::GetAllCompatibleFieldsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // A field that fits but is in no recipient list is still returned, with CommonLists
            // empty; the lists only inform and do not filter. Lists of other kinds are passed
            // over.
            for (const auto &field : std::as_const(call.state.fields)) {
                if (!fieldFitsVariable(field->FieldType, in.VariableType))
                    continue;
                auto compatible = std::make_shared<QVCompatibleField>();
                compatible->ID = field->ID;
                compatible->Name = field->Name;
                for (const SandboxList &list : std::as_const(call.state.lists)) {
                    if (list.isRecipientList() && list.fieldIds.contains(field->ID))
                        compatible->CommonLists.append(list.list->ID);
                }
                out.result.append(compatible);
            }
        });

    // Actions of a creative with the addresses mapped to them automatically; the shared ones of
    // other creatives.
    d.add<Builder::GetCreativeEventsRequest, Builder::GetCreativeEventsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // An unknown creative gives an empty answer, not a fault. The copies come from
            // eventInfo, which fills in the addresses from their separate store.
            for (const auto &event : call.state.creativeEvents.value(in.CreativeID))
                out.result.append(eventInfo(call.state, *event));
        });

    d.add<Builder::GetSharedEventsRequest, Builder::GetSharedEventsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (auto it = call.state.creativeEvents.cbegin(); it != call.state.creativeEvents.cend(); ++it) {
                if (it.key() == in.CreativeID)
                    continue;
                for (const auto &event : it.value()) {
                    // The asking creative's own actions are skipped above, shared or not, as
                    // GetCreativeEvents returns those.
                    if (event->Shared)
                        out.result.append(eventInfo(call.state, *event));
                }
            }
        });

    d.add<Builder::CreateEventRequest, Builder::CreateEventResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireCreative(in.CreativeID);
            const QString name = requiredText(in.EventName, QStringLiteral("action name"));
            ArrayOfQVEvent &events = call.state.creativeEvents[in.CreativeID];
            // Checked before the ID is taken, so a refused name costs no action ID.
            refuseEventClash(events, name, 0);
            auto event = std::make_shared<QVEvent>();
            event->ID = call.state.nextEventId++;
            event->Name = name;
            // This flag makes the name count in refuseEventClash; without it a second action of
            // the same name would be accepted.
            event->UserDefined = true;
            event->Shared = in.Shared;
            event->Notify = in.Notify;
            event->Created = event->Modified = QDateTime::currentDateTime();
            events.append(event);
            out.result = event->ID;
        });

    d.add<Builder::UpdateEventRequest, Builder::UpdateEventResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireCreative(in.CreativeID);
            const QString name = requiredText(in.EventName, QStringLiteral("action name"));
            ArrayOfQVEvent &events = call.state.creativeEvents[in.CreativeID];
            for (const auto &event : std::as_const(events)) {
                if (event->ID != in.EventID)
                    continue;
                // The name has been checked for content above and is checked for clashes here,
                // both ahead of the first write, so the stored action can be edited in place
                // without a copy. Creatives that imported the action hold the same object and see
                // the new values.
                refuseEventClash(events, name, event->ID);
                event->Name = name;
                event->Shared = in.Shared;
                event->Notify = in.Notify;
                event->Modified = QDateTime::currentDateTime();
                return;
            }
            raiseFault(
                QVExceptionType::QVET_RESOURCENOTFOUND,
                QStringLiteral("There is no action %1 in creative %2.").arg(in.EventID).arg(in.CreativeID));
        });

    // A shared action of another creative joins this creative as the same action (its links keep
    // counting under one identifier); one the creative has already is left as it is.
    d.add<Builder::ImportSharedEventsRequest, Builder::ImportSharedEventsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireCreative(in.CreativeID);
            for (qint32 id : in.SharedEvents) {
                qint32 owner = 0;
                // The returned pointer keeps the action alive on its own, so the operator[] below
                // may change the map without harm to it. An ID that no creative holds is refused
                // inside findEvent.
                const auto event = findEvent(call.state, id, &owner);
                ArrayOfQVEvent &events = call.state.creativeEvents[in.CreativeID];
                // This comes before the check of the Shared flag, so an action the creative
                // already holds is passed over even when it is not shared.
                if (std::any_of(events.cbegin(), events.cend(), [&](const auto &e) { return e->ID == id; }))
                    continue;
                if (!event->Shared)
                    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                               QStringLiteral("There is no shared action %1.").arg(id));
                refuseEventClash(events, event->Name, id);
                // The same object is added, so its ID stays the key to a single address list in
                // state.eventUrls for all creatives that hold it.
                events.append(event);
            }
        });

    d.add<Builder::GetEventURLsRequest, Builder::GetEventURLsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Called only for its fault: an unknown action is refused, whereas a known one without
            // addresses gives an empty list. Unlike the URLS of eventInfo, the answer also has the
            // addresses whose AutoMap flag is off.
            findEvent(call.state, in.EventID);
            for (const auto &url : call.state.eventUrls.value(in.EventID))
                out.result.append(std::make_shared<QVURL>(*url));
        });

    // Clearing the flag keeps the address among the action's addresses; setting it on an address the
    // action does not know adds it.
    d.add<Builder::SetEventAutoMapRequest, Builder::SetEventAutoMapResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            findEvent(call.state, in.EventID);
            ArrayOfQVURL &urls = call.state.eventUrls[in.EventID];
            for (const auto &url : std::as_const(urls)) {
                // Addresses are compared exactly, so a difference in case or a trailing slash
                // makes another address.
                if (url->URL == in.URL) {
                    url->AutoMap = in.AutoMap;
                    return;
                }
            }
            // Only setting the flag may add an address; clearing it on one the action does not
            // have is refused.
            if (!in.AutoMap)
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("The action %1 has no address %2.").arg(in.EventID).arg(in.URL));
            auto url = std::make_shared<QVURL>();
            url->URL = in.URL;
            url->AutoMap = true;
            urls.append(url);
        });

    d.add<Builder::GetAvailableEncodingsRequest, Builder::GetAvailableEncodingsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &encoding : call.state.encodings)
                out.result.append(std::make_shared<QVEncodingInfo>(*encoding));
        });

    d.add<Builder::GetCreativeTemplatesRequest, Builder::GetCreativeTemplatesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The decoded content is not part of these items: it is kept in state.templateContents
            // by item ID and read with GetTemplateContent.
            for (const auto &item : call.state.creativeTemplates.value(in.CreativeID))
                out.result.append(std::make_shared<QVTemplate>(*item));
        });

    // A creative sees its own lookup tables and the shared ones.
    d.add<Builder::GetCreativeLookupTablesRequest, Builder::GetCreativeLookupTablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Lookup tables are held in one list for all creatives, each with the ID of its owner,
            // so the whole list is filtered. A table that is both owned and shared is added once.
            for (const SandboxLookupTable &table : std::as_const(call.state.lookupTables)) {
                if (table.creativeId == in.CreativeID || table.table->Shared)
                    out.result.append(std::make_shared<QVLookupTable>(*table.table));
            }
        });

    d.add<Builder::CheckTemplateSyntaxBRequest, Builder::CheckTemplateSyntaxBResponse>(
        [](SandboxCall &, const auto &in, auto &out) {
            requireCreative(in.CreativeID);
            // The request's content is read as plain UTF-16 here, with no encoding passed, so the
            // offset counts the characters as they travel. A result of null means that each
            // variable is closed.
            out.result = syntaxErrorOf(contentText(in.Content, {}), in.VarOpen, in.VarClose);
        });

    // A new content item gets its view action, named as the server names them.
    d.add<Builder::CreateTemplateBRequest, Builder::CreateTemplateBResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireCreative(in.CreativeID);
            const QString name = requiredText(in.TemplateName, QStringLiteral("content name"));
            ArrayOfQVTemplate &items = call.state.creativeTemplates[in.CreativeID];
            // Refused before anything is made; otherwise a clash would leave a view action behind
            // without its content item.
            refuseTemplateClash(items, name, 0);
            auto view = std::make_shared<QVEvent>();
            // The view action is made first because the item stores its ID. It draws from the same
            // counter as the users' own actions, so IDs are unique across both kinds. An item
            // named "Welcome" gets the action "Viewed: Welcome".
            view->ID = call.state.nextEventId++;
            view->Name = QStringLiteral("Viewed: ") + name;
            view->System = true;
            view->Created = view->Modified = QDateTime::currentDateTime();
            call.state.creativeEvents[in.CreativeID].append(view);
            auto item = std::make_shared<QVTemplate>();
            item->ID = call.state.nextTemplateId++;
            item->ViewEventID = view->ID;
            item->Name = name;
            item->FileName = in.FileName;
            item->Encoding = in.Encoding;
            item->Text = in.Text;
            item->Shared = in.Shared;
            item->VarOpen = in.VarOpen;
            item->VarClose = in.VarClose;
            item->Created = item->Modified = view->Created;
            QString content = contentText(in.Content, in.Encoding);
            // Appended after decoding, when the content is ordinary text; the stored content and a
            // later GetTemplateContent include it.
            if (in.InsertUnsubText)
                content += unsubscribeText;
            call.state.templateContents.insert(item->ID, content);
            items.append(item);
            out.result = item->ID;
        });

    d.add<Builder::UpdateTemplateBRequest, Builder::UpdateTemplateBResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireCreative(in.CreativeID);
            const QString name = requiredText(in.TemplateName, QStringLiteral("content name"));
            ArrayOfQVTemplate &items = call.state.creativeTemplates[in.CreativeID];
            for (const auto &item : std::as_const(items)) {
                if (item->ID != in.TemplateID)
                    continue;
                // The name checks come before the first write, so a refused update changes neither
                // the item nor its content. ID, ViewEventID and Created are not touched.
                refuseTemplateClash(items, name, item->ID);
                item->Name = name;
                item->FileName = in.FileName;
                item->Encoding = in.Encoding;
                item->Text = in.Text;
                item->Shared = in.Shared;
                item->VarOpen = in.VarOpen;
                item->VarClose = in.VarClose;
                item->Modified = QDateTime::currentDateTime();
                // Replaces the stored content as a whole, decoded by the encoding of this request
                // and not by the one the item had before.
                call.state.templateContents.insert(item->ID, contentText(in.Content, in.Encoding));
                return;
            }
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("There is no content item %1 in creative %2.")
                           .arg(in.TemplateID)
                           .arg(in.CreativeID));
        });

    d.add<Builder::GetTemplateContentRequest, Builder::GetTemplateContentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The item is looked for in the given creative first, so an ID that belongs to another
            // creative is refused although its content is in the store. The answer is decoded
            // text, whatever encoding the item names.
            for (const auto &item : call.state.creativeTemplates.value(in.CreativeID)) {
                if (item->ID == in.TemplateID) {
                    out.result = call.state.templateContents.value(item->ID);
                    return;
                }
            }
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("There is no content item %1 in creative %2.")
                           .arg(in.TemplateID)
                           .arg(in.CreativeID));
        });

    // Files of a creative (its images): stored under their own names, a new one replacing the old.
    d.add<Builder::GetCreativeFilesRequest, Builder::GetCreativeFilesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &file : call.state.creativeFiles.value(in.CreativeID)) {
                // Only the description is returned, with the size in bytes taken from the stored
                // data; the data itself stays out of the answer.
                auto info = std::make_shared<QVFileInfo>();
                info->FileName = file.name;
                info->Created = file.created;
                info->Modified = file.modified;
                info->Size = int(file.data.size());
                out.result.append(info);
            }
        });

    d.add<Builder::AddCreativeFileRequest, Builder::AddCreativeFileResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireCreative(in.CreativeID);
            if (!isOneFileName(in.FileName))
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The file name %1 is not allowed.").arg(in.FileName));
            auto &files = call.state.creativeFiles[in.CreativeID];
            const QDateTime now = QDateTime::currentDateTime();
            // Walked by reference because a match is edited in place: the data and the modified
            // time change, while the created time stays that of the first upload. Names are
            // compared exactly, so "Logo.png" and "logo.png" are two files.
            for (auto &file : files) {
                if (file.name == in.FileName) {
                    file.data = in.Data;
                    file.modified = now;
                    return;
                }
            }
            // A new file starts with the same created and modified time, since the clock is read
            // once.
            files.append({in.FileName, in.Data, now, now});
        });
}

} // namespace qv::sandbox
