/*
 * Keeps the state of a send's variable rows (typed values, combo choices, dates, mappings to list
 * fields) and turns it into the variable mappings to send. buildRows() must come first, since the
 * per-row methods index into Rows. LoadMappableFields() then fetches the fields that showMapping()
 * offers, and buildVariableMappings() reads the rows back. Server data comes through a
 * RecipientsServer, whose session-backed form lets runJobs() call it from several threads. Checks
 * return an empty QString or a default NextStop when nothing stands in the way.
 */
#include "sending/wizard/SendRecipients.h"

#include "sending/setup/ConditionalValueText.h"

#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "server/WsCall.h"
#include "server/WsSendMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <exception>
#include <mutex>
#include <thread>

using namespace QVWebServices;

namespace sendwizard {

namespace {

QString tr2(const char *key, const char *text)
{
    return TranslatePhrase("frmSendMsg2", key, QString::fromUtf8(text));
}

// ASCII letters compared without case, every other character as it is.
bool sameNameAscii(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Adding 32 turns a capital into its small letter, 'A' (65) into 'a' (97). So "EMail" equals
    // "email", while "É" and "é" stay different.
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

class SessionRecipientsServer : public RecipientsServer
{
public:
    ArrayOfQVCompatibleField compatibleFields(QVVariableType type, const ArrayOfInt &listIds) override
    {
        return sendMessage()->GetCompatibleFields(token(), type, listIds);
    }
    ArrayOfQVComboValue comboValues(qint32 creativeId, qint32 variableId) override
    {
        return sendMessage()->GetVariableComboValues(token(), creativeId, variableId);
    }
    ArrayOfQVSAMList selectedLists(const ArrayOfInt &listIds) override
    {
        return sendMessage()->GetSelectedLists(token(), listIds);
    }
    ArrayOfQVSAMAttachment attachments() override
    {
        WsGetAttachments();
        return Session().AvailableAttachments;
    }
    ArrayOfQVSAMList suppressionLists() override
    {
        WsSAMGetSuppressionLists();
        return Session().SuppressionLists;
    }
    // The "SAM" key and the creative's name must be the same here and in storeSetup(), or a saved
    // setup would not be found again.
    QByteArray storedSetup(const QString &creativeName) override
    {
        return creativeBuilder()->GetUserData(token(), QStringLiteral("SAM"), creativeName);
    }
    void storeSetup(const QString &creativeName, const QByteArray &bytes) override
    {
        creativeBuilder()->SetUserData(token(), QStringLiteral("SAM"), creativeName, bytes);
    }
    bool concurrent() const override { return true; }
    // The proxies are made here, never by two workers at once.
    void prepare() override
    {
        sendMessage();
        creativeBuilder();
    }

private:
    static QString token() { return Session().SessionToken(); }
    // Creates the proxy on first use and afterwards returns the one kept in the session.
    // buildRows() and LoadMappableFields() call prepare() before runJobs(), so their workers find
    // it made.
    static std::shared_ptr<QVSendMessageSoap> sendMessage()
    {
        if (!Session().SendMessageService)
            CreateSendMessageService();
        return Session().SendMessageService;
    }
    static std::shared_ptr<QVCreativeBuilderSoap> creativeBuilder()
    {
        if (!Session().CreativeBuilderService)
            CreateCreativeBuilderService();
        return Session().CreativeBuilderService;
    }
};

} // namespace

// The value the caller puts into defaultId matters: FillInboundAddresses() starts it at -1 and
// takes a -1 afterwards as no default.
ArrayOfQVInboundAddress RecipientsServer::inboundAddresses(qint32 &defaultId)
{
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    return s.SendMessageService->GetInboundAddresses(s.SessionToken(), defaultId);
}

std::shared_ptr<RecipientsServer> sessionRecipientsServer()
{
    return std::make_shared<SessionRecipientsServer>();
}

// Returns only when the jobs have ended, so they may hold references to the caller's locals and
// rows. Run one after another, a job that throws stops those after it; run on threads, the others
// still finish and the first exception caught is rethrown afterwards.
void runJobs(const std::vector<std::function<void()>> &jobs, bool concurrent)
{
    if (jobs.empty())
        return;
    if (!concurrent || jobs.size() == 1) {
        for (const auto &job : jobs)
            job();
        return;
    }
    // The GUI thread waits in its local event loop while the workers block on their calls.
    runBlockingKeepingUiAlive([&jobs] {
        std::mutex lock;
        std::exception_ptr first;
        std::vector<std::thread> workers;
        workers.reserve(jobs.size());
        for (const auto &job : jobs) {
            workers.emplace_back([&job, &lock, &first] {
                // An exception leaving a thread's function ends the program, so each worker
                // catches its own; the lock guards first, which the workers share.
                try {
                    job();
                } catch (...) {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (!first)
                        first = std::current_exception();
                }
            });
        }
        // Joining comes before the read of first, which needs no lock once the workers have ended,
        // and before the rethrow, since destroying a joinable std::thread calls std::terminate.
        for (auto &worker : workers)
            worker.join();
        if (first)
            std::rethrow_exception(first);
    });
}

bool isHtml(const QVSAMVariable &variable)
{
    return variable.VariableType == QVVariableType::QVVT_HTML;
}

bool isText(const QVSAMVariable &variable)
{
    return variable.VariableType == QVVariableType::QVVT_TEXT;
}

// The order decides: content types win over dates, and both win over the editor type. A QVVT_TEXT
// variable with a combo editor is therefore a Content row, and no combo values are fetched for it.
RowKind rowKind(const QVSAMVariable &variable)
{
    if (isHtml(variable) || isText(variable))
        return RowKind::Content;
    if (variable.VariableType == QVVariableType::QVVT_DATE)
        return RowKind::Date;
    if (variable.EditorType == QVEditorType::QVET_COMBO)
        return RowKind::Combo;
    return RowKind::Plain;
}

bool isReplyTo(const QVSAMVariable &variable)
{
    return variable.VariableType == QVVariableType::QVVT_FROMEMAIL ||
           variable.VariableType == QVVariableType::QVVT_REPLYTO;
}

bool hasRowButtons(const QVSAMVariable &variable)
{
    return variable.ID != 10;
}

QString dateValueText(const QDate &date)
{
    return date.toString(QString::fromLatin1(DateValueFormat));
}

SendRecipients::SendRecipients(std::shared_ptr<RecipientsServer> server) : m_server(std::move(server)) {}

// Replaces any earlier rows. Null variables are skipped, so a row's index can differ from its
// variable's position: with a null at position 1, the variable at position 2 becomes row 1.
void SendRecipients::buildRows(const ArrayOfQVSAMVariable &variables)
{
    Rows.clear();
    Rows.reserve(variables.size());
    for (const auto &variable : variables) {
        if (!variable)
            continue;
        TVarPnl row;
        row.Variable = variable;
        if (!variable->DefaultValue)
            variable->DefaultValue = std::make_shared<QVVariableValue>();
        // The row and its variable share one value object, so text entered through VarValue also
        // shows in DefaultValue, where FillInboundAddresses() looks for the stored address. The
        // sharing ends once conditionsEdited() puts another object in the row.
        row.VarValue = variable->DefaultValue;
        row.date = QDateTime::currentDateTime();
        Rows.push_back(std::move(row));
    }

    // One call per combo row; the calls do not depend on each other.
    m_server->prepare();
    const qint32 creativeId = Session().CurrentCreative ? Session().CurrentCreative->ID : 0;
    std::vector<std::function<void()>> jobs;
    for (TVarPnl &row : Rows) {
        if (row.kind() != RowKind::Combo)
            continue;
        // Each job writes only to its own row. It holds a reference into Rows, which must not grow
        // or shrink until runJobs() returns.
        jobs.emplace_back([this, &row, creativeId] {
            row.ComboValues = m_server->comboValues(creativeId, row.Variable->ID);
        });
    }
    runJobs(jobs, m_server->concurrent());
    for (TVarPnl &row : Rows) {
        if (row.kind() == RowKind::Combo)
            row.comboIndex = row.ComboValues.isEmpty() ? -1 : 0;
    }
}

void SendRecipients::clearRows()
{
    Rows.clear();
}

int SendRecipients::FindCompatHolder(QVVariableType type) const
{
    for (int i = int(CompatHolders.size()) - 1; i >= 0; --i) {
        if (CompatHolders.at(i).HolderType == type)
            return i;
    }
    return -1;
}

// Returns true only when the fields were fetched anew. An empty selection forgets the fetched IDs,
// so choosing the same lists again later fetches once more; without rows nothing is recorded, so
// the fetch still happens once rows exist.
bool SendRecipients::LoadMappableFields(const QList<TSelList> &selectedLists)
{
    if (selectedLists.isEmpty()) {
        FetchedListIDs.clear();
        return false;
    }
    if (Rows.empty())
        return false;
    ArrayOfInt ids;
    for (const TSelList &list : selectedLists)
        ids.append(list.ID);
    // The order of the lists does not count: {5, 7} after {7, 5} is the same selection and keeps
    // the fields already fetched.
    if (FetchedListIDs.size() == ids.size() &&
        std::all_of(ids.cbegin(), ids.cend(), [this](qint32 id) { return FetchedListIDs.contains(id); }))
        return false;
    FetchedListIDs = ids;

    QList<QVVariableType> types;
    for (const TVarPnl &row : Rows) {
        if (!types.contains(row.Variable->VariableType))
            types.append(row.Variable->VariableType);
    }
    // Each worker fills its own holder; the list of them is made only once all have ended.
    std::vector<TAllCompats> holders(size_t(types.size()));
    std::vector<std::function<void()>> jobs;
    m_server->prepare();
    for (size_t i = 0; i < holders.size(); ++i) {
        holders[i].HolderType = types.at(qsizetype(i));
        jobs.emplace_back([this, &holders, i, ids] {
            // The holder keeps copies, so nothing the server answers later can change them.
            for (const auto &field : m_server->compatibleFields(holders[i].HolderType, ids)) {
                if (field)
                    holders[i].HolderFields.append(std::make_shared<QVCompatibleField>(*field));
            }
        });
    }
    runJobs(jobs, m_server->concurrent());
    CompatHolders = QList<TAllCompats>(holders.cbegin(), holders.cend());

    for (TVarPnl &row : Rows) {
        const int h = FindCompatHolder(row.Variable->VariableType);
        if (h < 0 || CompatHolders.at(h).HolderFields.isEmpty())
            continue;
        const auto &fields = CompatHolders.at(h).HolderFields;
        row.MapFields.clear();
        // choice counts from 1 because item 0 of the map combo is the prompt, and MapFieldIndex is
        // one less. With fields 11, 12 and 13 and a match on 12 alone, choice is 2 and
        // MapFieldIndex 1; without a match they are 0 and -1.
        int choice = 0;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            const QVCompatibleField &field = *fields.at(f);
            row.MapFields.append(field.ID);
            if (field.ID == row.Variable->DefaultField)
                choice = int(f) + 1;
            if (sameNameAscii(field.Name, row.Variable->Name) ||
                (row.MappedFieldID != -1 && field.ID == row.MappedFieldID)) {
                choice = int(f) + 1;
                row.MappedFieldID = field.ID;
            }
        }
        row.MapItemIndex = choice;
        row.MapFieldIndex = choice - 1;
        row.mapSelection = choice;
    }
    return true;
}

QString SendRecipients::mapPrompt()
{
    return tr2("frmstring8", "Select a list field to map to");
}

QString SendRecipients::cautionText()
{
    return tr2("frmstring9", "Caution: Field not in all selected lists");
}

// Rebuilds the combo's items and the field IDs side by side, so that item n stands for
// MapFields.at(n - 1). With no holder for the type, only the prompt is left and mapSelection is
// -1.
void SendRecipients::showMapping(TVarPnl &row)
{
    row.mapItems = {mapPrompt()};
    const int h = FindCompatHolder(row.Variable->VariableType);
    if (h < 0) {
        row.mapSelection = -1;
        return;
    }
    const auto &fields = CompatHolders.at(h).HolderFields;
    const qsizetype listCount = FetchedListIDs.size();
    row.MapFields.clear();
    for (const auto &field : fields) {
        row.MapFields.append(field->ID);
        QString item = field->Name;
        // A field whose CommonLists has 2 entries while 3 lists were fetched gets the caution, but
        // can still be chosen.
        if (field->CommonLists.size() != listCount)
            item += QStringLiteral(" (") + cautionText() + QStringLiteral(")");
        row.mapItems.append(item);
    }
    int choice = row.MapItemIndex;
    // A choice past the fields now offered is no choice.
    if (choice > fields.size())
        choice = -1;
    // Searches only when there is no choice (-1) and stops at the first match; a 0, the prompt, is
    // left as it is. A row that had item 5 and is now offered three fields is searched anew.
    for (qsizetype f = 0; f < fields.size() && choice == -1; ++f) {
        if (fields.at(f)->ID == row.Variable->DefaultField ||
            sameNameAscii(fields.at(f)->Name, row.Variable->Name))
            choice = int(f) + 1;
    }
    // Without a match MapItemIndex stays -1 and MapFieldIndex becomes -2, which
    // buildVariableMappings() refuses, while mapSelection shows the prompt, item 0.
    row.MapItemIndex = choice;
    row.MapFieldIndex = choice - 1;
    row.mapSelection = choice == -1 ? 0 : choice;
}

// False means that nothing changed because no list is selected. Turning mapping off leaves
// MapItemIndex alone, so showMapping() can start from it when mapping is turned on again.
bool SendRecipients::ToggleMapping(int index, const QList<TSelList> &selectedLists)
{
    if (selectedLists.isEmpty())
        return false;
    TVarPnl &row = Rows.at(index);
    row.Mapped = !row.Mapped;
    if (row.Mapped) {
        row.carriedMapping = 0;
        showMapping(row);
    }
    return true;
}

// Item 0, the prompt, gives MapFieldIndex -1 and so MappedFieldID -1; item 3 gives index 2 and the
// third field's ID.
void SendRecipients::chooseMapItem(int index, int item)
{
    TVarPnl &row = Rows.at(index);
    row.MapItemIndex = item;
    row.MapFieldIndex = item - 1;
    row.mapSelection = item;
    row.MappedFieldID = (row.MapFieldIndex >= 0 && row.MapFieldIndex < row.MapFields.size())
                            ? row.MapFields.at(row.MapFieldIndex)
                            : -1;
}

// Returns the problem to show, or an empty string when the text was taken or the row is mapped, in
// which case the text is ignored. On a problem the row keeps its previous value.
QString SendRecipients::valueEntered(int index, const QString &text)
{
    TVarPnl &row = Rows.at(index);
    if (row.Mapped)
        return {};
    const QString problem = sendsetup::conditionalTextProblem(text);
    if (!problem.isEmpty())
        return problem;
    row.valueText = text;
    row.VarValue->Value = text;
    if (!text.isEmpty() && !row.ValueHistory.contains(text))
        row.ValueHistory.append(text);
    return {};
}

void SendRecipients::comboChosen(int index, int item)
{
    TVarPnl &row = Rows.at(index);
    row.comboIndex = (item >= 0 && item < row.ComboValues.size()) ? item : -1;
}

void SendRecipients::dateChosen(int index, const QDateTime &date)
{
    Rows.at(index).date = date;
}

void SendRecipients::setContent(int index, const QString &text)
{
    TVarPnl &row = Rows.at(index);
    if (isHtml(*row.Variable))
        row.HtmlContent = text;
    else
        row.TextContent = text;
}

QString SendRecipients::comboValue(int index) const
{
    const TVarPnl &row = Rows.at(index);
    if (row.comboIndex < 0 || row.comboIndex >= row.ComboValues.size() || !row.ComboValues.at(row.comboIndex))
        return {};
    return row.ComboValues.at(row.comboIndex)->Value;
}

// Content texts and combo choices are kept outside VarValue while they are edited, so they are
// copied in here; the conditional values in VarValue are left alone.
void SendRecipients::prepareConditions(int index)
{
    TVarPnl &row = Rows.at(index);
    if (isHtml(*row.Variable))
        row.VarValue->Value = row.HtmlContent;
    else if (isText(*row.Variable))
        row.VarValue->Value = row.TextContent;
    else if (row.kind() == RowKind::Combo)
        row.VarValue->Value = comboValue(index);
    else
        row.VarValue->Value = row.valueText;
}

QString SendRecipients::conditionsEdited(int index, const std::shared_ptr<QVVariableValue> &value)
{
    if (!value)
        return {};
    // The main text, the conditional values and the conditions' operands are all checked before
    // the row is touched, so a problem leaves the row as it was.
    QStringList texts{value->Value};
    for (const auto &conditional : value->ConditionalValues) {
        if (!conditional)
            continue;
        texts.append(conditional->Value);
        for (const auto &condition : conditional->Conditions) {
            if (condition)
                texts << condition->Operand1 << condition->Operand2;
        }
    }
    for (const QString &text : std::as_const(texts)) {
        const QString problem = sendsetup::conditionalTextProblem(text);
        if (!problem.isEmpty())
            return problem;
    }
    TVarPnl &row = Rows.at(index);
    // The row takes the edited object itself. Its text is then copied back to the row, because
    // buildVariableMappings() rewrites Value from those fields and would otherwise undo the edit
    // of a content or plain row.
    row.VarValue = value;
    if (isHtml(*row.Variable))
        row.HtmlContent = value->Value;
    else if (isText(*row.Variable))
        row.TextContent = value->Value;
    else
        row.valueText = value->Value;
    return {};
}

// The current text comes first, then the items in order, without blanks or repeats: text "b" with
// items "a", "b" and "" gives "b", "a". For reply-to rows the separator and the commands are left
// out too.
void SendRecipients::rebuildHistory(int index)
{
    TVarPnl &row = Rows.at(index);
    QStringList history;
    if (!row.valueText.isEmpty())
        history.append(row.valueText);
    const bool replyTo = isReplyTo(*row.Variable);
    for (const QString &item : std::as_const(row.valueItems)) {
        if (replyTo && isInboundCommand(item))
            continue;
        if (!item.isEmpty() && !history.contains(item))
            history.append(item);
    }
    row.ValueHistory = history;
}

// Lists are checked before mappings, since ToggleMapping() refuses to map a row until a list is
// selected.
NextStop SendRecipients::checkRecipients(const QList<TSelList> &selectedLists) const
{
    if (!SendToLists)
        return {};
    if (selectedLists.isEmpty())
        return {QStringLiteral("QVMessage3"),
                tr2("QVMessage3", "You must select your list(s) before going on."), -1,
                NextStop::Focus::Lists};
    const bool anyMapped =
        std::any_of(Rows.cbegin(), Rows.cend(), [](const TVarPnl &row) { return row.Mapped; });
    if (!anyMapped)
        return {QStringLiteral("QVMessage4"),
                tr2("QVMessage4", "To send to list(s), at least one variable must be mapped to a list field. "
                                  "Typically this is at least your recipient email address."),
                -1, NextStop::Focus::None};
    return {};
}

// Goes through the rows in order and stops at the first problem, naming its row. mappings is
// emptied on each such exit, so the caller never gets a partial set; row texts already copied into
// VarValue stay there.
NextStop SendRecipients::buildVariableMappings(ArrayOfQVVariableMap &mappings,
                                               const std::function<bool(int row)> &confirmTypedAddress)
{
    mappings.clear();
    for (int i = 0; i < int(Rows.size()); ++i) {
        TVarPnl &row = Rows.at(i);
        const QVSAMVariable &variable = *row.Variable;
        // The address of a mapped row comes from the list, so only a typed one that is sent asks.
        if (SendToLists && !row.Mapped && typedAddress(i) && confirmTypedAddress && !confirmTypedAddress(i)) {
            mappings.clear();
            return {QStringLiteral("SAMWarning"), QString(), i, NextStop::Focus::None};
        }
        if (variable.Readonly)
            continue;
        auto map = std::make_shared<QVVariableMap>();
        map->VariableID = variable.ID;
        map->FieldID = 0;
        // A mapping counts only when sending to lists; otherwise a mapped row sends its own value,
        // as if it were not mapped.
        const bool mapped = row.Mapped && SendToLists;
        if (mapped) {
            if (row.MapFieldIndex >= 0 && row.MapFieldIndex < row.MapFields.size())
                map->FieldID = row.MapFields.at(row.MapFieldIndex);
        } else {
            switch (row.kind()) {
            case RowKind::Content:
                row.VarValue->Value = isHtml(variable) ? row.HtmlContent : row.TextContent;
                break;
            case RowKind::Date:
                row.VarValue->Value = dateValueText(row.date.date());
                break;
            case RowKind::Combo:
                row.VarValue->Value = comboValue(i);
                break;
            case RowKind::Plain:
                row.VarValue->Value = row.valueText;
                break;
            }
            map->Value = row.VarValue;
        }
        mappings.append(map);
        if (!mapped && row.VarValue->Value.isEmpty() && variable.Required) {
            mappings.clear();
            const QString name = TranslatePhrase("frmSendMsg2", variable.Name, variable.Name);
            return {QStringLiteral("QVMessage5"),
                    tr2("QVMessage5", "The following variable is required to proceed to the next step") +
                        QStringLiteral(": ") + name,
                    i, NextStop::Focus::Value};
        }
        // Item 0 is the prompt and -1 is no choice, so neither names a field and FieldID is still
        // 0.
        if (mapped && row.MapItemIndex <= 0) {
            mappings.clear();
            return {QStringLiteral("QVMessage6"),
                    tr2("QVMessage6", "Please select a valid mapping for the following variable: ") +
                        variable.Name,
                    i, NextStop::Focus::Map};
        }
    }
    return {};
}

// ---- Reply-to rows ----

QString SendRecipients::separatorItem()
{
    return QStringLiteral("--");
}

QString SendRecipients::manageItem()
{
    return tr2("frmstring16", "Manage Inbound");
}

QString SendRecipients::manualEntryText()
{
    return tr2("frmstring17", "Manual Entry");
}

QString SendRecipients::manualEntryItem()
{
    return manualEntryText() + tr2("frmstring23", "(*Warning*)");
}

bool SendRecipients::isInboundCommand(const QString &text)
{
    return text == separatorItem() || text == manageItem() || text == manualEntryItem();
}

// Rebuilds the row's items as the addresses, the separator and the two commands, then picks
// valueText: the stored value if there is one, else the default address, else nothing. Returns the
// default's ID, or -1 for none.
qint32 SendRecipients::FillInboundAddresses(int index)
{
    qint32 defaultId = -1;
    // Fetched before anything changes: a fault leaves the row's items as they were.
    ArrayOfQVInboundAddress addresses = m_server->inboundAddresses(defaultId);
    InboundAddresses = addresses;
    TVarPnl &row = Rows.at(index);
    row.valueItems.clear();
    row.valueText.clear();
    // A null address keeps its place as an empty text, so the items' positions match those in
    // InboundAddresses.
    for (const auto &address : std::as_const(InboundAddresses))
        row.valueItems.append(address ? address->Email : QString());
    row.valueItems << separatorItem() << manageItem() << manualEntryItem();

    if (defaultId != -1) {
        for (const auto &address : std::as_const(InboundAddresses)) {
            if (address && address->ID == defaultId)
                row.valueText = address->Email;
        }
    }
    // The stored value wins over the server's default.
    const QString stored = row.Variable->DefaultValue ? row.Variable->DefaultValue->Value : QString();
    bool matched = false;
    for (const auto &address : std::as_const(InboundAddresses)) {
        if (address && address->Email == stored) {
            row.inboundList = true;
            row.valueText = address->Email;
            matched = true;
        }
    }
    // A stored address that the server does not list is kept, with inboundList off; typedAddress()
    // then reports it, and buildVariableMappings() can ask for confirmation.
    if (!stored.isEmpty() && !matched) {
        row.inboundList = false;
        row.valueText = stored;
    }
    return defaultId;
}

// Each step may replace text, and the next works on the result, so their order matters: the
// separator becomes the first address, the manage command becomes what the refill picked, and
// manual entry clears the value. Text that is neither a command nor a listed item is checked
// first, before the row changes.
QString SendRecipients::inboundChosen(int index, const QString &chosen, const std::function<void()> &manage)
{
    QString text = chosen;
    if (!isInboundCommand(text) && !Rows.at(index).valueItems.contains(text)) {
        const QString problem = sendsetup::conditionalTextProblem(text);
        if (!problem.isEmpty())
            return problem;
    }
    if (text == separatorItem()) {
        // The first address; with none, the separator stands first and nothing is chosen.
        TVarPnl &row = Rows.at(index);
        text = InboundAddresses.isEmpty() || row.valueItems.isEmpty() ? QString() : row.valueItems.first();
        row.valueText = text;
    }
    if (text == manageItem()) {
        if (manage)
            manage();
        // The refill comes after manage(), so that changes made there can show in the items.
        FillInboundAddresses(index);
        text = Rows.at(index).valueText;
    }
    TVarPnl &row = Rows.at(index);
    if (text.contains(manualEntryText())) {
        row.inboundList = false;
        text.clear();
        row.valueText.clear();
    } else if (!text.isEmpty() && row.valueItems.contains(text)) {
        row.inboundList = true;
    }
    row.valueText = text;
    if (!row.Mapped) {
        row.VarValue->Value = text;
        if (!text.isEmpty() && !row.ValueHistory.contains(text))
            row.ValueHistory.append(text);
    }
    return {};
}

// The comparison with the items is exact, so a listed address written in another letter case
// counts as typed.
bool SendRecipients::typedAddress(int index) const
{
    const TVarPnl &row = Rows.at(index);
    return isReplyTo(*row.Variable) && !row.valueText.isEmpty() && !row.valueItems.contains(row.valueText);
}

// A -1 means that no content of that kind is selected. One of the two is enough, and ProofMode
// needs neither.
NextStop SendRecipients::checkContent(qint32 selectedHtml, qint32 selectedText) const
{
    if (selectedHtml == -1 && selectedText == -1 && !ProofMode)
        return {QStringLiteral("QVMessage7"),
                tr2("QVMessage7", "You must select your Content(s) before going on."), -1,
                NextStop::Focus::Templates};
    return {};
}

} // namespace sendwizard
