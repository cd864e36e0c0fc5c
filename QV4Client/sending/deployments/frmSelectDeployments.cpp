/*
 * Lets the user pick deployments by copying rows from a found list into a selected list. Showing
 * the dialog runs FormShow, which sets up the columns, fills the found list from the server by the
 * criteria dialog, then fetches the deployments already in DeploymentIDs for the selected list. A
 * mark is an image number kept in a row's first cell, and the add and remove buttons act on it. Of
 * the handlers, only Save writes DeploymentIDs, so cancelling leaves the caller's choice as it
 * was. m_selectionChanged records whether closing needs a question.
 */
#include "sending/deployments/frmSelectDeployments.h"

#include "sending/deployments/DeploymentColumns.h"
#include "sending/deployments/DeploymentCriteria.h"
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/dialogs/PickerImages.h"

#include "import/dropfolders/DropFolderHooks.h"
#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "shell/WindowPlacement.h"
#include "shell/frmMain.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmSelectDeployments.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeWidget>

using namespace QVWebServices;

namespace {

// Looks the phrase up under the "frmDeployMan" group. The text is read as Latin-1, so UTF-8
// literals with other characters would come out garbled.
QString deployManPhrase(const char *key, const char *text)
{
    return TranslatePhrase("frmDeployMan", key, QString::fromLatin1(text));
}

// Numbers other than the two marks, the "no results" row's included, get the style's information
// icon.
QIcon rowImage(int image)
{
    switch (image) {
    case TfrmSelectDeployments::MarkedImage:
        return pickerCheckImage(1);
    case TfrmSelectDeployments::UnmarkedImage:
        return pickerCheckImage(0);
    default:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}

// The number is the row's state and the icon only shows it, so both must be written together;
// isMarked and listClicked read the number back.
void setImage(QTreeWidgetItem *item, int image)
{
    item->setData(TfrmSelectDeployments::MarkColumn, TfrmSelectDeployments::ImageRole, image);
    item->setIcon(TfrmSelectDeployments::MarkColumn, rowImage(image));
}

// A row without an image number reads as 0 and so counts as unmarked.
bool isMarked(const QTreeWidgetItem *item)
{
    return item->data(TfrmSelectDeployments::MarkColumn, TfrmSelectDeployments::ImageRole).toInt() ==
           TfrmSelectDeployments::MarkedImage;
}

// Shows the main window's progress window for the length of a scope, a failure included.
class ProgressScope
{
public:
    explicit ProgressScope(QWidget *parent)
    {
        if (frmMain)
            frmMain->StartProgress(parent);
    }
    ~ProgressScope()
    {
        if (frmMain)
            frmMain->StopProgress();
    }
    // A copy would stop the progress window a second time when it is destroyed.
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;
};

// What the server is asked for: the fields behind the eight text columns that addRow writes. A new
// column needs its field here as well.
const ArrayOfQVDeploymentField &requestedFields()
{
    static const ArrayOfQVDeploymentField fields{
        QVDeploymentField::QVDF_ID,          QVDeploymentField::QVDF_CREATIVENAME,
        QVDeploymentField::QVDF_LISTNAMES,   QVDeploymentField::QVDF_CREATED,
        QVDeploymentField::QVDF_TOTAL,       QVDeploymentField::QVDF_SENT,
        QVDeploymentField::QVDF_PERCENTDONE, QVDeploymentField::QVDF_STATUS};
    return fields;
}

} // namespace

QString pickerStatusText(QVDeploymentStatus status)
{
    static const char *const words[] = {"Setup",      "Queued",  "Scheduled", "Prefetching",
                                        "Prefetched", "Sending", "Paused",    "Aborted",
                                        "Completed",  nullptr,   "Failed"};
    // The range is tested before the table is read, so an unknown status never indexes past the
    // eleven entries: 5 gives "Sending", while 11 falls back to the same word as the null entry.
    const int s = static_cast<int>(status);
    const char *word = s >= 0 && s <= 10 ? words[s] : nullptr;
    return TranslateText(QString::fromLatin1(word ? word : "NA"));
}

TfrmSelectDeployments::TfrmSelectDeployments(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSelectDeployments>())
{
    ui->setupUi(this);
    for (QTreeWidget *list : {ui->lvDeployments, ui->lvSelectedDeploys}) {
        // The server's texts, and the captions the columns set themselves.
        setControlTag(list, NoTranslateTag);
        list->setIconSize(QSize(PickerCheckSize, PickerCheckSize));
        list->header()->setSectionsMovable(true);
        connect(list, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem *item, int column) { guarded([&] { listClicked(item, column); }); });
    }
    setControlTag(ui->lblcc, NoTranslateTag);
    // The dialog is its Qt parent and deletes it. It lives as long as the picker, so its criteria
    // carry over from one refresh to the next.
    m_criteria = new TfrmDeployCriteria(this);
    // Ties a button's click to a member function, run inside guarded like the list clicks above.
    const auto on = [this](TXPButton *button, void (TfrmSelectDeployments::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ui->XPButton5, &TfrmSelectDeployments::XPButton5Click);
    on(ui->XPButton1, &TfrmSelectDeployments::XPButton1Click);
    on(ui->XPButton2, &TfrmSelectDeployments::XPButton2Click);
    on(ui->btnSave, &TfrmSelectDeployments::btnSaveClick);
    on(ui->btnCancel, &TfrmSelectDeployments::btnCancelClick);
}

// Defined here, where the generated Ui class is complete, as the unique_ptr needs that to delete
// it.
TfrmSelectDeployments::~TfrmSelectDeployments() = default;

// clang-format off
QTreeWidget *TfrmSelectDeployments::lvDeployments() const { return ui->lvDeployments; }
QTreeWidget *TfrmSelectDeployments::lvSelectedDeploys() const { return ui->lvSelectedDeploys; }
QLabel *TfrmSelectDeployments::lblcc() const { return ui->lblcc; }
TXPButton *TfrmSelectDeployments::XPButton5() const { return ui->XPButton5; }
TXPButton *TfrmSelectDeployments::XPButton1() const { return ui->XPButton1; }
TXPButton *TfrmSelectDeployments::XPButton2() const { return ui->XPButton2; }
TXPButton *TfrmSelectDeployments::btnSave() const { return ui->btnSave; }
TXPButton *TfrmSelectDeployments::btnCancel() const { return ui->btnCancel; }
// clang-format on

void TfrmSelectDeployments::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, fitOverMainWindow, [this] { FormShow(); });
}

// Called again before each fetch, so that the service follows the session's current base path.
void TfrmSelectDeployments::obtainProxy()
{
    m_service = GetQVSendMessageSoap(Session().WebServiceBasePath);
}

// The columns must be set up before the two fills, which write cells by column number.
// DeploymentIDs has to be set before the dialog is shown, because the selected list is filled from
// it here.
void TfrmSelectDeployments::FormShow()
{
    TranslateControl(this);
    obtainProxy();
    applyWindowSkin(this);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadTitleArrow(ui->img3);
    SetupColumns();
    RefreshDeployments();
    if (!DeploymentIDs.isEmpty())
        FillSelectedDeployments();
}

void TfrmSelectDeployments::SetupColumns()
{
    struct Column
    {
        QString caption;
        int width;
    };
    const Column columns[ColumnCount] = {
        {QString(), 25},
        {TranslateText(QStringLiteral("ID")), 50},
        {deployManPhrase("frmstring24", "Creative"), 120},
        {deployManPhrase("frmstring26", "Lists"), 80},
        {deployManPhrase("frmstring34", "Created"), 80},
        {deployManPhrase("frmstring39", "Total"), 55},
        {deployManPhrase("frmstring40", "Sent"), 55},
        {QStringLiteral("%") + deployManPhrase("frmstring42", "Done"), 48},
        {deployManPhrase("frmstring44", "Status"), 80},
    };
    for (QTreeWidget *list : {ui->lvDeployments, ui->lvSelectedDeploys}) {
        list->setColumnCount(ColumnCount);
        QStringList captions;
        for (const Column &column : columns)
            captions.append(column.caption);
        list->setHeaderLabels(captions);
        for (int c = 0; c < ColumnCount; ++c)
            list->setColumnWidth(c, columns[c].width);
        // No column can be dragged narrower than the 25 pixels of the mark column.
        list->header()->setMinimumSectionSize(25);
        // The server's order until the user sorts by a column.
        list->header()->setSortIndicator(-1, Qt::AscendingOrder);
        // Enabling sorting sorts at once by the header's indicator, so the indicator has to be
        // cleared first.
        list->setSortingEnabled(true);
    }
}

// The cells are filled before the row joins the list, so a list with sorting on never moves a
// half-filled row. The list then owns the item.
void TfrmSelectDeployments::addRow(QTreeWidget *list, const QVDeployment &d)
{
    auto *item = new QTreeWidgetItem;
    setImage(item, UnmarkedImage);
    item->setData(MarkColumn, DeploymentIdRole, d.ID);
    // The duplicate check compares this text and Save turns it back into a number, so it must stay
    // plain digits.
    item->setText(IdColumn, QString::number(d.ID));
    item->setText(CreativeColumn, d.CreativeName);
    item->setText(ListsColumn, d.ListNames);
    // Dates before 31 December 1899 are the server's "no date".
    item->setText(CreatedColumn, d.Created.isValid() && DateTimeToValue(d.Created) >= 1.0
                                     ? deploymentDateText(d.Created)
                                     : QString());
    item->setText(TotalColumn, QString::number(d.Total));
    item->setText(SentColumn, QString::number(d.Sent));
    item->setText(DoneColumn, QString::number(d.PercentDone) + QLatin1Char('%'));
    item->setText(StatusColumn, pickerStatusText(d.Status));
    list->addTopLevelItem(item);
}

// Sorting is off while rows are added, so that they are not sorted one by one. The list is cleared
// before the request, so a request that throws leaves it empty.
void TfrmSelectDeployments::RefreshDeployments()
{
    ProgressScope progress(this);
    QTreeWidget *list = ui->lvDeployments;
    list->setUpdatesEnabled(false);
    const int sortColumn = list->header()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = list->header()->sortIndicatorOrder();
    list->setSortingEnabled(false);
    list->clear();
    // Runs on every way out, an exception included; otherwise a failed request would leave the
    // list frozen and unsortable. The indicator goes back before sorting is enabled, which then
    // sorts the new rows once in the user's order.
    const auto restore = qScopeGuard([&] {
        list->header()->setSortIndicator(sortColumn, sortOrder);
        list->setSortingEnabled(true);
        list->setUpdatesEnabled(true);
    });

    obtainProxy();
    const DeploymentRequest request = deploymentRequest(m_criteria->criteria());
    m_deployments = m_service->GetDeployments(Session().SessionToken(), request.dateRange, request.scheduled,
                                              request.active, request.completed, request.excludeOneOffs,
                                              requestedFields(), request.searchByScheduledDate);
    for (const auto &deployment : std::as_const(m_deployments)) {
        if (deployment)
            addRow(list, *deployment);
    }
    if (list->topLevelItemCount() == 0) {
        auto *item = new QTreeWidgetItem;
        // This image is neither mark, so a click cannot toggle the row and the add button passes
        // over it.
        setImage(item, NoResultsImage);
        item->setText(CreativeColumn, deployManPhrase("frmstring1", "no results"));
        list->addTopLevelItem(item);
        list->setEnabled(false);
    } else {
        list->setEnabled(true);
    }
}

// Asks for the deployments one by one, leaving out IDs of 0 or less. All are fetched before the
// first row is added, so a call that throws leaves the selected list untouched.
void TfrmSelectDeployments::FillSelectedDeployments()
{
    obtainProxy();
    const QString token = Session().SessionToken();
    ArrayOfQVDeployment received;
    for (const qint32 id : std::as_const(DeploymentIDs)) {
        if (id > 0)
            received.append(m_service->GetDeployment(token, id));
    }
    for (const auto &deployment : std::as_const(received)) {
        if (deployment)
            addRow(ui->lvSelectedDeploys, *deployment);
    }
    m_deployments = received;
}

void TfrmSelectDeployments::listClicked(QTreeWidgetItem *item, int column)
{
    if (!item || column != MarkColumn)
        return;
    const int image = item->data(MarkColumn, ImageRole).toInt();
    // Only the two marks swap; a row with another image stays as it is.
    if (image == MarkedImage || image == UnmarkedImage)
        setImage(item, image == MarkedImage ? UnmarkedImage : MarkedImage);
}

// The list is fetched again however the criteria dialog was closed. The label comes last, so it
// keeps the old summary when the refresh throws.
void TfrmSelectDeployments::XPButton5Click()
{
    execModal(m_criteria);
    RefreshDeployments();
    ui->lblcc->setText(deploymentCriteriaSummary(m_criteria->criteria()));
}

// Copies the marked found rows that the selected list lacks, comparing by ID. With 12 and 15
// marked and 12 already selected, only 15 is added. The marks in the found list stay.
void TfrmSelectDeployments::XPButton1Click()
{
    QTreeWidget *found = ui->lvDeployments;
    QTreeWidget *selected = ui->lvSelectedDeploys;
    bool anyMarked = false;
    for (int row = 0; row < found->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = found->topLevelItem(row);
        if (!isMarked(item))
            continue;
        // Set before the duplicate check, so the message appears only when nothing is marked, not
        // when the marked rows are all present already.
        anyMarked = true;
        const QString id = item->text(IdColumn);
        bool present = false;
        for (int s = 0; s < selected->topLevelItemCount() && !present; ++s)
            present = selected->topLevelItem(s)->text(IdColumn) == id;
        if (present)
            continue;
        auto *copy = new QTreeWidgetItem;
        // Starts after the mark column, whose image is set separately so that the copy arrives
        // unmarked.
        for (int c = IdColumn; c < ColumnCount; ++c)
            copy->setText(c, item->text(c));
        setImage(copy, UnmarkedImage);
        selected->addTopLevelItem(copy);
        m_selectionChanged = true;
    }
    if (!anyMarked)
        ShowMessage(TranslateText(
            QStringLiteral("They were no deployments selected. Please select at least one deployment.")));
}

void TfrmSelectDeployments::XPButton2Click()
{
    QTreeWidget *selected = ui->lvSelectedDeploys;
    // Runs from the last row up, because taking a row shifts those below it: with rows 1 and 2
    // marked, 2 goes first and 1 keeps its number.
    for (int row = selected->topLevelItemCount() - 1; row >= 0; --row) {
        if (isMarked(selected->topLevelItem(row))) {
            // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
            delete selected->takeTopLevelItem(row);
            m_selectionChanged = true;
        }
    }
}

void TfrmSelectDeployments::btnSaveClick()
{
    // The list still holds the IDs the caller passed in, so it is emptied before the rows are
    // read. IDs and names are appended in pairs, and the same index means the same deployment in
    // both.
    DeploymentIDs.clear();
    DeploymentNames.clear();
    QTreeWidget *selected = ui->lvSelectedDeploys;
    for (int row = 0; row < selected->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = selected->topLevelItem(row);
        DeploymentIDs.append(item->text(IdColumn).toInt());
        DeploymentNames.append(item->text(CreativeColumn));
    }
    done(ModalResult::Ok);
}

// Closes without a question, even after changes; only reject() asks.
void TfrmSelectDeployments::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Returning without calling btnCancelClick keeps the dialog open.
void TfrmSelectDeployments::reject()
{
    // Escape or the close box: a changed selection is given up only when the user says so.
    if (m_selectionChanged &&
        !confirmYesNo(TranslateText(QStringLiteral("Discard the changes to the selected deployments?"))))
        return;
    btnCancelClick();
}

// An empty optional means cancelled, whereas saving an empty selected list returns a choice with
// no deployments. Callers must keep the two apart.
std::optional<DeploymentChoice> selectDeploymentsForDropFolder(QWidget *owner, const QList<qint32> &chosen)
{
    TfrmSelectDeployments picker(owner);
    picker.DeploymentIDs = chosen;
    if (execModal(&picker) != ModalResult::Ok)
        return std::nullopt;
    return DeploymentChoice{picker.DeploymentIDs, picker.DeploymentNames};
}
