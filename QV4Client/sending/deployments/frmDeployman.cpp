/*
 * Runs the window that lists deployments, fetched by criteria and column choices which are stored
 * as user data through the creative builder service. Two child dialogs hold that state, and the
 * list model shows the rows. The constructor loads both settings, the first show sets up the
 * columns and fetches, and later changes end in RefreshDeployments. That method turns the criteria
 * into a request, asks for the fields of the checked columns and hands the answer to the model.
 * Column setup has to come before widths are applied, because the widths are looked up by the
 * model's current columns.
 */
#include "sending/deployments/frmDeployman.h"

#include "sending/deployments/DeploymentActions.h"
#include "sending/deployments/DeploymentColumns.h"
#include "sending/deployments/DeploymentListModel.h"
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/dialogs/frmDeployCols.h"

#include "server/QVUtils.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmDeployman.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

using namespace QVWebServices;

// A QPointer turns null by itself when the window is destroyed, so users must test it before each
// use. The constructor overwrites it, so it names the window built last.
QPointer<TfrmDeployman> frmDeployman;

namespace {

// These strings are the keys under which settings are stored. Changing one makes settings saved
// under the old key unreachable.
const QString DeployMan = QStringLiteral("DeployMan");
const QString DeploymentCriteriaName = QStringLiteral("DeploymentCriteria");
const QString DefaultCols = QStringLiteral("DefaultCols");

// Both the width given to the icon column and its minimum when the user drags it; the 16-pixel
// icon leaves 9 pixels to spare.
constexpr int IconColumnWidth = 25;

} // namespace

TfrmDeployman::TfrmDeployman(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmDeployman>())
{
    ui->setupUi(this);
    frmDeployman = this;
    setWindowFlags(Qt::Widget);

    m_model = new DeploymentListModel(this);
    QTableView *list = ui->lvDeployments;
    list->setModel(m_model);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height follows the font: a font 16 pixels high gives rows of 22, which also leaves
    // room for the 16-pixel icon.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->setIconSize(QSize(16, 16));
    QHeaderView *header = list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(10);
    // Section -1 means no sort indicator. It is set before the connection below, so it does not
    // reach the model as a sort request.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #DFDFDF; }"));
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, QColor(0xF0, 0xF2, 0xF4));
    list->setPalette(palette);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { m_model->sort(section, order); });
    // Each column keeps at least its catalogue minimum.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Section 0 is the icon column, so section 3 belongs to entry 2 of the model's columns. A
        // section the model has no column for yields -1 and falls back to the icon width.
        const int entry = section == 0 ? -1 : m_model->columns().value(section - 1, -1);
        const int minimum = entry < 0 ? IconColumnWidth : deployColumnInfo(entry).minWidth;
        // Resizing emits sectionResized again, but this time with the size equal to the minimum,
        // so the nested call stops here.
        if (size < minimum)
            ui->lvDeployments->horizontalHeader()->resizeSection(section, minimum);
    });
    connect(list, &QTableView::doubleClicked, this, [this] { guarded([this] { lvDeploymentsDblClick(); }); });

    // The handler is captured by value in the inner lambda, because the parameters of this helper
    // are gone by the time a button is clicked.
    const auto click = [this](TXPButton *button, void (TfrmDeployman::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(ui->XPButton1, &TfrmDeployman::XPButton1Click);
    click(ui->XPButton2, &TfrmDeployman::XPButton2Click);
    click(ui->XPButton3, &TfrmDeployman::XPButton3Click);
    click(ui->XPButton4, &TfrmDeployman::XPButton4Click);
    click(ui->XPButton5, &TfrmDeployman::XPButton5Click);
    click(ui->XPButton6, &TfrmDeployman::XPButton6Click);
    setBold(ui->lbldf);

    m_columns = new TfrmDeployCols(this);
    frmDeployCols = m_columns;
    // The defaults go in before any stored value is read. If the criteria read below throws, the
    // column read after it is skipped and these defaults stay in force.
    m_columns->setCheckedEntries(defaultDeployColumns());
    m_criteria = new TfrmDeployCriteria(this);
    guarded([this] {
        LoadCriteriaParameters();
        m_columns->setCheckedEntries(deployColumnsFromBytes(readUserData(DefaultCols)));
    });
}

// Defined here rather than inline because destroying the owned Ui object needs its full type,
// which ui_frmDeployman.h supplies.
TfrmDeployman::~TfrmDeployman() = default;

TfrmDeployCriteria *TfrmDeployman::criteriaDialog() const
{
    return m_criteria;
}
TfrmDeployCols *TfrmDeployman::columnPicker() const
{
    return m_columns;
}
QTableView *TfrmDeployman::lvDeployments() const
{
    return ui->lvDeployments;
}
QLineEdit *TfrmDeployman::edFind() const
{
    return ui->edFind;
}
QLabel *TfrmDeployman::lblcc() const
{
    return ui->lblcc;
}
QFrame *TfrmDeployman::pnl1() const
{
    return ui->pnl1;
}
TXPButton *TfrmDeployman::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmDeployman::XPButton2() const
{
    return ui->XPButton2;
}
TXPButton *TfrmDeployman::XPButton3() const
{
    return ui->XPButton3;
}
TXPButton *TfrmDeployman::XPButton4() const
{
    return ui->XPButton4;
}
TXPButton *TfrmDeployman::XPButton5() const
{
    return ui->XPButton5;
}
TXPButton *TfrmDeployman::XPButton6() const
{
    return ui->XPButton6;
}

// Creates the service on first use and then reads the value stored under the DeployMan group. A
// failing call throws through to the caller, so callers set their defaults first.
QByteArray TfrmDeployman::readUserData(const QString &name)
{
    QVSession &session = Session();
    if (!session.CreativeBuilderService)
        CreateCreativeBuilderService();
    return session.CreativeBuilderService->GetUserData(session.SessionToken(), DeployMan, name);
}

void TfrmDeployman::writeUserData(const QString &name, const QByteArray &value)
{
    QVSession &session = Session();
    if (!session.CreativeBuilderService)
        CreateCreativeBuilderService();
    session.CreativeBuilderService->SetUserData(session.SessionToken(), DeployMan, name, value);
}

void TfrmDeployman::LoadCriteriaParameters()
{
    // The dialogs come first, so that a failing read leaves a window that still works on its defaults.
    if (!m_columns) {
        m_columns = new TfrmDeployCols(this);
        frmDeployCols = m_columns;
    }
    if (!m_criteria)
        m_criteria = new TfrmDeployCriteria(this);
    const QByteArray stored = readUserData(DeploymentCriteriaName);
    // A value that cannot be read leaves the dialog's defaults, as an empty one does.
    if (!stored.isEmpty()) {
        if (const std::optional<DeploymentCriteria> criteria = deploymentCriteriaFromJson(stored))
            m_criteria->setCriteria(*criteria);
    }
}

// For a user-defined range the times are fixed inside the dialog first, since criteria() is read
// from the dialog again for the write. Swapping the steps would store the unfixed times.
void TfrmDeployman::SaveCriteriaParameters()
{
    if (m_criteria->criteria().range == DeploymentCriteria::Range::User)
        m_criteria->fixRangeTimes();
    writeUserData(DeploymentCriteriaName, deploymentCriteriaToJson(m_criteria->criteria()));
}

// Works on a copy of the current criteria and replaces four settings, so whatever else the
// criteria hold survives the reset. The result is stored at once and will be loaded by the next
// window.
void TfrmDeployman::ResetCriteria()
{
    DeploymentCriteria criteria = m_criteria->criteria();
    const DeploymentCriteria defaults = defaultDeploymentCriteria();
    criteria.range = defaults.range;
    criteria.filter = defaults.filter;
    criteria.searchByScheduledDate = defaults.searchByScheduledDate;
    criteria.excludeOneOffs = defaults.excludeOneOffs;
    m_criteria->setCriteria(criteria);
    SaveCriteriaParameters();
}

void TfrmDeployman::UpdateCriteriaLabel()
{
    ui->lblcc->setText(deploymentCriteriaSummary(m_criteria->criteria()));
}

// Rebuilds Fields in the order of the checked entries and gives the same entries to the model.
// With Save set, the choice is stored before painting is switched off, so a throwing write cannot
// leave the list frozen.
void TfrmDeployman::SetupColumns(bool Save)
{
    const QList<int> entries = m_columns->checkedEntries();
    Fields.clear();
    for (int entry : entries)
        Fields.append(deployColumnField(entry));
    if (Save)
        writeUserData(DefaultCols, deployColumnsToBytes(entries));
    ui->lvDeployments->setUpdatesEnabled(false);
    m_model->setColumns(entries);
    applyColumnWidths();
    ui->lvDeployments->setUpdatesEnabled(true);
}

// Must run after the model has its new columns: each resize passes through the constructor's
// minimum check, which looks the column up in the model. Entry 0 goes to section 1, because
// section 0 holds the icon.
void TfrmDeployman::applyColumnWidths()
{
    QHeaderView *header = ui->lvDeployments->horizontalHeader();
    header->resizeSection(0, IconColumnWidth);
    const QList<int> &entries = m_model->columns();
    for (qsizetype i = 0; i < entries.size(); ++i)
        header->resizeSection(int(i) + 1, deployColumnInfo(entries.at(i)).width);
    // Blocked only now, so that the resizes above still reach the minimum check. Without it,
    // restoring the indicator could trigger another sort.
    const QSignalBlocker blocker(header);
    header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

QString TfrmDeployman::noResultsText() const
{
    return TranslatePhrase("frmDeployMan", "frmstring1", QStringLiteral("no results"));
}

// Returns -1 when nothing is selected; callers test for a negative row.
int TfrmDeployman::selectedRow() const
{
    const QItemSelectionModel *selection = ui->lvDeployments->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmDeployman::selectRow(int row)
{
    QTableView *list = ui->lvDeployments;
    const QModelIndex index = m_model->index(row, 0);
    // Selecting the whole row matters, because selectedRows() reports only rows selected in all
    // their columns.
    list->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

// Fetches the list anew and keeps the selection by deployment id, since a row number may belong to
// another deployment afterwards. A server fault resets the criteria, while any other exception is
// held back and rethrown at the end. In both cases Deployments was not assigned, so the model gets
// the former list again.
void TfrmDeployman::RefreshDeployments()
{
    SetStatus(2, TranslatePhrase("frmDeployMan", "frmstring1", QStringLiteral("Receiving Deployments")));
    const qint32 selectedId = m_model->deploymentId(selectedRow());
    bool rejected = false;
    std::exception_ptr failure;
    {
        // The inner block ends the pacifier's life before the warning below can open.
        TPacifier busy(this, true, TranslateText(QStringLiteral("Requesting Data...")), true);
        QTableView *list = ui->lvDeployments;
        list->setUpdatesEnabled(false);
        try {
            QVSession &session = Session();
            if (!session.SendMessageService)
                CreateSendMessageService();
            if (m_criteria->criteria().range == DeploymentCriteria::Range::User)
                m_criteria->fixRangeTimes();
            const DeploymentRequest request = deploymentRequest(m_criteria->criteria());
            // Rebuilt from the picker for each request, so the fields asked for match the checked
            // columns.
            Fields.clear();
            for (int entry : m_columns->checkedEntries())
                Fields.append(deployColumnField(entry));
            Deployments = session.SendMessageService->GetDeployments(
                session.SessionToken(), request.dateRange, request.scheduled, request.active,
                request.completed, request.excludeOneOffs, Fields, request.searchByScheduledDate);
        } catch (const qv::soap::ERemotableException &) {
            // The server refused the criteria themselves; a lost connection or a time-out says nothing
            // about them, so only a fault puts them back to the defaults.
            rejected = true;
        } catch (...) {
            // Kept rather than thrown at once, so that painting is switched on again and the
            // criteria label is updated first.
            failure = std::current_exception();
        }
        m_model->setDeployments(Deployments, noResultsText());
        {
            // The indicator is set to the model's own sort state; with signals live, a change
            // would call the model's sort again.
            const QSignalBlocker blocker(list->horizontalHeader());
            list->horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
        }
        const int row = selectedId >= 0 ? m_model->rowOfDeployment(selectedId) : -1;
        if (row >= 0)
            selectRow(row);
        list->setUpdatesEnabled(true);
    }
    SetStatus(2, TranslatePhrase("frmDeployMan", "frmstring2", QStringLiteral("Deployments Received")));
    if (rejected) {
        MessageDlg(TranslateText(QStringLiteral("There was an error retrieving the deployments.")) +
                       QStringLiteral("\n\r") +
                       TranslateText(QStringLiteral("The criteria will be reset back to the default.")),
                   MsgDlgType::Warning, MsgDlgBtn::OK);
        // Resets and stores the criteria without a new request, so the list keeps its former
        // content until the next refresh.
        ResetCriteria();
    }
    UpdateCriteriaLabel();
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmDeployman::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        // Set before the call, so a show event arriving while FormShow runs, or after it failed,
        // does not start it again.
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

// Applies skin, banner and translation, then columns, then the first fetch. The columns are not
// saved here because they have just come from storage or the defaults.
void TfrmDeployman::FormShow()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        paintBackground(ui->pnl1, colorFromSkinText(skin->UIColor1));
    }
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadTitleArrow(ui->img3);
    TranslateControl(this);
    ui->pnl1->setFrameShape(QFrame::Box);
    ui->pnl1->setLineWidth(1);
    SetupColumns(false);
    RefreshDeployments();
}

void TfrmDeployman::XPButton6Click()
{
    if (frmDeployman)
        frmDeployman->RefreshDeployments();
}

// Saving and fetching follow however the dialog was closed, as the result of execModal is not
// used.
void TfrmDeployman::XPButton5Click()
{
    execModal(m_criteria);
    SaveCriteriaParameters();
    RefreshDeployments();
}

void TfrmDeployman::XPButton3Click()
{
    execModal(m_columns);
    SetupColumns(true);
    // Changed columns need a new fetch, because the server is asked only for the fields of the
    // checked columns.
    RefreshDeployments();
}

void TfrmDeployman::XPButton2Click()
{
    find(0);
}

// Continues below the selection: with row 4 selected the search starts at 5, and with none at 0.
void TfrmDeployman::XPButton4Click()
{
    const int selected = selectedRow();
    find(selected < 0 ? 0 : selected + 1);
}

// Without a match the current selection stays as it was.
void TfrmDeployman::find(int start)
{
    const int row = m_model->findRow(ui->edFind->text(), start);
    if (row < 0) {
        showMessageForm(TranslatePhrase("frmDeployMan", "QVMessage1", QStringLiteral("No Match Found")));
        return;
    }
    selectRow(row);
    ui->lvDeployments->setFocus();
}

void TfrmDeployman::XPButton1Click()
{
    const int row = selectedRow();
    if (row < 0) {
        showMessageForm(
            TranslatePhrase("frmDeployMan", "QVMessage2", QStringLiteral("Please select a deployment")));
        return;
    }
    // The selected row may be the "no results" entry, which has no deployment to modify.
    if (m_model->isNoResults())
        return;
    if (modifyDeployment(this, m_model->deploymentId(row)))
        RefreshDeployments();
}

// A double click with no row selected does nothing, instead of bringing up the request to select a
// deployment.
void TfrmDeployman::lvDeploymentsDblClick()
{
    if (selectedRow() >= 0)
        XPButton1Click();
}
