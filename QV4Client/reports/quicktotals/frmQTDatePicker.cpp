/*
 * Chooses a date range, either one of three running periods or two dates entered by the user. Mode
 * works in both directions: on showing it is read as a short code that checks a radio button, and
 * on Save it is overwritten with display text. The date fields appear only for the user-defined
 * range and are filled from FromText and ToText.
 */
#include "reports/quicktotals/frmQTDatePicker.h"

#include "reports/quicktotals/DialogParts.h"
#include "reports/quicktotals/QuickTotalsLogic.h"

#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLocale>
#include <QRadioButton>

#include <stdexcept>

namespace {

QString phrase(const char *text)
{
    return TranslateText(QString::fromLatin1(text));
}

// Empty text means today, while text that cannot be parsed throws: "abc" gives "'abc' is not a
// valid date".
QDate shortDate(const QString &text)
{
    if (text.isEmpty())
        return QDate::currentDate();
    const QDate date = dateFromShortText(text);
    if (!date.isValid())
        throw std::invalid_argument(QStringLiteral("'%1' is not a valid date").arg(text).toStdString());
    return date;
}

} // namespace

TfrmQTDatePicker::TfrmQTDatePicker(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmQTDatePicker"));
    setWindowTitle(QStringLiteral("Date Criteria:"));
    auto *grid = new QGridLayout(this);
    m_rbWeekToDate = namedChild<QRadioButton>(this, "rbWeekToDate");
    m_rbWeekToDate->setText(QStringLiteral("Week to Date"));
    m_rbMonthToDate = namedChild<QRadioButton>(this, "rbMonthtoDate");
    m_rbMonthToDate->setText(QStringLiteral("Month to Date"));
    m_rbYearToDate = namedChild<QRadioButton>(this, "rbYeartoDate");
    m_rbYearToDate->setText(QStringLiteral("Year to Date"));
    m_rbUserDefined = namedChild<QRadioButton>(this, "rbUserDefined");
    m_rbUserDefined->setText(QStringLiteral("User Defined"));
    m_lblFrom = plainLabel(this, "Label1", QStringLiteral("From :"));
    m_lblTo = plainLabel(this, "Label2", QStringLiteral("To :"));
    m_dFrom = namedChild<QDateEdit>(this, "dFrom");
    m_dTo = namedChild<QDateEdit>(this, "dTo");
    for (QDateEdit *edit : {m_dFrom, m_dTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(shortDateFormat());
    }
    m_btnSave = namedButton(this, "btnSave", QStringLiteral("Save"));
    m_XPButton1 = namedButton(this, "XPButton1", QStringLiteral("Cancel"));
    grid->addWidget(m_rbWeekToDate, 0, 0, 1, 2);
    grid->addWidget(m_rbMonthToDate, 1, 0, 1, 2);
    grid->addWidget(m_rbYearToDate, 2, 0, 1, 2);
    grid->addWidget(m_rbUserDefined, 3, 0, 1, 2);
    grid->addWidget(m_lblFrom, 4, 0);
    grid->addWidget(m_dFrom, 4, 1);
    grid->addWidget(m_lblTo, 5, 0);
    grid->addWidget(m_dTo, 5, 1);
    grid->addWidget(m_btnSave, 6, 0);
    grid->addWidget(m_XPButton1, 6, 1);
    m_rbMonthToDate->setChecked(true);
    // clicked is emitted for user actions but not for setChecked, which is why FormShow calls
    // ToggleUserDefined itself.
    for (QRadioButton *button : {m_rbWeekToDate, m_rbMonthToDate, m_rbYearToDate, m_rbUserDefined})
        connect(button, &QRadioButton::clicked, this, [this] { guarded([this] { ToggleUserDefined(); }); });
    connect(m_btnSave, &QPushButton::clicked, this, &TfrmQTDatePicker::btnSaveClick);
    connect(m_XPButton1, &QPushButton::clicked, this, &TfrmQTDatePicker::XPButton1Click);
}

void TfrmQTDatePicker::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmQTDatePicker::FormShow()
{
    TranslateControl(this);
    applyDialogSkin(this, nullptr, nullptr);
    // "mtd", an empty Mode and unknown values all end at Month to Date. Since Save replaces the
    // code with a label, the caller must set a code again before showing the same dialog another
    // time.
    if (Mode == u"wtd")
        m_rbWeekToDate->setChecked(true);
    else if (Mode == u"ytd")
        m_rbYearToDate->setChecked(true);
    else if (Mode == u"udef")
        m_rbUserDefined->setChecked(true);
    else
        m_rbMonthToDate->setChecked(true);
    ToggleUserDefined();
}

void TfrmQTDatePicker::ToggleUserDefined()
{
    const bool user = m_rbUserDefined->isChecked();
    // The list type is spelled out because labels and date edits have different pointer types,
    // from which no common one would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{m_lblFrom, m_lblTo, m_dFrom, m_dTo})
        w->setVisible(user);
    if (user) {
        // The dates are read again from the texts on each call, replacing what was entered in the
        // fields. If FromText is invalid, the exception leaves before the second field is set.
        m_dFrom->setDate(shortDate(FromText));
        m_dTo->setDate(shortDate(ToText));
    }
}

void TfrmQTDatePicker::btnSaveClick()
{
    if (m_rbWeekToDate->isChecked())
        Mode = phrase("Week to Date");
    else if (m_rbYearToDate->isChecked())
        Mode = phrase("Year to Date");
    else if (m_rbUserDefined->isChecked())
        Mode = dateLabelText({DateRangeKind::UserDefined, m_dFrom->date(), m_dTo->date()});
    else
        Mode = phrase("Month to Date");
    accept();
}

void TfrmQTDatePicker::XPButton1Click()
{
    reject();
}
