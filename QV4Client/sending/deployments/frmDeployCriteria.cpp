/*
 * Shows deployment criteria in a dialog whose controls are their only store: setCriteria writes
 * them and criteria reads them back. The range buttons decide through rangeButtonToggled whether
 * the two date pickers are seen. FormShow translates the texts and refills the filter list at
 * showing without losing the choice. Closing with XPButton1 copies nothing, so the owner reads
 * criteria afterwards.
 */
#include "sending/deployments/frmDeployCriteria.h"

#include "shell/WindowPlacement.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmDeployCriteria.h"

#include <QButtonGroup>

TfrmDeployCriteria::TfrmDeployCriteria(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmDeployCriteria>())
{
    ui->setupUi(this);
    // The group is exclusive by default, and setCriteria finds it again through rbWeekToDate.
    auto *group = new QButtonGroup(this);
    for (QRadioButton *button : {ui->rbWeekToDate, ui->rbMonthToDate, ui->rbYearToDate, ui->rbUserDefined}) {
        group->addButton(button);
        // A change of range sends toggled twice, for the button going off and the one coming on.
        // The handler reads the state afresh, so the last run decides.
        connect(button, &QRadioButton::toggled, this, [this] { rangeButtonToggled(); });
    }
    ui->dFrom->SetKind(TDateTimeKind::dtkDate);
    ui->dTo->SetKind(TDateTimeKind::dtkDate);
    ui->dFrom->SetDate(QDate::currentDate());
    ui->dTo->SetDate(QDate::currentDate());
    ui->cbFilter->setCurrentIndex(DeploymentCriteria::AllDeployments);
    ignoreUnfocusedWheel(ui->cbFilter);
    ignoreUnfocusedWheel(ui->dFrom);
    ignoreUnfocusedWheel(ui->dTo);
    // The signals were connected after setupUi, so the button checked in the form sent nothing
    // here; this first call sets the pickers' visibility.
    rangeButtonToggled();
    connect(ui->XPButton1, &QPushButton::clicked, this, [this] { guarded([this] { XPButton1Click(); }); });
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TfrmDeployCriteria::~TfrmDeployCriteria() = default;

DeploymentCriteria TfrmDeployCriteria::criteria() const
{
    DeploymentCriteria criteria;
    // The item index is the Filter value itself, and a box without a selection gives -1, which is
    // NoFilter.
    criteria.filter = ui->cbFilter->currentIndex();
    criteria.excludeOneOffs = ui->cbOneOffs->isChecked();
    criteria.searchByScheduledDate = ui->cbSchedule->isChecked();
    if (ui->rbWeekToDate->isChecked())
        criteria.range = DeploymentCriteria::Range::Week;
    else if (ui->rbMonthToDate->isChecked())
        criteria.range = DeploymentCriteria::Range::Month;
    else if (ui->rbYearToDate->isChecked())
        criteria.range = DeploymentCriteria::Range::Year;
    else if (ui->rbUserDefined->isChecked())
        criteria.range = DeploymentCriteria::Range::User;
    else
        criteria.range = DeploymentCriteria::Range::None;
    // Only the days are kept; the times come back through deploymentRangeStart and
    // deploymentRangeEnd.
    criteria.from = ui->dFrom->Date();
    criteria.to = ui->dTo->Date();
    return criteria;
}

void TfrmDeployCriteria::setCriteria(const DeploymentCriteria &criteria)
{
    ui->cbFilter->setCurrentIndex(criteria.filter);
    ui->cbOneOffs->setChecked(criteria.excludeOneOffs);
    ui->cbSchedule->setChecked(criteria.searchByScheduledDate);
    // A group with one button checked never lets the last one go by itself: "no range" needs the
    // group to stand aside while all four are cleared.
    QButtonGroup *group = ui->rbWeekToDate->group();
    group->setExclusive(false);
    ui->rbWeekToDate->setChecked(criteria.range == DeploymentCriteria::Range::Week);
    ui->rbMonthToDate->setChecked(criteria.range == DeploymentCriteria::Range::Month);
    ui->rbYearToDate->setChecked(criteria.range == DeploymentCriteria::Range::Year);
    ui->rbUserDefined->setChecked(criteria.range == DeploymentCriteria::Range::User);
    group->setExclusive(true);
    // For the other ranges the pickers keep their earlier days, and criteria still returns those
    // in from and to.
    if (criteria.range == DeploymentCriteria::Range::User) {
        ui->dFrom->SetDateTime(deploymentRangeStart(criteria.from));
        ui->dTo->SetDateTime(deploymentRangeEnd(criteria.to));
    }
    // Needed when no button changed its state and so no toggled signal came.
    rangeButtonToggled();
}

// The same bounds as setCriteria writes: the last day counts up to 23:59, not just to its
// midnight.
void TfrmDeployCriteria::fixRangeTimes()
{
    ui->dFrom->SetTime(QTime(0, 0));
    ui->dTo->SetTime(QTime(23, 59));
}

void TfrmDeployCriteria::rangeButtonToggled()
{
    const bool user = ui->rbUserDefined->isChecked();
    ui->lblFrom->setVisible(user);
    ui->lblTo->setVisible(user);
    ui->dFrom->setVisible(user);
    ui->dTo->setVisible(user);
}

QComboBox *TfrmDeployCriteria::cbFilter() const
{
    return ui->cbFilter;
}
QCheckBox *TfrmDeployCriteria::cbOneOffs() const
{
    return ui->cbOneOffs;
}
QCheckBox *TfrmDeployCriteria::cbSchedule() const
{
    return ui->cbSchedule;
}
QRadioButton *TfrmDeployCriteria::rbWeekToDate() const
{
    return ui->rbWeekToDate;
}
QRadioButton *TfrmDeployCriteria::rbMonthToDate() const
{
    return ui->rbMonthToDate;
}
QRadioButton *TfrmDeployCriteria::rbYearToDate() const
{
    return ui->rbYearToDate;
}
QRadioButton *TfrmDeployCriteria::rbUserDefined() const
{
    return ui->rbUserDefined;
}
TProfDateTimePicker *TfrmDeployCriteria::dFrom() const
{
    return ui->dFrom;
}
TProfDateTimePicker *TfrmDeployCriteria::dTo() const
{
    return ui->dTo;
}
QLabel *TfrmDeployCriteria::lblFrom() const
{
    return ui->lblFrom;
}
QLabel *TfrmDeployCriteria::lblTo() const
{
    return ui->lblTo;
}
TXPButton *TfrmDeployCriteria::XPButton1() const
{
    return ui->XPButton1;
}

// Both show and exec pass through setVisible, so this one override catches each way of opening the
// dialog.
void TfrmDeployCriteria::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmDeployCriteria::FormShow()
{
    TranslateControl(this);
    // The items are translated from their English texts at each show, the choice kept.
    const int index = ui->cbFilter->currentIndex();
    // clear drops the current index to -1 and the first addItem selects item 0, so the index is
    // read before and put back after the fourth item. The items must stay in the order of the
    // Filter values 0 to 3, because criteria stores the bare index.
    ui->cbFilter->clear();
    ui->cbFilter->addItem(
        TranslatePhrase("frmDeployCriteria", "cbFilter_1", QStringLiteral("Active Deployments")));
    ui->cbFilter->addItem(
        TranslatePhrase("frmDeployCriteria", "cbFilter_2", QStringLiteral("Scheduled Deployments")));
    ui->cbFilter->addItem(
        TranslatePhrase("frmDeployCriteria", "cbFilter_3", QStringLiteral("Completed Deployments")));
    ui->cbFilter->addItem(
        TranslatePhrase("frmDeployCriteria", "cbFilter_4", QStringLiteral("All Deployments")));
    ui->cbFilter->setCurrentIndex(index);
    setWindowTitle(TranslatePhrase("frmDeployCriteria", "frmtitle", QStringLiteral("Deployment Criteria")));
    applyWindowSkin(this);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
    loadSkinPicture(ui->img2, QStringLiteral("title2.gif"));
}

void TfrmDeployCriteria::XPButton1Click()
{
    done(ModalResult::Ok);
}
