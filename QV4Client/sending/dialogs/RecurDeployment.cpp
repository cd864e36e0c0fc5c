/*
 * Edits how a scheduled send repeats. Init copies the recurrence and the start into the controls,
 * the check box switches the end and frequency controls on or off, and OK checks the end against
 * the start before it writes Schedule. Init has to run before the dialog is used, since the check
 * in OK compares with the StartDate stored there. Every close goes through done with Ok or Cancel,
 * so the result tells "no recurrence" from "nothing decided".
 */
#include "sending/dialogs/RecurDeployment.h"

#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_RecurDeployment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

using namespace QVWebServices;

namespace {

// The start as the workstation writes a date and time: the short date with a four-digit year, the
// long time without a zone name.
QString startText(const QDateTime &start)
{
    const QLocale locale;
    // Matches a lone yy: "dd.MM.yy" becomes "dd.MM.yyyy", while "dd.MM.yyyy" is left alone because
    // each pair in it touches another y.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    dateFormat.replace(shortYear, QStringLiteral("yyyy"));
    QString timeFormat;
    bool quoted = false;
    // Drops the zone letter t, but only outside quotes, where it is a format code: "HH:mm:ss t"
    // becomes "HH:mm:ss " and is trimmed below. Quoted text is literal, so a t in it stays.
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        timeFormat.append(c);
    }
    return locale.toString(start.date(), dateFormat) + QLatin1Char(' ') +
           locale.toString(start.time(), timeFormat.trimmed());
}

} // namespace

// Each picker is given one half of the end, the date or the time of day; btnOKClick joins the
// halves again.
TRecurDeployment::TRecurDeployment(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TRecurDeployment>())
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->dtEnd->SetKind(TDateTimeKind::dtkDate);
    ui->timeEnd->SetKind(TDateTimeKind::dtkTime);
    // The start is written by Init, already translated; the show's walk leaves it alone.
    setControlTag(ui->lblStart, NoTranslateTag);
    connect(ui->cbRecur, &QCheckBox::clicked, this, [this] { guarded([this] { cbRecurClick(); }); });
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { guarded([this] { btnCancelClick(); }); });
}

TRecurDeployment::~TRecurDeployment() = default;

QLabel *TRecurDeployment::lblStart() const
{
    return ui->lblStart;
}
QCheckBox *TRecurDeployment::cbRecur() const
{
    return ui->cbRecur;
}
QRadioButton *TRecurDeployment::chkDaily() const
{
    return ui->chkDaily;
}
QRadioButton *TRecurDeployment::chkWeekly() const
{
    return ui->chkWeekly;
}
QRadioButton *TRecurDeployment::chkMonthly() const
{
    return ui->chkMonthly;
}
TProfDateTimePicker *TRecurDeployment::dtEnd() const
{
    return ui->dtEnd;
}
TProfDateTimePicker *TRecurDeployment::timeEnd() const
{
    return ui->timeEnd;
}
QPushButton *TRecurDeployment::btnOK() const
{
    return ui->btnOK;
}
QPushButton *TRecurDeployment::btnCancel() const
{
    return ui->btnCancel;
}

// The given schedule is only read. Schedule is not set here, so the caller's own object stays
// unchanged whatever the user does.
void TRecurDeployment::Init(const std::shared_ptr<QVDeploymentSchedule> &schedule, const QDateTime &start)
{
    StartDate = start;
    ui->lblStart->setText(TranslateText(QStringLiteral("Start")) + QStringLiteral(": ") + startText(start));
    // setChecked does not emit clicked, so cbRecurClick does not run; that is why enableEnd is
    // called at the end of this method.
    ui->cbRecur->setChecked(schedule != nullptr);
    if (schedule) {
        ui->dtEnd->SetDateTime(schedule->EndDate);
        ui->timeEnd->SetDateTime(schedule->EndDate);
        switch (schedule->Frequency) {
        case QVRecurringScheduleType::QVRST_WEEKLY:
            ui->chkWeekly->setChecked(true);
            break;
        case QVRecurringScheduleType::QVRST_MONTHLY:
            ui->chkMonthly->setChecked(true);
            break;
        // Any frequency other than weekly or monthly is shown as daily.
        default:
            ui->chkDaily->setChecked(true);
            break;
        }
    } else {
        // Without a recurrence the end begins at the present moment. If the start lies later than
        // that, OK refuses this end until the user moves it.
        const QDateTime now = QDateTime::currentDateTime();
        ui->dtEnd->SetDateTime(now);
        ui->timeEnd->SetDateTime(now);
    }
    enableEnd(ui->cbRecur->isChecked());
}

void TRecurDeployment::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TRecurDeployment::FormShow()
{
    applyWindowSkin(this);
    TranslateControl(this);
}

// Disabling keeps the values, so clearing the check box and setting it again brings back the same
// end and frequency.
void TRecurDeployment::enableEnd(bool enabled)
{
    ui->timeEnd->setEnabled(enabled);
    ui->dtEnd->setEnabled(enabled);
    ui->chkDaily->setEnabled(enabled);
    ui->chkWeekly->setEnabled(enabled);
    ui->chkMonthly->setEnabled(enabled);
}

void TRecurDeployment::cbRecurClick()
{
    enableEnd(ui->cbRecur->isChecked());
}

void TRecurDeployment::btnOKClick()
{
    if (!ui->cbRecur->isChecked()) {
        // Null together with Ok means that the send happens once.
        Schedule = nullptr;
        done(ModalResult::Ok);
        return;
    }
    // An end equal to the start is refused too: with a start at 14:00, an end at 14:00 the same
    // day fails and 14:01 passes. The dialog stays open for a correction.
    const QDateTime end(ui->dtEnd->Date(), ui->timeEnd->Time());
    if (end <= StartDate) {
        MessageDlg(TranslateText(QStringLiteral(
                       "The recuring ending date/time must be after the starting scheduled date/time")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // Monthly is what remains when neither of the other two buttons is checked.
    QVRecurringScheduleType frequency = QVRecurringScheduleType::QVRST_MONTHLY;
    if (ui->chkDaily->isChecked())
        frequency = QVRecurringScheduleType::QVRST_DAILY;
    else if (ui->chkWeekly->isChecked())
        frequency = QVRecurringScheduleType::QVRST_WEEKLY;
    // If this dialog already made an object in an earlier OK, that object is filled again instead
    // of being replaced.
    if (!Schedule)
        Schedule = std::make_shared<QVDeploymentSchedule>();
    Schedule->EndDate = end;
    Schedule->Frequency = frequency;
    Schedule->StartDate = StartDate;
    done(ModalResult::Ok);
}

void TRecurDeployment::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// QDialog calls reject on Escape and on the close box, so both end exactly as the Cancel button
// does.
void TRecurDeployment::reject()
{
    btnCancelClick();
}
