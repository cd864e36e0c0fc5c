// The list query wizard's ways of keeping a query and its results: saved queries in both stored
// forms, result rows edited or deleted, the results saved to one list, split into lists or downloaded.
#include "lists/query/frmListQuery.h"

#include "ui_frmListQuery.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/frmShowQVMessage.h"
#include "lists/manager/frmNewList.h"
#include "lists/manager/frmNewRow.h"
#include "lists/query/SavedQueries.h"
#include "lists/query/frmLoadQuery.h"
#include "lists/query/frmSaveQuery.h"
#include "lists/results/ListQueryResults.h"
#include "lists/results/frmDownloadList.h"
#include "lists/results/frmSaveList.h"
#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/soap/SoapErrors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace QVWebServices;

namespace {

// Decodes the literal as UTF-8 before the lookup, so captions passed here may hold non-ASCII
// characters.
QString tt(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

// Walks the whole tree, nested nodes included, and returns the items as a plain list that a
// range-for can use. The pointers still belong to the tree and die when it is cleared.
QList<QTreeWidgetItem *> treeNodes(QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodes.append(*it);
    return nodes;
}

// Creates the service on first use and keeps it in the session, so later calls share one instance.
// The reference is to the session's object and must not be kept once the session replaces it.
QVCreativeBuilderSoap &creativeBuilder()
{
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    return *Session().CreativeBuilderService;
}

// Same create-on-first-use pattern for the list manager held by the session. Some methods below
// use the form's own ListManager member instead, so the two routes are not interchangeable by name
// alone.
QVListManagerSoap &sharedListManager()
{
    if (!Session().ListManagerService)
        CreateListManagerService();
    return *Session().ListManagerService;
}

// Selects the entry with exactly this text without running the box's change handler; false when no
// entry has it (the box stays as it was).
bool selectText(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index < 0)
        return false;
    // With signals blocked, the box's change handler does not run. A caller that depends on that
    // handler has to call it afterwards, as the field and preference loaders do.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
    return true;
}

// A parenthesis box given the caption stored for it; the count follows the caption.
void setParenCaption(TParenBox *box, const QString &caption, QChar paren)
{
    const int count = savedquery::parenCountOfCaption(caption, paren);
    box->SetCount(count);
    // With a count of zero the stored caption is shown trimmed, so the single-space fallback the
    // loaders pass in ends up as an empty caption.
    if (count == 0)
        box->setText(caption.trimmed());
}

// Tries the system locale's forms first, then fixed 12-hour and 24-hour forms, and takes the first
// that parses. For example, "14:05" cannot match "h:mm AP" but does match "H:mm". Text that fits
// no form, including empty text, throws, so callers test the matching date before asking for a
// time.
QTime readStoredTime(const QString &text)
{
    const QLocale locale = QLocale::system();
    for (const QString &form :
         {locale.timeFormat(QLocale::LongFormat), locale.timeFormat(QLocale::ShortFormat),
          QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mm AP"), QStringLiteral("H:mm:ss"),
          QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text.trimmed(), form);
        if (time.isValid())
            return time;
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
}

} // namespace

// ---- Saved queries ----

void TfrmListQuery::btnSaveQueryClick()
{
    guarded([&] {
        auto dialog = std::make_unique<TfrmSaveQuery>(this);
        frmSaveQuery = dialog.get();
        // The dialog only supplies the name. The criteria are read from the form afterwards, while
        // the dialog object is still alive to hand over its text.
        if (execModal(dialog.get()) == 1)
            SaveQueryToDB(dialog->Edit1()->text(), savedquery::SavedCategory);
        frmSaveQuery = nullptr;
    });
}

void TfrmListQuery::SaveQueryToDB(const QString &name, const QString &category)
{
    // Takes a snapshot of the form's criteria as they stand now, so edits that have not been
    // executed are saved as well.
    const auto criteria = BuildListCriteria();
    saveCriteria(*criteria, category, name);
}

void TfrmListQuery::saveCriteria(const QVListCriteria &criteria, const QString &category, const QString &name)
{
    // Writing uses the current form in every case. A query loaded from the older text form and
    // saved again is therefore stored in the current form.
    creativeBuilder().SetUserData(Session().SessionToken(), category, name,
                                  savedquery::writeCurrentForm(criteria));
}

// A null result means one thing: the stored bytes are in the older form, and they are left in the
// bytes parameter for the caller to parse. Otherwise the parameter is emptied and criteria are
// returned.
std::shared_ptr<QVListCriteria> TfrmListQuery::loadCriteria(const QString &category, const QString &name,
                                                            QByteArray &bytes)
{
    bytes = creativeBuilder().GetUserData(Session().SessionToken(), category, name);
    if (savedquery::isOlderForm(bytes))
        return nullptr;
    auto criteria = savedquery::readCurrentForm(bytes);
    bytes.clear();
    // Current-form data that yields no criteria becomes an empty criteria object rather than null,
    // because the caller would take null as a sign to parse older text.
    return criteria ? criteria : std::make_shared<QVListCriteria>();
}

void TfrmListQuery::btnLoadQueryClick()
{
    guarded([&] {
        auto dialog = std::make_unique<TfrmLoadQuery>(this);
        frmLoadQuery = dialog.get();
        const int result = execModal(dialog.get());
        // The member is cleared as soon as the dialog closes, but the dialog itself lives on in
        // the local pointer so its selections can still be read below.
        frmLoadQuery = nullptr;
        if (result != 1)
            return;
        QString category = savedquery::SavedCategory;
        QString name = dialog->selectedQuery();
        // A selection among the saved queries wins. The autosaved selection is used when there is
        // none, and the category has to change with it because both are needed to find the stored
        // data.
        if (name.isEmpty()) {
            category = savedquery::AutosaveCategory;
            name = dialog->selectedAutoSaved();
        }
        // Destroys the dialog before the load begins, so it is gone before any error message or
        // wait cursor appears. Name and category are copies and stay valid.
        dialog.reset();
        loadStoredQuery(category, name);
    });
}

// Loads a stored query in either form. Current-form data goes to HydrateForm in one step, while
// older text goes through the four section loaders, which fill the controls row by row. Both paths
// then refresh the summaries and set the buttons.
void TfrmListQuery::loadStoredQuery(const QString &category, const QString &name)
{
    WaitCursor cursor;
    ui->reLists->clear();
    ui->reField->clear();
    ui->rePreference->clear();
    ui->reEvent->clear();
    // Forgetting the chosen list cuts the tie between the loaded query and whatever list was open
    // before. XPButton3Click decides from ChosenList whether to update an existing list, so a
    // stale one could be overwritten.
    ChosenList.reset();
    ui->btnExecuteQuery->setText(tt("Execute Query"));
    // The summaries and the chosen list have been reset by this point, but with no name the server
    // is not asked and the criteria rows are left alone.
    if (name.isEmpty())
        return;
    QByteArray bytes;
    if (const auto criteria = loadCriteria(category, name, bytes)) {
        HydrateForm(criteria);
        enableAfterLoad();
        cursor.restore();
        RefreshText();
        RefreshSummaryField();
        RefreshSummaryPreference();
        return;
    }
    // Reached when loadCriteria returned null, which is also the case in which it leaves the
    // stored bytes filled in.
    const savedquery::OlderQueryText text = savedquery::OlderQueryText::parse(bytes);
    try {
        // Lists are restored before the rows because the later loaders select entries by their
        // text, and an entry has to be in its box before it can be found.
        LoadListsSection(&text);
        LoadFieldsSection(&text);
        LoadPreferencesSection(&text);
        LoadEventsSection(&text);
        RefreshText();
        RefreshSummaryField();
        RefreshSummaryPreference();
    } catch (const std::exception &error) {
        // A failure can come after some rows were already built. Field and event rows and the
        // summaries are removed, and the buttons for running, changing or saving the query are
        // disabled, so a half-loaded query is not executed or stored as if it were complete.
        ui->chkFieldCriteria->setChecked(false);
        clearRows(RowKind::Field);
        clearRows(RowKind::Event);
        ui->reLists->clear();
        ui->reField->clear();
        ui->rePreference->clear();
        ui->reEvent->clear();
        ChosenList.reset();
        for (QWidget *w :
             std::initializer_list<QWidget *>{ui->btnExecuteQuery, ui->btnModifyLists, ui->btnModifyFields,
                                              ui->btnModifyEvents, ui->btnLoadQuery, ui->btnSaveQuery})
            w->setEnabled(false);
        // Restores the pointer before the modal message, which would otherwise be shown under the
        // wait cursor.
        cursor.restore();
        // A SOAP error carries its own message text, which is preferred over what(). The error is
        // handled here and not rethrown, and enableAfterLoad is skipped.
        const auto *remote = dynamic_cast<const qv::soap::ESoapError *>(&error);
        showMessageForm(remote ? remote->message() : QString::fromUtf8(error.what()));
        return;
    }
    enableAfterLoad();
}

void TfrmListQuery::enableAfterLoad()
{
    // Kind 0 is a recipient query. For other kinds these buttons are switched off explicitly, so
    // nothing stays enabled from an earlier recipient query.
    const bool recipient = QueryKind() == 0;
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->btnModifyEvents, ui->btnModifyPreferences, ui->XPButton3,
                                          ui->btnSaveList, ui->btnEditRow, ui->btnDeleteRow})
        w->setEnabled(recipient);
}

// Reads year, month and day from fixed positions, ignoring the separators and anything after the
// tenth character. "2008-03-15 10:30" gives 2008, 03 and 15, and the result is midnight on that
// day. "3/15/2008" fails at the first four characters, "3/15", and goes on to the system's short
// date format. Text that fits neither throws.
QDateTime TfrmListQuery::ToLocalDateFormat(const QString &text)
{
    bool yearOk = false, monthOk = false, dayOk = false;
    const int year = text.mid(0, 4).toInt(&yearOk);
    const int month = text.mid(5, 2).toInt(&monthOk);
    const int day = text.mid(8, 2).toInt(&dayOk);
    if (yearOk && monthOk && dayOk && QDate::isValid(year, month, day))
        return QDateTime(QDate(year, month, day), QTime(0, 0));
    const QDate local = QLocale::system().toDate(text.trimmed(), QLocale::ShortFormat);
    if (local.isValid())
        return QDateTime(local, QTime(0, 0));
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

void TfrmListQuery::LoadListsSection(const savedquery::OlderQueryText *text)
{
    if (!text)
        return;
    QVListCriteria criteria;
    // List keys count from 1, unlike the row keys of the other sections, which count from 0. A
    // header value of 2 reads List1 and List2, and a header value of 0 reads nothing.
    const int included = text->readInteger(QStringLiteral("Header"), QStringLiteral("Lists"));
    for (int k = 1; k <= included; ++k)
        criteria.IncludeLists.append(
            text->readInteger(QStringLiteral("Li"), QStringLiteral("List") + QString::number(k)));
    const int excluded = text->readInteger(QStringLiteral("Header"), QStringLiteral("ExcludeList"));
    for (int k = 1; k <= excluded; ++k)
        criteria.ExcludeLists.append(
            text->readInteger(QStringLiteral("exLi"), QStringLiteral("ExcludeList") + QString::number(k)));
    // The criteria built here hold list ids and no preferences. The preference indexes are put
    // aside and written back, so selecting the lists leaves them as they were.
    const QList<int> preferenceIndexes = m_controller.PreferenceIndexes;
    LoadListSelection(criteria);
    m_controller.PreferenceIndexes = preferenceIndexes;
}

void TfrmListQuery::LoadFieldsSection(const savedquery::OlderQueryText *text)
{
    // Old rows are dropped and the box is unticked before the null test, so passing null serves as
    // a plain reset of the field criteria.
    clearRows(RowKind::Field);
    ui->chkFieldCriteria->setChecked(false);
    if (!text)
        return;
    const int count = text->readInteger(QStringLiteral("Header"), QStringLiteral("Fields"));
    if (count <= 0)
        return;
    ui->chkFieldCriteria->setChecked(true);
    const QString section = QStringLiteral("Fields");
    // Builds a numbered key such as "Field0" or "Operand1_0" for the stored row n, with a fallback
    // for text that lacks it.
    const auto value = [&](const QString &key, int n, const QString &fallback = {}) {
        return text->readString(section, key + QString::number(n), fallback);
    };
    for (int n = 0; n < count; ++n) {
        TFieldPanel *row = addFieldRow();
        row->RangeLabel->hide();
        const QString field = value(QStringLiteral("Field"), n);
        // A stored field that is missing or no longer offered loses its row. The index n still
        // advances, so later rows read their own keys: if Field1 is dropped, the next row reads
        // Field2 and its matching operators.
        if (field.isEmpty() || !selectText(row->FieldCombo, field)) {
            dropLastRow(RowKind::Field);
            continue;
        }
        // selectText keeps the handlers quiet, so they are run by hand, from the field through its
        // parts to the operator. The operands are filled in afterwards, so no handler run here can
        // overwrite them.
        row->FieldComboChange();
        row->PartCode->setText(value(QStringLiteral("lbSubType_"), n, QStringLiteral(" ")));
        if (selectText(row->EmailPartCombo, value(QStringLiteral("Operator2"), n)))
            row->EmailPartComboChange();
        if (selectText(row->DatePartCombo, value(QStringLiteral("Operator3"), n)))
            row->DatePartComboChange();
        if (selectText(row->OperatorCombo, value(QStringLiteral("Operator"), n)))
            row->OperatorComboChange();
        row->ValueEdit1->setText(value(QStringLiteral("Operand1_"), n, QStringLiteral(" ")));
        row->ValueEdit2->setText(value(QStringLiteral("Operand2_"), n, QStringLiteral(" ")));
        const int lines = text->readInteger(section, QStringLiteral("OperandList_") + QString::number(n));
        for (int k = 0; k < lines; ++k)
            row->ValueListMemo->appendPlainText(text->readString(
                section, QStringLiteral("Operandlist_%1_Item%2").arg(n).arg(k), QStringLiteral(" ")));
        setParenCaption(row->OpenParen, value(QStringLiteral("lbOpen_"), n, QStringLiteral(" ")),
                        QLatin1Char('('));
        setParenCaption(row->CloseParen, value(QStringLiteral("lbClose_"), n, QStringLiteral(" ")),
                        QLatin1Char(')'));
        selectText(row->MonthCombo1, value(QStringLiteral("Month1"), n));
        selectText(row->MonthCombo2, value(QStringLiteral("Month2"), n));
        const QString date1 = value(QStringLiteral("Date1_"), n);
        // An empty date means that no date operand was stored, and both pickers keep their
        // defaults. Once a date is present its time must be readable too, or the whole load fails.
        if (!date1.isEmpty()) {
            row->DatePicker1->setDate(ToLocalDateFormat(date1).date());
            row->TimePicker1->setTime(readStoredTime(value(QStringLiteral("Time1_"), n)));
        }
        const QString date2 = value(QStringLiteral("Date2_"), n);
        if (!date2.isEmpty()) {
            row->DatePicker2->setDate(ToLocalDateFormat(date2).date());
            row->TimePicker2->setTime(readStoredTime(value(QStringLiteral("Time2_"), n)));
        }
        selectText(row->CombineCombo, value(QStringLiteral("Combine"), n, QStringLiteral(" ")));
        // Comes last so that the row stores the restored controls and not the defaults it was
        // created with.
        row->store();
    }
}

void TfrmListQuery::LoadPreferencesSection(const savedquery::OlderQueryText *text)
{
    // As with the fields, clearing comes before the null test, so null resets the preference
    // criteria.
    clearRows(RowKind::Preference);
    ui->chkPreferenceCriteria->setChecked(false);
    if (!text)
        return;
    const int count = text->readInteger(QStringLiteral("Header"), QStringLiteral("Preferences"));
    if (count <= 0)
        return;
    ui->chkPreferenceCriteria->setChecked(true);
    const QString section = QStringLiteral("Preferences");
    for (int n = 0; n < count; ++n) {
        const auto value = [&](const QString &key, const QString &fallback = {}) {
            return text->readString(section, key + QString::number(n), fallback);
        };
        TPreferencePanel *row = addPreferenceRow();
        // The range label and the value box are tested for null here because a preference row may
        // lack them.
        if (row->RangeLabel)
            row->RangeLabel->hide();
        // A preference that is no longer offered drops its row, while n keeps counting in step
        // with the stored keys.
        if (!selectText(row->PreferenceCombo, value(QStringLiteral("Preference")))) {
            dropLastRow(RowKind::Preference);
            continue;
        }
        row->PreferenceComboChange();
        // The value box is filled from the key named "Operator". It follows the preference
        // handler, so the stored choice is applied last.
        if (row->ValueCombo)
            selectText(row->ValueCombo, value(QStringLiteral("Operator")));
        setParenCaption(row->OpenParen, value(QStringLiteral("lbOpen_"), QStringLiteral(" ")),
                        QLatin1Char('('));
        setParenCaption(row->CloseParen, value(QStringLiteral("lbClose_"), QStringLiteral(" ")),
                        QLatin1Char(')'));
        selectText(row->CombineCombo, value(QStringLiteral("Combine"), QStringLiteral(" ")));
        row->store();
    }
}

void TfrmListQuery::LoadEventsSection(const savedquery::OlderQueryText *text)
{
    // Null leaves the event page untouched. This differs from the field and preference loaders,
    // which clear their rows first.
    if (!text)
        return;
    ui->tvCreativesList->clear();
    ui->chkUsers->clear();
    // Reads a list of ids whose length is in the header and whose items are numbered from 0 in
    // their own section. A count of 2 for "User" reads User0 and User1.
    const auto ids = [&](const QString &countKey, const QString &section, const QString &key) {
        ArrayOfInt result;
        const int count = text->readInteger(QStringLiteral("Header"), countKey);
        for (int n = 0; n < count; ++n)
            result.append(text->readInteger(section, key + QString::number(n)));
        return result;
    };
    m_controller.SelectedCreativeCategories =
        ids(QStringLiteral("CatCreatives"), QStringLiteral("CatCreatives"), QStringLiteral("CatCreative"));
    // Creatives of an earlier load do not outlive a text that stores none.
    m_controller.SelectedCreatives.clear();
    // Creatives are read when at least one creative category was stored. Without categories the
    // selection stays empty, which also leaves the event criteria unticked below.
    const bool hasCreatives = !m_controller.SelectedCreativeCategories.isEmpty();
    if (hasCreatives)
        m_controller.SelectedCreatives =
            ids(QStringLiteral("Creatives"), QStringLiteral("Creatives"), QStringLiteral("Creative"));
    ui->chkEventCriteria->setChecked(!m_controller.SelectedCreatives.isEmpty());
    clearRows(RowKind::Event);
    if (ui->chkEventCriteria->isChecked()) {
        // Fills the users and the creative tree as the event page's first use does.
        chkEventCriteriaClick();
        // Marks the stored creatives in the freshly filled tree. The node's state is compared as
        // the creative's id, and nodes with state 0 or an image below ImgList are passed over.
        for (QTreeWidgetItem *n : treeNodes(ui->tvCreativesList))
            if (nodeImage(n) >= ImgList && nodeState(n) != 0 &&
                m_controller.SelectedCreatives.contains(nodeState(n)))
                setNodeImage(n, ImgIncluded);
        const ArrayOfInt users =
            ids(QStringLiteral("Users"), QStringLiteral("Users"), QStringLiteral("User"));
        // Sets each user explicitly, so a user missing from the stored ids is unchecked whatever
        // state the filling step gave it.
        for (int i = 0; i < ui->chkUsers->count(); ++i) {
            QListWidgetItem *item = ui->chkUsers->item(i);
            item->setCheckState(users.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                 : Qt::Unchecked);
        }
        // The events depend on the selected creatives, so they are fetched once the selection is
        // restored and before any event row is added and searched by text.
        m_controller.Events =
            ListManager->GetEventsList(Session().SessionToken(), m_controller.SelectedCreatives);
        const int count = text->readInteger(QStringLiteral("Header"), QStringLiteral("Events"));
        const QString section = QStringLiteral("Events");
        for (int n = 0; n < count; ++n) {
            const auto value = [&](const QString &key, const QString &fallback = {}) {
                return text->readString(section, key + QString::number(n), fallback);
            };
            TEventPanel *row = addEventRow();
            // Unlike a field or preference row, an event row is kept when its stored name has no
            // entry, and the box stays as it was.
            selectText(row->EventCombo, value(QStringLiteral("Event")));
            row->ValueEdit->setText(value(QStringLiteral("Operand")));
            selectText(row->OperatorCombo, value(QStringLiteral("Operator")));
            selectText(row->CombineCombo, value(QStringLiteral("Combine")));
            // Event rows store their parentheses under keys without an underscore: "lbOpen0" here,
            // but "lbOpen_0" for fields and preferences.
            setParenCaption(row->OpenParen, value(QStringLiteral("lbOpen"), QStringLiteral(" ")),
                            QLatin1Char('('));
            setParenCaption(row->CloseParen, value(QStringLiteral("lbClose"), QStringLiteral(" ")),
                            QLatin1Char(')'));
            row->store();
        }
        const QString times = QStringLiteral("EventTimes");
        const QString dateFrom = text->readString(times, QStringLiteral("DateFrom"));
        // The start and end of the period are independent. A side with no stored date keeps its
        // current controls, and its time is not read.
        if (!dateFrom.isEmpty()) {
            ui->dtFromDate->setDate(ToLocalDateFormat(dateFrom).date());
            ui->dtFromTime->setTime(readStoredTime(text->readString(times, QStringLiteral("TimeFrom"))));
        }
        const QString dateTo = text->readString(times, QStringLiteral("DateTo"));
        if (!dateTo.isEmpty()) {
            ui->dtToDate->setDate(ToLocalDateFormat(dateTo).date());
            ui->dtToTime->setTime(readStoredTime(text->readString(times, QStringLiteral("TimeTo"))));
        }
    }
    // The user list and the four select buttons follow the event box, whereas the creatives box is
    // enabled in either case.
    const bool on = ui->chkEventCriteria->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{ui->chkUsers, ui->btnSelectAllCreatives,
                                                       ui->btnDeselectAllCreatives, ui->btnSelectAllUsers,
                                                       ui->btnDeselectAllUsers})
        w->setEnabled(on);
    ui->chkCreatives->setEnabled(true);
    // A text document has at least one block even when empty, so fewer than two blocks means that
    // the summary holds a single line at most.
    if (ui->reField->document()->blockCount() < 2)
        ui->reField->clear();
}

// ---- Result rows ----

int TfrmListQuery::selectedResultRow() const
{
    // Prefers a fully selected row and falls back to the current cell, which covers a click that
    // selects no whole row. The result is -1 when there is no such row or when it lies outside the
    // loaded records, so callers may index Records() with any non-negative result.
    const QModelIndexList rows = ui->StringGrid->selectionModel()
                                     ? ui->StringGrid->selectionModel()->selectedRows()
                                     : QModelIndexList();
    const int row = rows.isEmpty() ? ui->StringGrid->currentIndex().row() : rows.first().row();
    return row >= 0 && row < Records().size() ? row : -1;
}

void TfrmListQuery::btnEditRowClick()
{
    guarded([&] {
        const int row = selectedResultRow();
        if (row < 0) {
            ShowMessage(
                TranslatePhrase("frmListQuery", "QVMessage2", QStringLiteral("Please select a row to edit")));
            return;
        }
        const bool suppression = QueryKind() == 1;
        // A suppression edit is sent for a single list id, so a query over several included lists
        // ends here without opening the dialog.
        if (suppression && m_controller.IncludedListIndexes.size() > 1)
            return;
        Session().ListFields = m_controller.resultListFields(false, QDateTime::currentDateTime());
        // The shared pointer keeps the record alive while the dialog is open, and changes made to
        // it below are seen by the other holders of the same record.
        const std::shared_ptr<QVRecipientRecord> record = Records().at(row);
        auto dialog = std::make_unique<TfrmNewRow>(this);
        dialog->EditMode = true;
        dialog->CallerSaves = true;
        dialog->Recipient = record;
        dialog->IsSuppressionList = suppression;
        // Repeats until the server accepts the edit or the user cancels. The same dialog object is
        // shown again after a refusal, so a retry does not start from a new one.
        for (;;) {
            if (execModal(dialog.get()) != ModalResult::Ok)
                return;
            try {
                QVListManagerSoap &service = sharedListManager();
                const QString &token = Session().SessionToken();
                if (suppression) {
                    // The included index is a position in QueryLists, not a list id. An index of 3
                    // selects the ID of the fourth query list, and a missing or out-of-range index
                    // gives id 0.
                    const int first = m_controller.IncludedListIndexes.value(0, -1);
                    const qint32 listId = first >= 0 && first < m_controller.QueryLists.size()
                                              ? m_controller.QueryLists.at(first)->ID
                                              : 0;
                    const QString newValue =
                        dialog->FieldValues.isEmpty() ? QString() : dialog->FieldValues.first()->Value;
                    // One operation: the address is never off the list between a removal and an add.
                    service.UpdateSuppressionRecord(token, listId, record->Fields.value(0), newValue);
                } else {
                    service.UpdateRecipient(token, 0, record->RecipientID, dialog->GetPrefersText(),
                                            dialog->GetRSSOnly(), dialog->GetUnsubscribed(),
                                            dialog->FieldValues);
                    // The flags are copied after the server call returns, so a refused update
                    // leaves the local record as it was.
                    record->PrefersText = dialog->GetPrefersText();
                    record->Unsubscribed = dialog->GetUnsubscribed();
                    record->RSSOnly = dialog->GetRSSOnly();
                }
            } catch (const qv::soap::ERemotableException &) {
                // An error reported by the service is shown and the dialog opens again. Other
                // exceptions leave the loop and end the edit.
                handleAppException(std::current_exception());
                continue;
            }
            break;
        }
        // Copies the accepted values into the local record, so the row can be redrawn without
        // running the query again. A null value keeps the old text. Short records are padded
        // first: with two stored fields and a value at index 3, two empty strings are added before
        // index 3 is set.
        for (int i = 0; i < dialog->FieldValues.size(); ++i) {
            if (!dialog->FieldValues.at(i))
                continue;
            while (record->Fields.size() <= i)
                record->Fields.append(QString());
            record->Fields[i] = dialog->FieldValues.at(i)->Value;
        }
        m_results->recordChanged(row);
    });
}

void TfrmListQuery::btnDeleteRowClick()
{
    guarded([&] {
        const int row = selectedResultRow();
        if (row < 0) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage3",
                                        QStringLiteral("Please select a row to delete.")));
            return;
        }
        if (MessageDlg(TranslatePhrase("frmListQuery", "QVMessage4",
                                       QStringLiteral("Are you sure you want to delete the row?")),
                       MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
            return;
        // The criteria are needed here for their included list ids, which tell the server where
        // the record is to be removed.
        const auto criteria = BuildListCriteria();
        const std::shared_ptr<QVRecipientRecord> record = Records().at(row);
        QVListManagerSoap &service = sharedListManager();
        // A suppression entry is identified by its first field and removed from the first included
        // list. The query is then executed again, so this branch does not adjust the paging count
        // itself.
        if (QueryKind() == 1) {
            service.RemoveSuppressionRecord(Session().SessionToken(), criteria->IncludeLists.value(0),
                                            record->Fields.value(0));
            ExecuteCriteria(false);
            return;
        }
        service.RemoveRecipient(Session().SessionToken(), criteria->IncludeLists, record->RecipientID);
        // A recipient deletion lowers the local count instead of rerunning the query. That has to
        // happen before the status text is written and before the page is fetched again, since
        // both follow the paging state.
        m_controller.Paging.removeRecord();
        ui->lbStatus->setText(
            TranslatePhrase("frmListQuery", "frmstring39", QStringLiteral("Total Results")) +
            QStringLiteral(": ") + QString::number(m_controller.Paging.ResultCount));
        btnGoPageClick();
    });
}

void TfrmListQuery::XPButton3Click()
{
    guarded([&] {
        const ArrayOfQVCategory categories = ListManager->GetListCategories(Token);
        auto dialog = std::make_unique<TfrmNewList>(this);
        dialog->setWindowTitle(tt("Save List"));
        ArrayOfQVListCategory listCategories;
        // The dialog expects list categories, so the general ones are copied over field by field.
        // Null entries are skipped.
        for (const auto &category : categories) {
            if (!category)
                continue;
            auto entry = std::make_shared<QVListCategory>();
            entry->ID = category->ID;
            entry->Name = category->Name;
            entry->ParentID = category->ParentID;
            listCategories.append(entry);
        }
        dialog->SetCategories(listCategories);
        // The list type is fixed to the first entry because the result of this query cannot be
        // saved here as another type.
        dialog->cbListType()->setCurrentIndex(0);
        dialog->cbListType()->setEnabled(false);
        dialog->ckCreateSmartlist()->setChecked(false);
        dialog->SetCategoryID(ChosenList ? ChosenList->CategoryID : ChosenCategoryID);
        // A chosen list that carries criteria is a smart list. Its name and description are
        // offered as defaults, so accepting them unchanged updates that list instead of creating
        // another.
        const bool chosenSmart = ChosenList && ChosenList->ListCriteria;
        if (chosenSmart) {
            dialog->txtName()->setText(ChosenList->Name);
            dialog->txtDescription()->setPlainText(ChosenList->Description);
            dialog->ckCreateSmartlist()->setChecked(true);
        }
        if (execModal(dialog.get()) != ModalResult::Ok)
            return;
        const QString name = dialog->txtName()->text();
        const QString description = dialog->txtDescription()->toPlainText();
        // The publish boxes supply the opt-in and opt-out flags, and the service calls below take
        // opt-out first. Both are plain booleans, so swapping them would compile without
        // complaint.
        const bool optIn = dialog->chkPublishAll()->isChecked();
        const bool optOut = dialog->chkPublish()->isChecked();
        const bool smart = dialog->ckCreateSmartlist()->isChecked();
        qint32 category = dialog->GetCategoryID();
        // A negative id means that the dialog has no category selected, and the category chosen on
        // the form is used instead.
        if (category < 0)
            category = ChosenCategoryID;
        ArrayOfQVListField fields = m_controller.resultListFields(true, QDateTime::currentDateTime());
        QVListManagerSoap &service = sharedListManager();
        const QString &token = Session().SessionToken();
        // The name decides between update and create. The comparison is exact, so a change of
        // letter case alone counts as a new list.
        const bool sameList = ChosenList && name == ChosenList->Name;
        if (smart) {
            const auto criteria = BuildListCriteria();
            qint32 listId = 0;
            // An update needs the chosen list to be smart already. Keeping a plain list's name
            // while ticking the smart box creates a new list. Either way the criteria are stored
            // and the refresh then fills the list, so no result rows are copied.
            if (chosenSmart && sameList) {
                listId = ChosenList->ID;
                service.UpdateList(token, listId, name, description, category, optOut, optIn, criteria,
                                   ChosenList->IsDefault);
            } else {
                listId = service.CreateRecipientList(token, name, description, category, optOut, optIn,
                                                     fields, criteria, false);
            }
            service.RefreshSmartLists(token, {listId});
            return;
        }
        qint32 listId = 0;
        if (sameList) {
            listId = ChosenList->ID;
            // Passing null criteria stores the list as a plain one. The default flag is carried
            // over from the chosen list so that the update does not change it.
            service.UpdateList(token, listId, name, description, category, optOut, optIn, nullptr,
                               ChosenList->IsDefault);
        } else {
            listId = service.CreateRecipientList(token, name, description, category, optOut, optIn, fields,
                                                 nullptr, false);
        }
        // One segment covering the whole result puts every row into the target list. With 1250
        // results it runs from offset 0 with a count of 1250. The list must exist first, because
        // the segment refers to its id.
        auto segment = std::make_shared<QVListSegment>();
        segment->ListID = listId;
        segment->Offset = 0;
        segment->Count = m_controller.Paging.ResultCount;
        service.SplitQueryResults(token, {segment}, false);
    });
}

// ---- Splitting and downloading ----

void TfrmListQuery::btnSaveListClick()
{
    guarded([&] {
        // The dialog has no parent, so the local pointer alone owns it. It receives the columns,
        // key, count and service it needs before it opens, and its result is not used here.
        auto dialog = std::make_unique<TfrmSaveList>(nullptr);
        for (const auto &column : m_controller.resultColumns())
            dialog->Columns.append(column);
        dialog->KeyColumn = m_controller.KeyColumn;
        dialog->RecordCount = m_controller.Paging.ResultCount;
        // Starts from the chosen list's category when there is one, the same rule that
        // XPButton3Click applies.
        dialog->CategoryID = ChosenList ? ChosenList->CategoryID : ChosenCategoryID;
        dialog->Token = Token;
        dialog->ListManager = ListManager;
        execModal(dialog.get());
    });
}

void TfrmListQuery::btnDownloadClick()
{
    guarded([&] {
        auto dialog = std::make_unique<TfrmDownloadList>(nullptr);
        dialog->Fields = m_controller.QueryFields;
        // The download dialog identifies the key by its field id, while the split dialog above is
        // given the key column.
        dialog->KeyFieldID = m_controller.PrimaryKeyFieldID;
        dialog->RecordCount = m_controller.Paging.ResultCount;
        dialog->QueryKind = QueryKind();
        dialog->Token = Token;
        // The form's own base path takes precedence, and the session's web service path fills in
        // when it is empty.
        dialog->BasePath = BasePath.isEmpty() ? Session().WebServiceBasePath : BasePath;
        dialog->ListManager = ListManager;
        execModal(dialog.get());
    });
}
