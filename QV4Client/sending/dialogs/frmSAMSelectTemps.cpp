/*
 * Lets the user choose at most one HTML and one text content item, or switch to proof mode, which
 * ticks both lists and blocks them. The session keeps a choice in two forms: an index into its
 * template list and a content ID in TemplateValue. A click writes both through chooseRow, and
 * FillLists draws the rows again from the indexes. The criteria button hands the same data to
 * TfrmEditVariable and turns its combo positions back into indexes. Done drops indexes that point
 * at no item and builds the text the caller reads.
 */
#include "sending/dialogs/frmSAMSelectTemps.h"

#include "sending/dialogs/PickerImages.h"

#include "content/variables/frmEditVariable.h"
#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "ui_frmSAMSelectTemps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

using namespace QVWebServices;

namespace {

// Keys are looked up under this form's name, so the same key in another dialog can have its own
// text.
QString phrase(const char *key, const char *english)
{
    return TranslatePhrase("frmSAMSelectTemps", key, QString::fromLatin1(english));
}

// Three columns: a fixed one for the check, the name, and a narrow fixed one at the right. In a
// header 300 wide the name gets 300 - 22 - 18 = 260.
void setUpList(QTreeWidget *list)
{
    list->setIconSize(QSize(PickerCheckSize, PickerCheckSize));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView *header = list->header();
    // Otherwise the last column would take the spare width that is meant for the name.
    header->setStretchLastSection(false);
    // Lowered before the sizes are set, because resizeSection() does not go below the minimum and
    // the style's own may exceed 18.
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(0, 22);
    header->resizeSection(2, 18);
}

// 0 or 1 for a row that can be chosen, -1 for the "(None Available)" line, which the click and
// proof-mode code must skip.
int imageOf(const QTreeWidgetItem *row)
{
    return row->data(0, PickerRole::Image).toInt();
}

// The choice in the session: an index into the items, -1 for none; an index that points at no item
// means none as well.
bool chosenInside(qint32 index, const ArrayOfQVSAMTemplate &items)
{
    return index >= 0 && index < items.size();
}

// The index must already have passed chosenInside, since at() does no recovery. A null item gives
// an empty name.
QString nameAt(const ArrayOfQVSAMTemplate &items, qint32 index)
{
    const auto &item = items.at(index);
    return item ? item->Name : QString();
}

// Creates the value on first use, so callers can write to it without a null test. The result
// refers to the session's own pointer and follows it when another value is assigned there.
std::shared_ptr<QVTemplateValue> &templateValue()
{
    QVSession &s = Session();
    if (!s.TemplateValue)
        s.TemplateValue = std::make_shared<QVTemplateValue>();
    return s.TemplateValue;
}

} // namespace

TfrmSAMSelectTemps::TfrmSAMSelectTemps(QWidget *owner, bool proofMode)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSAMSelectTemps>()), m_proofMode(proofMode)
{
    ui->setupUi(this);
    setUpList(ui->lvTemps);
    setUpList(ui->lvAlt);
    ui->lvTemps->viewport()->installEventFilter(this);
    ui->lvAlt->viewport()->installEventFilter(this);
    // toggled also fires when code changes the box, which FormShow relies on to start proof mode.
    connect(ui->chkProofMode, &QCheckBox::toggled, this,
            [this] { guarded([this] { chkProofModeClick(); }); });
    connect(ui->btnCriteria, &QPushButton::clicked, this,
            [this] { guarded([this] { btnCriteriaClick(); }); });
    connect(ui->btnNext1, &QPushButton::clicked, this, [this] { guarded([this] { btnNext1Click(); }); });
}

TfrmSAMSelectTemps::~TfrmSAMSelectTemps() = default;

// Proof mode is not written to the session by this dialog, so the caller has to ask here.
bool TfrmSAMSelectTemps::proofModeChecked() const
{
    return ui->chkProofMode->isChecked();
}

QString TfrmSAMSelectTemps::templatesText() const
{
    return m_templatesText;
}

QTreeWidget *TfrmSAMSelectTemps::lvTemps() const
{
    return ui->lvTemps;
}
QTreeWidget *TfrmSAMSelectTemps::lvAlt() const
{
    return ui->lvAlt;
}
QCheckBox *TfrmSAMSelectTemps::chkProofMode() const
{
    return ui->chkProofMode;
}
TXPButton *TfrmSAMSelectTemps::btnCriteria() const
{
    return ui->btnCriteria;
}
TXPButton *TfrmSAMSelectTemps::btnNext1() const
{
    return ui->btnNext1;
}

void TfrmSAMSelectTemps::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmSAMSelectTemps::FormShow()
{
    TranslateControl(this);
    setWindowTitle(phrase("frmtitle", "Select Content"));
    applyDialogSkin(this, ui->lbl1, ui->imgArrow);
    setBold(ui->lbl2);
    loadTitleArrow(ui->imgarrow2);
    loadTitleArrow(ui->imgarrow3);
    // The rows must exist before proof mode is applied, because its handler ticks the rows it
    // finds.
    FillLists();
    if (m_proofMode) {
        // Checking the box runs its handler; a box already checked gets it run all the same.
        const bool wasChecked = ui->chkProofMode->isChecked();
        ui->chkProofMode->setChecked(true);
        if (wasChecked)
            chkProofModeClick();
    }
}

// The role is what the code reads back through imageOf, the icon is what the list draws; setting
// them in one place keeps them equal.
void TfrmSAMSelectTemps::setImage(QTreeWidgetItem *row, int image)
{
    row->setData(0, PickerRole::Image, image);
    row->setIcon(0, image < 0 ? QIcon() : pickerCheckImage(image));
}

void TfrmSAMSelectTemps::FillLists()
{
    const QVSession &s = Session();
    // Row i stands for item i, and chooseRow stores the row number as the index. A null item
    // therefore still gets a row, blank and with ID 0, so that the items after it do not shift.
    const auto fill = [this](QTreeWidget *list, const ArrayOfQVSAMTemplate &items, qint32 chosen) {
        list->clear();
        for (int i = 0; i < items.size(); ++i) {
            const auto &item = items.at(i);
            auto *row = new QTreeWidgetItem(list);
            row->setText(1, item ? item->Name : QString());
            row->setData(0, PickerRole::StateIndex, item ? item->ID : 0);
            setImage(row, i == chosen ? 1 : 0);
            if (i == chosen)
                list->setCurrentItem(row);
        }
    };
    fill(ui->lvTemps, s.HTMLTemplates, s.SelectedHTMLTemplate);
    fill(ui->lvAlt, s.TextTemplates, s.SelectedTextTemplate);
    // Only the text list gets a placeholder; an empty HTML list stays empty.
    if (ui->lvAlt->topLevelItemCount() == 0) {
        auto *none = new QTreeWidgetItem(ui->lvAlt);
        none->setText(1, phrase("frmstring1", "(None Available)"));
        setImage(none, -1);
        // Not selectable: the list refuses to move onto it.
        none->setFlags(Qt::ItemIsEnabled);
    }
}

bool TfrmSAMSelectTemps::eventFilter(QObject *watched, QEvent *event)
{
    // Both presses of a double click come as presses: each one chooses or takes back.
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (watched == ui->lvTemps->viewport())
            guarded([&] { lvTempsMouseDown(at); });
        else if (watched == ui->lvAlt->viewport())
            guarded([&] { lvAltMouseDown(at); });
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSAMSelectTemps::lvTempsMouseDown(const QPoint &at)
{
    chooseRow(ui->lvTemps, at, true);
}

void TfrmSAMSelectTemps::lvAltMouseDown(const QPoint &at)
{
    chooseRow(ui->lvAlt, at, false);
}

// Clears the list's ticks, then either ticks the clicked row or, if it was the chosen one, leaves
// none. The other list is not touched.
void TfrmSAMSelectTemps::chooseRow(QTreeWidget *list, const QPoint &at, bool html)
{
    // Proof mode disables both lists, and a press the filter still sees must not change the choice
    // then.
    if (!list->isEnabled())
        return;
    QTreeWidgetItem *row = list->itemAt(at);
    if (!row || imageOf(row) < 0)
        return;
    // Has to be read before the loop below, which sets the images to 0.
    const bool wasChosen = imageOf(row) == 1;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (imageOf(list->topLevelItem(i)) >= 0)
            setImage(list->topLevelItem(i), 0);
    }
    QVSession &s = Session();
    // These references let one piece of code serve both lists. Clicking row 2 with ID 57 stores
    // index 2 and content ID 57; clicking it again stores -1 and 0.
    qint32 &selected = html ? s.SelectedHTMLTemplate : s.SelectedTextTemplate;
    const std::shared_ptr<QVTemplateValue> &value = templateValue();
    qint32 &contentID = html ? value->HtmlTemplate : value->TextTemplate;
    if (wasChosen) {
        selected = -1;
        contentID = 0;
    } else {
        setImage(row, 1);
        selected = list->indexOfTopLevelItem(row);
        contentID = row->data(0, PickerRole::StateIndex).toInt();
    }
}

// The ticks only show that proof mode covers all items, as the chosen indexes become -1 either
// way. Choosing a row, then checking and unchecking the box, leaves nothing chosen.
void TfrmSAMSelectTemps::chkProofModeClick()
{
    const bool on = ui->chkProofMode->isChecked();
    ui->lvTemps->setEnabled(!on);
    ui->lvAlt->setEnabled(!on);
    ui->btnCriteria->setEnabled(!on);
    for (QTreeWidget *list : {ui->lvTemps, ui->lvAlt}) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (imageOf(list->topLevelItem(i)) >= 0)
                setImage(list->topLevelItem(i), on ? 1 : 0);
        }
    }
    QVSession &s = Session();
    s.SelectedHTMLTemplate = -1;
    s.SelectedTextTemplate = -1;
}

void TfrmSAMSelectTemps::btnCriteriaClick()
{
    QVSession &s = Session();
    const std::shared_ptr<QVTemplateValue> &value = templateValue();
    // value() gives a null pointer for an index outside the list, -1 included, and the content ID
    // then stays as it was.
    if (const auto html = s.HTMLTemplates.value(s.SelectedHTMLTemplate))
        value->HtmlTemplate = html->ID;
    if (const auto text = s.TextTemplates.value(s.SelectedTextTemplate))
        value->TextTemplate = text->ID;

    TfrmEditVariable editor(this);
    // The editor works on the session's own lists through these pointers, so they must not be
    // replaced while it is open.
    editor.HtmlTemplateList = &s.HTMLTemplates;
    editor.TextTemplateList = &s.TextTemplates;
    editor.ContentValue = value;
    editor.VariableValue = nullptr;
    editor.Variables = &s.CreativeVariables;
    const int result = execModal(&editor);
    // Taken whatever the result, while the indexes change only on Ok.
    if (editor.ContentValue)
        s.TemplateValue = editor.ContentValue;
    if (result == ModalResult::Ok) {
        // The combos list "None" first, then the items in the session's order.
        const auto indexIn = [](int comboIndex, const ArrayOfQVSAMTemplate &items) {
            // Position 0, "None", becomes -1 and position 3 becomes index 2. A combo with no
            // current entry gives -2, which chosenInside also turns into -1.
            const int index = comboIndex - 1;
            return chosenInside(index, items) ? index : -1;
        };
        s.SelectedHTMLTemplate = indexIn(editor.cbHtmlTemplate()->currentIndex(), s.HTMLTemplates);
        s.SelectedTextTemplate = indexIn(editor.cbTextTemplate()->currentIndex(), s.TextTemplates);
    }
    // After Cancel the value is the one the editor was given, so the choice shown stays with it.
    FillLists();
}

void TfrmSAMSelectTemps::btnNext1Click()
{
    QVSession &s = Session();
    m_templatesText.clear();
    // An index left from a longer list is reset first, because nameAt below needs a valid one.
    if (!chosenInside(s.SelectedHTMLTemplate, s.HTMLTemplates))
        s.SelectedHTMLTemplate = -1;
    if (!chosenInside(s.SelectedTextTemplate, s.TextTemplates))
        s.SelectedTextTemplate = -1;
    const bool html = s.SelectedHTMLTemplate >= 0;
    const bool text = s.SelectedTextTemplate >= 0;
    // Both names are joined as "Spring, Plain"; one alone stands without a comma. With neither, as
    // in proof mode, the text stays empty.
    if (html && text)
        m_templatesText = nameAt(s.HTMLTemplates, s.SelectedHTMLTemplate) + QStringLiteral(", ") +
                          nameAt(s.TextTemplates, s.SelectedTextTemplate);
    else if (html)
        m_templatesText = nameAt(s.HTMLTemplates, s.SelectedHTMLTemplate);
    else if (text)
        m_templatesText = nameAt(s.TextTemplates, s.SelectedTextTemplate);
    done(ModalResult::Ok);
}

// Ends with ModalResult::Ok through Done's handler, so the caller cannot tell closing from Done.
void TfrmSAMSelectTemps::reject()
{
    guarded([this] { btnNext1Click(); });
}
