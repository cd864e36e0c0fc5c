/*
 * Lets the user tick creatives and choose one of seven date ranges, then gives both back as new
 * server objects. Init fetches the categories and fills the tree and date boxes from the last
 * criteria, while FormShow writes texts and colours on showing. The widgets themselves hold the
 * answer: GetCreatives and GetDateRanges read check marks, the combo index and the dates directly.
 * Init should therefore run before the dialog is shown, and the getters after it closes with Ok.
 */
#include "reports/delivery/frmReportCriteria.h"

#include "ui_frmReportCriteria.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "reports/delivery/DelivPerfLogic.h"
#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include <QEvent>
#include <QTreeWidget>

namespace qvws = QVWebServices;

namespace {

QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmReportCriteria", key, QString::fromLatin1(text));
}

// Holds the creative's ID on its tree node, so that GetCreatives can return it without searching
// CreativeCategories.
constexpr int CreativeRole = Qt::UserRole + 1;

} // namespace

TfrmReportCriteria::TfrmReportCriteria(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmReportCriteria>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmReportCriteria"));
    const QDate today = QDate::currentDate();
    ui->dFrom->setDate(today);
    ui->dTo->setDate(today);
    // The seven entries are added empty because Init may select an index before FormShow has
    // written their texts, and setCurrentIndex needs an existing entry.
    for (int i = 0; i < 7; ++i)
        ui->cbDateRange->addItem(QString());
    ui->tvCreatives->setSortingEnabled(true);
    ui->tvCreatives->sortByColumn(0, Qt::AscendingOrder);

    // The activated signal comes only from the user's choice, so code that calls setCurrentIndex
    // must call cbDateRangeSelect itself, as Init does.
    connect(ui->cbDateRange, &QComboBox::activated, this, [this] { cbDateRangeSelect(); });
    // The clicked signal is not emitted by setChecked, so only a real click on the box spreads its
    // state over the tree.
    connect(ui->cbSelAllCreatives, &QCheckBox::clicked, this, [this] { cbSelAllCreativesClick(); });
    connect(ui->tvCreatives, &QTreeWidget::itemChanged, this, &TfrmReportCriteria::creativeChanged);
    connect(ui->btnDone, &QPushButton::clicked, this, [this] { btnDoneClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    for (QWidget *box : {static_cast<QWidget *>(ui->cbDateRange), static_cast<QWidget *>(ui->dFrom),
                         static_cast<QWidget *>(ui->dTo)})
        box->installEventFilter(this);
}

bool TfrmReportCriteria::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel changes a choice or a date only in the box that has the focus.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        !static_cast<QWidget *>(watched)->hasFocus()) {
        // Returning true keeps the event from the box, while ignore() lets Qt offer it to the
        // parent, so a surrounding area can still scroll.
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TfrmReportCriteria::~TfrmReportCriteria() = default;

// show() and exec() both end in setVisible, so hooking in here runs FormShow without the caller
// having to ask for it.
void TfrmReportCriteria::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmReportCriteria::Init(const QString &token, const qvws::ArrayOfQVRCreative &creatives,
                              const qvws::ArrayOfQVRDateRange &dateRanges)
{
    const auto reporting = qvws::GetQVReportingSoap(Session().WebServiceBasePath);
    CreativeCategories = reporting->GetCreativeCategories(token);

    // Only the IDs of the earlier creatives matter. One that the server no longer lists gets no
    // node and so drops out of the selection.
    QSet<qint32> chosen;
    for (const auto &creative : creatives) {
        if (creative)
            chosen.insert(creative->ID);
    }
    // Held until Init returns: setCheckState would otherwise send itemChanged to creativeChanged
    // while the tree is still half built.
    const QSignalBlocker blocker(ui->tvCreatives);
    ui->tvCreatives->clear();
    for (const auto &category : std::as_const(CreativeCategories)) {
        if (!category)
            continue;
        auto *root = new QTreeWidgetItem(ui->tvCreatives, {category->Name});
        // A category row is only a heading: without the selectable and checkable flags it cannot
        // be ticked.
        root->setFlags(Qt::ItemIsEnabled);
        for (const auto &creative : category->Creatives) {
            if (!creative)
                continue;
            auto *node = new QTreeWidgetItem(root, {creative->Name});
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            node->setData(0, CreativeRole, creative->ID);
            node->setCheckState(0, chosen.contains(creative->ID) ? Qt::Checked : Qt::Unchecked);
        }
    }

    // One unticked creative is enough to clear "Select All". A tree without creatives leaves this
    // true, so the box ends up ticked.
    bool all = true;
    for (QTreeWidgetItem *node : creativeNodes())
        all = all && node->checkState(0) == Qt::Checked;
    setSelectAll(true);
    if (!all)
        setSelectAll(false);

    // Only the first range is read; without one the first choice stands.
    const auto first = dateRanges.isEmpty() ? nullptr : dateRanges.first();
    const int choice = first ? delivperf::choiceOfRangeType(first->RangeType) : 0;
    ui->cbDateRange->setCurrentIndex(choice);
    // Choices 4 to 6 take their first date from Date1, and only 6 uses Date2. For the other
    // choices the boxes keep the dates they had, which are today's after construction.
    if (first && (choice == 4 || choice == 5 || choice == 6))
        ui->dFrom->setDate(first->Date1.date());
    if (first && choice == 6)
        ui->dTo->setDate(first->Date2.date());
    cbDateRangeSelect();
}

void TfrmReportCriteria::setSelectAll(bool checked)
{
    SelectAllGuard = true;
    ui->cbSelAllCreatives->setChecked(checked);
    SelectAllGuard = false;
}

// Walks exactly two levels and returns only the lower one, so callers never meet a category row.
// The tree owns the nodes, and the next Init deletes them, so the list must not be kept.
QList<QTreeWidgetItem *> TfrmReportCriteria::creativeNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (int r = 0; r < ui->tvCreatives->topLevelItemCount(); ++r) {
        QTreeWidgetItem *root = ui->tvCreatives->topLevelItem(r);
        for (int c = 0; c < root->childCount(); ++c)
            nodes.append(root->child(c));
    }
    return nodes;
}

void TfrmReportCriteria::FormShow()
{
    TranslateControl(this);
    setWindowTitle(T("Report Criteria", "frmtitle"));
    const char *items[][2] = {{"Today", "cbItems0"},
                              {"Week-To-Date", "cbItems1"},
                              {"Month-To-Date", "cbItems2"},
                              {"Year-To-Date", "cbItems3"},
                              {"Before specified date", "cbItems4"},
                              {"Since specified date", "cbItems5"},
                              {"Between two dates", "cbItems6"}};
    // Texts are replaced in place, which keeps the index chosen by Init. Clearing and refilling
    // the combo would lose it.
    for (int i = 0; i < 7; ++i)
        ui->cbDateRange->setItemText(i, T(items[i][0], items[i][1]));
    ui->img1->setToolTip(QString());
    ui->img2->setToolTip(QString());
    applyWindowSkin(this);
    setBold(ui->lbl1);
    setBold(ui->lbl2);
    if (const auto &skin = Session().SkinInfo)
        paintBackground(ui->pnlCreativeButtons, colorFromSkinText(skin->UIColor1));
    loadTitleArrow(ui->img1);
    loadTitleArrow(ui->img2);
}

// Fits the date boxes to the choice: 0 to 3 show none, 4 and 5 show dFrom under "Before:" or
// "Since:", and 6 shows both boxes with "From:" on the first.
void TfrmReportCriteria::cbDateRangeSelect()
{
    const int choice = ui->cbDateRange->currentIndex();
    ui->dFrom->setVisible(choice >= 4 && choice <= 6);
    ui->dTo->setVisible(choice == 6);
    if (choice == 4)
        ui->lblFrom->setText(T("Before", "frmstring2") + QLatin1Char(':'));
    else if (choice == 5)
        ui->lblFrom->setText(T("Since", "frmstring3") + QLatin1Char(':'));
    else if (choice == 6)
        ui->lblFrom->setText(T("From", "frmstring4") + QLatin1Char(':'));
    // isVisibleTo(this) tells whether the box would show once the dialog does. isVisible() would
    // be false here while Init runs on a hidden dialog, and the labels would stay hidden.
    ui->lblFrom->setVisible(ui->dFrom->isVisibleTo(this));
    ui->lblTo->setVisible(ui->dTo->isVisibleTo(this));
}

void TfrmReportCriteria::cbSelAllCreativesClick()
{
    if (SelectAllGuard) {
        SelectAllGuard = false;
        return;
    }
    const Qt::CheckState state = ui->cbSelAllCreatives->isChecked() ? Qt::Checked : Qt::Unchecked;
    const QSignalBlocker blocker(ui->tvCreatives);
    for (QTreeWidgetItem *node : creativeNodes())
        node->setCheckState(0, state);
    ui->tvCreatives->viewport()->update();
}

// Works in one direction only: ticking the last open creative by hand does not tick "Select All"
// again. The parent test leaves out category rows.
void TfrmReportCriteria::creativeChanged(QTreeWidgetItem *item, int column)
{
    // Unchecking one creative takes back "Select All" without touching the others.
    if (column == 0 && item && item->parent() && item->checkState(0) == Qt::Unchecked &&
        ui->cbSelAllCreatives->isChecked())
        setSelectAll(false);
}

// Closes with Ok at the first ticked creative. If none is ticked, the dialog stays open after the
// message, so an accepted dialog has at least one creative.
void TfrmReportCriteria::btnDoneClick()
{
    for (QTreeWidgetItem *node : creativeNodes()) {
        if (node->checkState(0) == Qt::Checked) {
            done(ModalResult::Ok);
            return;
        }
    }
    ShowMessage(T("Please select at least one creative.", "frmstring1"));
}

// Fills in only ID and Name, the name as shown in the tree. The result follows the tree's sorted
// order and not the order passed to Init.
qvws::ArrayOfQVRCreative TfrmReportCriteria::GetCreatives() const
{
    qvws::ArrayOfQVRCreative creatives;
    for (QTreeWidgetItem *node : creativeNodes()) {
        if (node->checkState(0) != Qt::Checked)
            continue;
        auto creative = std::make_shared<qvws::QVRCreative>();
        creative->ID = node->data(0, CreativeRole).toInt();
        creative->Name = node->text(0);
        creatives.append(creative);
    }
    return creatives;
}

// Returns exactly one range, the counterpart of what Init reads. Choice 5 sets Date1 to midnight
// of dFrom and leaves Date2 alone, choice 6 sets both, and choices 0 to 3 send the range type
// without dates.
qvws::ArrayOfQVRDateRange TfrmReportCriteria::GetDateRanges() const
{
    auto range = std::make_shared<qvws::QVRDateRange>();
    const int choice = ui->cbDateRange->currentIndex();
    range->RangeType = delivperf::rangeTypeOfChoice(choice);
    if (choice >= 4)
        range->Date1 = QDateTime(ui->dFrom->date(), QTime(0, 0));
    if (choice == 6)
        range->Date2 = QDateTime(ui->dTo->date(), QTime(0, 0));
    return {range};
}
