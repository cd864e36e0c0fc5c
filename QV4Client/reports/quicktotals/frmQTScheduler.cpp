/*
 * Collects a start date and time, a recurrence and a list of email addresses for a scheduled
 * report. The entries stay in the widgets, and nothing is sent from here. Both Done and Remove
 * Schedule close with acceptance, so the caller must check RemoveSchedule to tell them apart, and
 * only after an accepted result, because Cancel leaves that flag as it was.
 */
#include "reports/quicktotals/frmQTScheduler.h"

#include "reports/quicktotals/DialogParts.h"
#include "reports/quicktotals/QuickTotalsLogic.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>

TfrmQTScheduler::TfrmQTScheduler(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmQTScheduler"));
    setWindowTitle(QStringLiteral("Schedule Report"));
    auto *grid = new QGridLayout(this);
    m_pDate = namedChild<QDateEdit>(this, "pDate");
    m_pDate->setCalendarPopup(true);
    m_pDate->setDisplayFormat(shortDateFormat());
    m_pTime = namedChild<QTimeEdit>(this, "pTime");
    m_chkDaily = namedChild<QRadioButton>(this, "chkDaily");
    m_chkDaily->setText(QStringLiteral("Daily"));
    // Radio buttons with the same parent exclude each other, so with Daily checked from the start
    // exactly one recurrence is set.
    m_chkDaily->setChecked(true);
    m_chkWeekly = namedChild<QRadioButton>(this, "chkWeekly");
    m_chkWeekly->setText(QStringLiteral("Weekly"));
    m_chkMonthly = namedChild<QRadioButton>(this, "chkMonthly");
    m_chkMonthly->setText(QStringLiteral("Monthly"));
    m_txtEmailList = namedChild<QPlainTextEdit>(this, "txtEmailList");
    m_btnOK = namedButton(this, "btnOK", QStringLiteral("Done"));
    m_btnCancel = namedButton(this, "btnCancel", QStringLiteral("Cancel"));
    m_btnClear = namedButton(this, "btnClear", QStringLiteral("Remove Schedule"));
    grid->addWidget(plainLabel(this, "Label1", QStringLiteral("Starting:")), 0, 0);
    grid->addWidget(m_pDate, 0, 1);
    grid->addWidget(plainLabel(this, "Label3", QStringLiteral("At:")), 1, 0);
    grid->addWidget(m_pTime, 1, 1);
    grid->addWidget(plainLabel(this, "Label2", QStringLiteral("Recurring:")), 2, 0);
    auto *every = new QHBoxLayout;
    every->addWidget(m_chkDaily);
    every->addWidget(m_chkWeekly);
    every->addWidget(m_chkMonthly);
    grid->addLayout(every, 2, 1);
    grid->addWidget(
        plainLabel(this, "Label4", QStringLiteral("Separate multiple email addresses with comma")), 3, 0, 1,
        2);
    grid->addWidget(m_txtEmailList, 4, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnClear);
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmQTScheduler::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmQTScheduler::btnCancelClick);
    connect(m_btnClear, &QPushButton::clicked, this, &TfrmQTScheduler::btnClearClick);
}

void TfrmQTScheduler::setVisible(bool visible)
{
    // The handler leaves the input fields alone, so a schedule entered before showing stays
    // visible.
    showThenRunShowHandler(this, visible, centreOnOwner, [this] {
        TranslateControl(this);
        applyDialogSkin(this, nullptr, nullptr);
    });
}

void TfrmQTScheduler::btnOKClick()
{
    // An empty result means no usable address was found; the dialog then stays open with the text
    // as typed.
    const std::optional<QString> addresses = normaliseEmailList(m_txtEmailList->toPlainText());
    if (!addresses) {
        MessageDlg(TranslateText(QStringLiteral("You must specify at least one valid email address.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // The normalised list goes back into the field, so whoever reads it after acceptance gets that
    // form and not the raw input.
    m_txtEmailList->setPlainText(*addresses);
    // Resets the flag in case this dialog object was used earlier to remove a schedule.
    RemoveSchedule = false;
    accept();
}

void TfrmQTScheduler::btnCancelClick()
{
    reject();
}

void TfrmQTScheduler::btnClearClick()
{
    // The address check is skipped here, so a schedule can be removed even with an empty list.
    RemoveSchedule = true;
    accept();
}
