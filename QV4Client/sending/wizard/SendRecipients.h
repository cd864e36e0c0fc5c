#pragma once

#include "server/QVUtils.h"
#include "server/QVWebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace sendsetup {
class StoredSetup;
}

// The state of send wizard page 2 without its widgets: the variable rows, the list fields they may be
// mapped to, the send-to choice, the message setup they are stored as and the variable mappings Next
// sends. The window shows this state and feeds the user's input back through the calls below.
namespace sendwizard {

namespace qvws = QVWebServices;

// What page 2 asks of the server. The session implementation calls the session's proxies; the calls
// of one kind that do not depend on each other may run at once on worker threads.
class RecipientsServer
{
public:
    virtual ~RecipientsServer() = default;
    virtual qvws::ArrayOfQVCompatibleField compatibleFields(qvws::QVVariableType type,
                                                            const qvws::ArrayOfInt &listIds) = 0;
    virtual qvws::ArrayOfQVComboValue comboValues(qint32 creativeId, qint32 variableId) = 0;
    virtual qvws::ArrayOfQVSAMList selectedLists(const qvws::ArrayOfInt &listIds) = 0;
    virtual qvws::ArrayOfQVSAMAttachment attachments() = 0;
    virtual qvws::ArrayOfQVSAMList suppressionLists() = 0;
    // The stored message setup of the creative; throws when there is none.
    virtual QByteArray storedSetup(const QString &creativeName) = 0;
    virtual void storeSetup(const QString &creativeName, const QByteArray &bytes) = 0;
    // Whether calls may overlap on worker threads.
    virtual bool concurrent() const { return false; }
    // Called on the caller's thread before calls that may overlap, to make what they share.
    virtual void prepare() {}
    // The client's reply-to addresses in server order, and the default one's ID (-1 none). By default
    // through the session's send-message proxy, on the caller's thread.
    virtual qvws::ArrayOfQVInboundAddress inboundAddresses(qint32 &defaultId);
};

// Over the session's proxies (the send-message and creative-builder services) and its token.
std::shared_ptr<RecipientsServer> sessionRecipientsServer();

// Runs the jobs, at once on worker threads when allowed and there is more than one; the first failure
// is raised again after all have ended.
void runJobs(const std::vector<std::function<void()>> &jobs, bool concurrent);

enum class RowKind
{
    Content, // HTML and text variables: the content editor
    Date,
    Combo, // editor type combo: a fixed list of values
    Plain  // an editable value combo
};

RowKind rowKind(const qvws::QVSAMVariable &variable);
bool isHtml(const qvws::QVSAMVariable &variable);
bool isText(const qvws::QVSAMVariable &variable);
// From and reply-to variables: their value combo lists the client's reply-to addresses.
bool isReplyTo(const qvws::QVSAMVariable &variable);
// Variable 10 gets neither a map button nor a conditions button.
bool hasRowButtons(const qvws::QVSAMVariable &variable);
// Dates travel in one form whatever the workstation's locale.
QString dateValueText(const QDate &date);
inline constexpr char DateValueFormat[] = "MM/dd/yyyy";

// The compatible list fields of one variable type for the fetched lists.
struct TAllCompats
{
    qvws::QVVariableType HolderType{};
    qvws::ArrayOfQVCompatibleField HolderFields;
};

// One variable row.
struct TVarPnl
{
    std::shared_ptr<qvws::QVSAMVariable> Variable;
    // At first the variable's own default value object (entering a value changes it in memory).
    std::shared_ptr<qvws::QVVariableValue> VarValue;

    bool Mapped = false;
    qint32 MapFieldIndex = -1;
    QList<qint32> MapFields; // the field IDs offered after the prompt item
    qint32 MapItemIndex = -1;
    qint32 MappedFieldID = -1;
    // What the map combo shows: the prompt item, then the fields; and the item selected (-1 none).
    QStringList mapItems;
    int mapSelection = -1;
    // A mapping the stored setup holds that the page cannot show in single-recipient mode; stored
    // again unchanged, so that a later switch to lists restores it.
    qint32 carriedMapping = 0;

    // The value combo: its text and items, and the values of the row (current first, no duplicates,
    // no empty ones).
    QString valueText;
    QStringList valueItems;
    QStringList ValueHistory;

    QString HtmlContent;
    QString TextContent;
    QDateTime date;
    qvws::ArrayOfQVComboValue ComboValues;
    int comboIndex = -1;

    // Reply-to rows: the value combo is the list of addresses and commands (not editable) rather than
    // an editable drop-down.
    bool inboundList = false;

    RowKind kind() const { return rowKind(*Variable); }
    bool hasConditions() const { return VarValue && !VarValue->ConditionalValues.isEmpty(); }
};

// Why Next stopped: the message key and text (translated) and where the focus goes.
struct NextStop
{
    enum class Focus
    {
        None,
        Lists,
        Value,
        Map,
        Templates
    };
    QString key;
    QString text; // empty: the user stopped it, nothing to show
    int row = -1;
    Focus focus = Focus::None;
    explicit operator bool() const { return !key.isEmpty(); }
};

class SendRecipients
{
public:
    explicit SendRecipients(std::shared_ptr<RecipientsServer> server = sessionRecipientsServer());

    RecipientsServer &server() const { return *m_server; }

    // ---- Rows ----
    std::vector<TVarPnl> Rows;
    bool SendToLists = false;
    bool ProofMode = false;
    // Names shown in the page's read-only boxes.
    QString listsText;
    QString templatesText;
    QString attachmentsText;

    // One row per variable of the creative, combo values fetched (at once, one call per combo row).
    void buildRows(const qvws::ArrayOfQVSAMVariable &variables);
    void clearRows();

    // ---- Mapping to list fields ----
    QList<TAllCompats> CompatHolders;
    qvws::ArrayOfInt FetchedListIDs;
    // Fetches the fields per distinct variable type when the selected lists differ from the fetched
    // ones; true when it fetched.
    bool LoadMappableFields(const QList<TSelList> &selectedLists);
    int FindCompatHolder(qvws::QVVariableType type) const;
    // False (nothing changed) without selected lists.
    bool ToggleMapping(int row, const QList<TSelList> &selectedLists);
    // The user chose in the map combo.
    void chooseMapItem(int row, int item);
    // Text for the map combo's items.
    static QString mapPrompt();
    static QString cautionText();

    // ---- Values ----
    // The value combo's text was entered. A text the message setup could not keep is refused: the
    // problem is returned and nothing changes.
    QString valueEntered(int row, const QString &text);
    void comboChosen(int row, int index);
    void dateChosen(int row, const QDateTime &date);
    void setContent(int row, const QString &text);
    // The current value put into VarValue before the conditional value editor opens.
    void prepareConditions(int row);
    // The editor's value taken back; refused (problem returned) when a text holds the format's tags.
    QString conditionsEdited(int row, const std::shared_ptr<qvws::QVVariableValue> &value);
    // The selected combo value's Value, empty when none is selected.
    QString comboValue(int row) const;
    // The current value first, then the items; no empty ones, no duplicates.
    void rebuildHistory(int row);

    // ---- Next ----
    // Lists chosen and at least one row mapped, in list mode.
    NextStop checkRecipients(const QList<TSelList> &selectedLists) const;
    // One mapping per row that is not read-only; stops at the first incomplete row. In list mode an
    // address typed into a reply-to row is confirmed first (confirm gets the row); a refusal stops
    // silently.
    NextStop buildVariableMappings(qvws::ArrayOfQVVariableMap &mappings,
                                   const std::function<bool(int row)> &confirmTypedAddress = {});
    NextStop checkContent(qint32 selectedHtml, qint32 selectedText) const;

    // ---- Reply-to rows ----
    // The addresses last fetched, in server order.
    qvws::ArrayOfQVInboundAddress InboundAddresses;
    // What the last setup load found: its (last) reply-to row, -1 none, and the default address ID
    // the server gave for it (0 when there was no reply-to row, -1 when the server has no default).
    int ReplyRow = -1;
    qint32 DefaultReplyID = 0;

    static QString separatorItem();
    static QString manageItem();
    static QString manualEntryText();
    static QString manualEntryItem();
    // Items after the addresses: the separator and the two commands.
    static bool isInboundCommand(const QString &text);
    // Fetches the addresses and makes them, then the commands, the row's items; selects the server's
    // default, or the stored value when it is one of them (the list style), or shows a stored value
    // that is none of them as typed text (the editable style). Returns the default address ID. A
    // fault leaves the row as it was.
    qint32 FillInboundAddresses(int row);
    // A choice or text in a reply-to row's combo. manage opens the reply-to manager; the row is filled
    // again after it. A typed text the message setup could not keep is refused (problem returned).
    QString inboundChosen(int row, const QString &text, const std::function<void()> &manage);
    // A reply-to row whose text is none of its items: an address typed by hand.
    bool typedAddress(int row) const;
    // After a load: the server names no default address although it has some.
    bool needsDefaultReplyTo() const
    {
        return ReplyRow >= 0 && DefaultReplyID == -1 && !InboundAddresses.isEmpty();
    }

    // ---- Message setup ----
    struct SetupPlace
    {
        QString configsFolder;
        QString clientName;
        QString creativeName;
        QString userFile; // empty: the creative's default file
    };
    // The whole page as the current form's bytes; writes the content side files (empty content
    // deletes its file).
    QByteArray writeSetup(const SetupPlace &place);
    // Saves: the target file replaced, and the server copy when the bytes number more than one.
    void SaveMessageSetup(const SetupPlace &place);
    // The source of a load: the server copy (unless loading from a user file), the file, the default
    // file of either form; an empty setup when there is none.
    std::unique_ptr<sendsetup::StoredSetup> readSetup(const SetupPlace &place, bool loadingFromFile,
                                                      bool resetting);
    // Applies a stored setup to the rows and the session (lists, content choice, attachments).
    void applySetup(const sendsetup::StoredSetup &setup, const SetupPlace &place);
    static QString sideFileName(const SetupPlace &place, const qvws::QVSAMVariable &variable);

private:
    void restoreRow(int index, const sendsetup::StoredSetup &setup, const SetupPlace &place);
    void showMapping(TVarPnl &row);

    std::shared_ptr<RecipientsServer> m_server;
};

} // namespace sendwizard
