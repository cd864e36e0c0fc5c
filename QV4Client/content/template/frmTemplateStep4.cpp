/*
 * Maps each link of the content to an action and rewrites the links with the action IDs. FindLinks
 * stores the links and the tail of one scan, FormShow makes one row per link in that order, and
 * FillCombos proposes an action for each. The combos show Choices, and a row may have one more
 * entry of its own behind them, so entryAt is the way from a combo index to an entry. A newly
 * defined action is only noted in Choices; ApplyActionMappings creates it, and needs rows and
 * links of the same scan.
 */
#include "content/template/frmTemplateStep4.h"

#include "content/template/TemplateStepRows.h"
#include "content/variables/frmNewEvent.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "ui_frmTemplateStep4.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace QVWebServices;
using namespace TemplateStepRows;

namespace {

// A newly defined action has no Event and so does not count as shared here, even when its Shared
// flag is set.
bool isSharedEntry(const TActionComboItem &entry)
{
    return entry.Event && (entry.IsShared || entry.Event->Shared);
}

void addChoice(QComboBox *combo, const TActionComboItem &entry)
{
    QString text = TranslateText(entry.displayName());
    if (entry.AutoNamed)
        text = TranslateText(QStringLiteral("Auto Named")) + QStringLiteral(": ") + entry.Name;
    combo->addItem(text);
    const int at = combo->count() - 1;
    if (entry.IsSeparator) {
        combo->setItemData(at, true, SeparatorRole);
        return;
    }
    const bool shared = isSharedEntry(entry);
    // Image 2 marks an entry without an event, 1 a shared action, and 0 another existing action or
    // an auto-named one.
    combo->setItemData(at, entry.AutoNamed ? 0 : !entry.Event ? 2 : shared ? 1 : 0, ImageRole);
    combo->setItemData(at, shared, SharedRole);
    combo->setItemData(at, entry.AutoCreate || entry.ManualCreate, BoldRole);
}

} // namespace

TfrmTemplateStep4::TfrmTemplateStep4(QWidget *parent)
    : TemplateStepPage(parent), ui(std::make_unique<Ui::TfrmTemplateStep4>())
{
    ui->setupUi(this);
    setUpRows(ui->cbAll, ui->sbVarsContents);
}

TfrmTemplateStep4::~TfrmTemplateStep4() = default;

bool TfrmTemplateStep4::FindLinks()
{
    if (!m_context.TemplateHTML || !m_context.TemplateEvents)
        return false;
    const LinkScan scan =
        findTemplateLinks(*m_context.TemplateHTML, m_context.contentType() == 1, m_context.beginText(),
                          m_context.endText(), m_context.creativeEvents());
    *m_context.TemplateEvents = scan.events;
    // Kept for rewriteLinks, which gets the tail together with the events of the same scan.
    LinkTail = scan.linkTail;
    return !m_context.TemplateEvents->isEmpty();
}

void TfrmTemplateStep4::placeControls(const RowWidgets &row, int width) const
{
    Q_UNUSED(width);
    row.Label->setGeometry(5, 23, 106, 13);
    row.Combo->setGeometry(112, 19, 490, 21);
    row.Button->setGeometry(607, 19, 21, 23);
}

// Makes all rows anew, so ticks and selections of an earlier showing are lost, while Choices, with
// the actions defined so far, is kept.
void TfrmTemplateStep4::FormShow()
{
    TranslateControl(this);
    for (const auto &row : std::as_const(Rows))
        dropRow(*row);
    Rows.clear();
    AutoNamedChoices.clear();
    const QList<TImpEvent> links = m_context.TemplateEvents ? *m_context.TemplateEvents : QList<TImpEvent>();
    for (const TImpEvent &link : links) {
        auto row = newRow(Rows);
        row->Label->setText(TranslateText(QStringLiteral("Existing Action:")));
        row->CheckBox->setText(linkCaption(link.Target));
        row->CheckBox->setToolTip(plainToolTip(link.Target));
        row->Button->setToolTip(TranslateText(QStringLiteral("Edit selected creative action")));
        row->AnchorText = link.AnchorText;
        row->HREF = link.Target;
        for (const auto &event : m_context.creativeEvents()) {
            // Only an auto-named event that the link already carries gives the row its extra combo
            // entry.
            if (event && event->AutoNamed && event->ID == link.EventID) {
                row->AutoMapped = true;
                row->AutoEventID = event->ID;
                row->AutoEventName = event->Name;
            }
        }
        row->Panel->show();
        Rows.append(row);
    }
    layoutRows();

    ui->cbAll->setChecked(false);
    NewActionCount = 0;
    // While set, ComboChange does not take the proposed selections for the user's own.
    Building = true;
    if (Choices.isEmpty())
        Choices = buildActionChoices(m_context.creativeEvents(), m_context.sharedEvents());
    FillCombos();
    Building = false;
    if (links.isEmpty() && m_context.currentStep() == 4)
        Timer1->start();
    ui->sbVars->setFrameShape(QFrame::Box);
}

// Indexes below the size of Choices mean the common entries, and the index equal to it the row's
// own auto-named one, or null if it has none. With 7 choices, 0 to 6 are common and 7 is the row's
// own.
std::shared_ptr<TActionComboItem> TfrmTemplateStep4::entryAt(int row, int index) const
{
    if (index < 0)
        return nullptr;
    if (index < Choices.size())
        return Choices.at(index);
    if (row >= 0 && row < Rows.size() && index == Choices.size())
        return Rows.at(row)->AutoNamedChoice;
    return nullptr;
}

// Refills each combo and picks its entry: a choice already made comes first, then a match for the
// link, then auto-create.
void TfrmTemplateStep4::FillCombos()
{
    const QString autoCreateText = TranslateText(QStringLiteral("Auto-Create"));
    for (int i = 0; i < Rows.size(); ++i) {
        const auto &row = Rows.at(i);
        row->Combo->clear();
        for (const auto &entry : std::as_const(Choices))
            addChoice(row->Combo, *entry);
        if (row->AutoMapped) {
            // Made once per row and used again on a refill, so an EventID it was given is not
            // lost.
            if (!row->AutoNamedChoice) {
                auto named = std::make_shared<TActionComboItem>();
                named->IsNew = true;
                named->AutoNamed = true;
                named->AutoEventID = row->AutoEventID;
                named->Name = row->AutoEventName;
                AutoNamedChoices.append(named);
                row->AutoNamedChoice = named;
            }
            addChoice(row->Combo, *row->AutoNamedChoice);
        }

        int selected = -1;
        int autoCreate = -1;
        const qint32 linkAction = actionIdInLink(row->HREF.toLower());
        // The last match wins. The auto-named entry stands last, so it beats a match by ID or by
        // URL.
        for (int at = 0; at < row->Combo->count(); ++at) {
            const auto entry = entryAt(i, at);
            if (!entry)
                continue;
            if (entry->AutoCreate)
                autoCreate = at;
            if (entry->AutoNamed && row->AutoMapped)
                selected = at;
            if (entry->Event && linkAction >= 0 && entry->Event->ID == linkAction)
                selected = at;
            if (entry->Event && entry->Event->URLS.contains(row->HREF))
                selected = at;
        }
        if (row->Changed && row->ChoiceIndex >= 0 && row->ChoiceIndex < row->Combo->count())
            selected = row->ChoiceIndex;
        row->Combo->setCurrentIndex(selected);
        // A match ticks the row; auto-create, whether chosen or a fallback, leaves the tick alone.
        if (selected >= 0 && !row->Combo->currentText().contains(autoCreateText))
            setRowChecked(i, true);
        if (selected < 0)
            row->Combo->setCurrentIndex(autoCreate);
        // Above zero, it keeps ComboChange from opening the window for a manual-create entry.
        ++m_filling;
        ComboChange(i);
        --m_filling;
    }
}

void TfrmTemplateStep4::ComboChange(int row)
{
    const auto &r = Rows.at(row);
    r->ChoiceIndex = r->Combo->currentIndex();
    if (!Building)
        r->Changed = true;
    auto entry = entryAt(row, r->ChoiceIndex);
    if (!entry)
        return;
    if (entry->ManualCreate && m_filling == 0) {
        ShowActionWindow(row);
    } else if (entry->IsSeparator && r->ChoiceIndex > 0) {
        r->Combo->setCurrentIndex(r->ChoiceIndex - 1);
        r->ChoiceIndex = r->Combo->currentIndex();
    }
    // Read from the combo, since cancelling the window can set ChoiceIndex to -1 while the combo
    // keeps its item.
    entry = entryAt(row, r->Combo->currentIndex());
    if (!entry)
        return;
    if (!entry->Event)
        r->Label->setText(TranslateText(QStringLiteral("New Action:")));
    else if (isSharedEntry(*entry))
        r->Label->setText(TranslateText(QStringLiteral("Shared Action:")));
    else
        r->Label->setText(TranslateText(QStringLiteral("Existing Action:")));
}

void TfrmTemplateStep4::ButtonClick(int row)
{
    ShowActionWindow(row);
}

// Shows the window for the row's entry: an existing action with its name locked, or the input for
// a new one.
void TfrmTemplateStep4::ShowActionWindow(int row)
{
    const auto r = Rows.at(row);
    const auto entry = entryAt(row, r->Combo->currentIndex());
    if (!entry)
        return;
    TfrmNewEvent window(this);
    window.LocalOnly = true;
    window.IsModify = true;
    window.ActionRow = r->Panel;
    QList<WizardActionChoice> known;
    for (const auto &choice : std::as_const(Choices))
        known.append(WizardActionChoice{choice->Event, choice->Name});
    window.WizardChoices = known;
    if (entry->Event) {
        window.lockActionName();
        window.setShareVisible(false);
        window.EventID = entry->Event->ID;
        window.setActionName(entry->Event->Name);
        window.Event = entry->Event;
    } else {
        window.IsModify = false;
        window.setAdvancedVisible(false);
    }
    window.setLinkTexts(r->HREF, r->AnchorText);

    const int result = execModal(&window);
    // A window closed with Ok still counts as cancelled when its title is the translated word for
    // it.
    const bool done =
        result == ModalResult::Ok &&
        window.windowTitle() != TranslatePhrase("frmNewEvent", "frmstring1", QStringLiteral("canceled"));
    if (entry->IsNew) {
        if (done) {
            auto defined = std::make_shared<TActionComboItem>();
            defined->IsNew = true;
            defined->Name = window.actionName();
            defined->Shared = window.shareAction();
            defined->Notify = window.notifyAction();
            Choices.append(defined);
            r->Label->setText(TranslateText(QStringLiteral("New Action:")));
            // The new entry is last, at 9 when there were 9 before. FillCombos keeps this index
            // only with Changed set; otherwise a link match would win over it.
            r->ChoiceIndex = int(Choices.size()) - 1;
            r->Changed = true;
            FillCombos();
            ++NewActionCount;
        } else {
            // Out of range, so the next FillCombos goes by the link's match instead.
            r->ChoiceIndex = -1;
        }
    }
    if (entry->Event && window.Event)
        entry->Event = window.Event;
}

// Returns the first row still on the manual-create entry, ticked or not. The optional tells "no
// such row" from a link with an empty target.
std::optional<QString> TfrmTemplateStep4::UnmappedManualLink() const
{
    for (int i = 0; i < Rows.size(); ++i) {
        const auto entry = entryAt(i, Rows.at(i)->Combo->currentIndex());
        if (entry && entry->ManualCreate)
            return Rows.at(i)->HREF;
    }
    return std::nullopt;
}

// Turns each row into an action ID, creating or importing actions where needed, and then rewrites
// the links in one go. Without rows it does nothing.
void TfrmTemplateStep4::ApplyActionMappings()
{
    if (Rows.isEmpty() || !m_context.ProcessedHTML || !m_context.TemplateEvents)
        return;
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    // Declared before hide and so destroyed after it, because hide still uses the progress window
    // in its destructor.
    std::unique_ptr<TfrmProgress> ownProgress;
    TfrmProgress *progress = frmProgress.get();
    if (!progress) {
        ownProgress = std::make_unique<TfrmProgress>(window());
        progress = ownProgress.get();
    }
    progress->pbar.SetMax(int(Rows.size()));
    progress->lblStatus.SetCaption(TranslateText(QStringLiteral("Mapping Actions")));
    progress->Show();
    // Hides the progress window on the way out, also when a server call throws.
    struct HideProgress
    {
        TfrmProgress *progress;
        ~HideProgress() { progress->Hide(); }
    } hide{progress};

    // Holds one place per row, so that place i belongs to link i: three links with the second
    // unticked give an ID, no value and an ID.
    QList<std::optional<qint32>> actions;
    for (int i = 0; i < Rows.size(); ++i) {
        const auto &row = Rows.at(i);
        std::optional<qint32> action;
        const auto entry = entryAt(i, row->Combo->currentIndex());
        if (row->CheckBox->isChecked() && entry && !entry->IsSeparator && !entry->ManualCreate) {
            progress->pbar.SetPosition(i + 1);
            if (entry->AutoCreate) {
                // Made once per link, so a finish tried again does not make it twice.
                if (row->CreatedEventID == 0) {
                    WsCreateEvent(autoActionName(row->HREF), false, false);
                    // Taken over at once, before the next creation puts another ID there.
                    row->CreatedEventID = Session().NewEventID;
                }
                action = row->CreatedEventID;
            } else if (entry->IsNew) {
                // A defined or auto-named action is made once, however many links it tracks.
                if (entry->EventID == 0) {
                    WsCreateEvent(entry->Name, entry->Shared, entry->Notify);
                    entry->EventID = Session().NewEventID;
                }
                action = entry->EventID;
            } else if (entry->Event && entry->IsShared) {
                try {
                    WsImportSharedEvents(Session().CurrentCreativeID, entry->Event->ID);
                } catch (...) {
                    // The action may be in the creative already; the link is tracked either way.
                }
                action = entry->Event->ID;
            } else if (entry->Event) {
                action = entry->Event->ID;
            }
        }
        actions.append(action);
    }
    // Written only once every action is known, so a failure leaves the content as it was.
    *m_context.ProcessedHTML = rewriteLinks(*m_context.TemplateEvents, actions, LinkTail);
}
