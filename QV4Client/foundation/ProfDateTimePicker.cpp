/*
 * A date or time field on top of QDateTimeEdit that keeps its own full value, so the half the
 * field doesn't show survives editing. Setters change that value and push it into the base widget
 * with m_pushing set, so the resulting change signals are ignored; edits by the user come back
 * through fieldChanged, which merges them with the hidden half. Changes of kind, date mode or
 * format run through applyFormat, which rebuilds everything that depends on the shown sections. An
 * optional check box stands for "no date" without discarding the value. The rest covers text
 * colours, a flat look and key handling around the calendar popup.
 */
#include "foundation/ProfDateTimePicker.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

// The date-time 0 of the wire form.
const QDateTime zeroDateTime(QDate(1899, 12, 30), QTime(0, 0));

// The check box that stands for "a date is set"; flat when the picker is.
class PickerCheckBox : public QCheckBox
{
public:
    // Without focus of its own, the box leaves the keyboard with the date field when it is
    // clicked.
    explicit PickerCheckBox(QWidget *parent) : QCheckBox(parent) { setFocusPolicy(Qt::NoFocus); }
    bool flat = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!flat) {
            QCheckBox::paintEvent(event);
            return;
        }
        const int side = std::min({13, width(), height()});
        const QRect box(0, (height() - side) / 2, side, side);
        QPainter painter(this);
        painter.fillRect(box, palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Shadow));
        // A one-pixel pen draws one pixel beyond the width and height of a rectangle, hence the
        // -1.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        if (isChecked()) {
            painter.setPen(QPen(
                palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text), 2));
            // For a 13-pixel box at the origin this is the square from 3 to 9, and the tick runs
            // (3,6), (5,9), (9,3).
            const QRect in = box.adjusted(3, 3, -3, -3);
            painter.drawPolyline(
                QPolygon({QPoint(in.left(), in.center().y()), QPoint(in.left() + in.width() / 3, in.bottom()),
                          QPoint(in.right(), in.top())}));
        }
    }
};

// Qt's date-time format without the time-zone field, which the picker never shows.
QString withoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // A quoted "t" is literal text and stays. "HH:mm:ss t" becomes "HH:mm:ss ", and the trim
        // below removes the blank left behind.
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

TProfDateTimePicker::TProfDateTimePicker(QWidget *parent)
    : QDateTimeEdit(parent), m_value(QDateTime::currentDateTime()), m_calFont(font())
{
    auto *check = new PickerCheckBox(this);
    check->setChecked(true);
    check->hide();
    m_check = check;
    // Reached when the user clicks the box. SetChecked blocks this signal, so OnChange from here
    // means a change by the user.
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_checked)
            return;
        m_checked = on;
        applyTextColour();
        Q_EMIT OnChange();
    });
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { fieldChanged(); });
    applyFormat();
}

QString TProfDateTimePicker::displayFormatFor(const QString &format)
{
    // The notations agree but for the AM/PM marker: "t" or "tt" here, "AP" in Qt, whose "t" is the
    // time zone.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote toggles twice and so leaves the state as it was.
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == QLatin1Char('t')) {
            // A run of "t" gives a single marker: both "h:mm t" and "h:mm tt" become "h:mm AP".
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t'))
                ++i;
            out += QStringLiteral("AP");
        } else {
            out += c;
        }
    }
    return out;
}

// Order matters: the sections are known only after setDisplayFormat, and applyRange and pushValue
// both look at them. The calendar popup must be switched before applyCalFont, which does nothing
// without one. The value is pushed after the range, so the field shows m_value again if either
// step moved it.
void TProfDateTimePicker::applyFormat()
{
    QString format = displayFormatFor(m_format);
    if (format.isEmpty()) {
        const QLocale locale;
        format = m_kind == TDateTimeKind::dtkDate ? locale.dateFormat(QLocale::ShortFormat)
                                                  : withoutZone(locale.timeFormat(QLocale::LongFormat));
    }
    // A new format or popup mode can make the base widget report a change; without the flag
    // fieldChanged would take that for an edit and overwrite m_value.
    m_pushing = true;
    setCalendarPopup(m_kind == TDateTimeKind::dtkDate && m_dateMode == TDTDateMode::dmComboBox);
    setDisplayFormat(format);
    m_pushing = false;
    applyRange();
    applyUpDown();
    applyCalFont();
    pushValue();
    applyTextColour();
}

void TProfDateTimePicker::applyRange()
{
    // A field without date sections pins its date; leave it pinned, the value here keeps the date.
    if (!(displayedSections() & QDateTimeEdit::DateSections_Mask))
        return;
    m_pushing = true;
    // An invalid m_minDate means no limit of its own, and the range then starts at this fixed
    // date.
    const QDate earliest = m_minDate.isValid() ? m_minDate : QDate(1752, 9, 14);
    setDateTimeRange(QDateTime(earliest, QTime(0, 0)),
                     QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)));
    m_pushing = false;
}

// Brings the field in line with m_value without raising OnChange. A field without date sections
// gets the time alone, as its date is pinned.
void TProfDateTimePicker::pushValue()
{
    m_pushing = true;
    if (displayedSections() & QDateTimeEdit::DateSections_Mask)
        setDateTime(m_value);
    else
        setTime(m_value.time());
    m_pushing = false;
}

void TProfDateTimePicker::fieldChanged()
{
    if (m_pushing)
        return;
    // With m_value at 2024-03-05 14:30, typing 15:45 into a time field gives 2024-03-05 15:45: the
    // date comes from m_value, because the field's own date means nothing there. A date field
    // keeps the time of day in the same way.
    const QDateTime shown = dateTime();
    const Sections sections = displayedSections();
    const QDate date = (sections & QDateTimeEdit::DateSections_Mask) ? shown.date() : m_value.date();
    const QTime time = (sections & QDateTimeEdit::TimeSections_Mask) ? shown.time() : m_value.time();
    const QDateTime value(date, time);
    // With the box shown but cleared, even an unchanged value counts as a choice and must go on to
    // set the box.
    const bool recheck = m_showCheckbox && !m_checked;
    if (value == m_value && !recheck)
        return;
    m_value = value;
    // Picking a date sets the check box again.
    if (recheck)
        SetChecked(true);
    // Raised once even when the box was set as well, since SetChecked is silent.
    Q_EMIT OnChange();
}

void TProfDateTimePicker::SetKind(TDateTimeKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    applyFormat();
}

void TProfDateTimePicker::SetDateMode(TDTDateMode mode)
{
    if (mode == m_dateMode)
        return;
    m_dateMode = mode;
    applyFormat();
}

void TProfDateTimePicker::SetDateTime(const QDateTime &value)
{
    // An invalid value means "no date": it clears the box if one is shown and is otherwise
    // ignored. m_value is kept in both cases.
    if (!value.isValid()) {
        if (m_showCheckbox)
            SetChecked(false);
        return;
    }
    QDateTime next = value;
    // The minimum moves the date and leaves the time of day: with a minimum of 2024-01-10,
    // 2024-01-05 08:00 becomes 2024-01-10 08:00.
    if (m_minDate.isValid() && next.date() < m_minDate)
        next.setDate(m_minDate);
    // Setting an equal value raises nothing, so an OnChange handler that writes the same value
    // back does not loop.
    if (next == m_value)
        return;
    m_value = next;
    pushValue();
    Q_EMIT OnChange();
}

void TProfDateTimePicker::SetDate(const QDate &date)
{
    // Keeps the time of day. An invalid date goes on as an invalid date-time, which SetDateTime
    // treats as "no date".
    SetDateTime(date.isValid() ? QDateTime(date, m_value.time()) : QDateTime());
}

void TProfDateTimePicker::SetTime(const QTime &value)
{
    if (!value.isValid() || value == m_value.time())
        return;
    const QDateTime result(m_value.date(), value);
    // Midnight counts as "not set" only when the stored date is the zero date too; on another date
    // it is an ordinary time. The old value stays and just the box is cleared.
    if (result == zeroDateTime && m_showCheckbox) {
        SetChecked(false);
        update();
        return;
    }
    SetDateTime(result);
}

void TProfDateTimePicker::SetMinDate(const QDate &date)
{
    m_minDate = date;
    applyRange();
    // applyRange may have moved the field, but silently, so m_value has to be raised here and the
    // change announced. This also covers a time field, whose range is left alone.
    if (m_minDate.isValid() && m_value.date() < m_minDate) {
        m_value.setDate(m_minDate);
        pushValue();
        Q_EMIT OnChange();
    }
}

void TProfDateTimePicker::SetShowCheckbox(bool show)
{
    if (show == m_showCheckbox)
        return;
    // While the box is hidden m_checked keeps its state, but neither the text colour nor
    // fieldChanged takes notice of it.
    m_showCheckbox = show;
    m_check->setVisible(show);
    placeCheckbox();
    applyTextColour();
}

void TProfDateTimePicker::SetChecked(bool checked)
{
    if (checked == m_checked)
        return;
    // Changes the state without raising OnChange, unlike a click on the box. The blocker holds
    // back the toggled signal until the method returns.
    m_checked = checked;
    const QSignalBlocker blocker(m_check);
    m_check->setChecked(checked);
    applyTextColour();
    update();
}

void TProfDateTimePicker::SetFormat(const QString &format)
{
    // An empty format returns the field to the locale's own.
    m_format = format;
    applyFormat();
}

void TProfDateTimePicker::SetShowText(bool show)
{
    m_showText = show;
    applyTextColour();
}

void TProfDateTimePicker::SetCalFont(const QFont &font)
{
    m_calFont = font;
    applyCalFont();
}

void TProfDateTimePicker::applyCalFont()
{
    // The calendar belongs to the popup mode, so the font is remembered in m_calFont and applied
    // again by applyFormat when the popup is turned on later.
    if (!calendarPopup())
        return;
    if (QCalendarWidget *calendar = calendarWidget())
        calendar->setFont(m_calFont);
}

void TProfDateTimePicker::SetUpDownEnabled(bool enabled)
{
    m_upDownEnabled = enabled;
    applyUpDown();
}

void TProfDateTimePicker::SetUpDownVisible(bool visible)
{
    m_upDownVisible = visible;
    applyUpDown();
}

void TProfDateTimePicker::applyUpDown()
{
    // Hiding applies to time fields; a date field ignores the flag.
    const bool hidden = m_kind == TDateTimeKind::dtkTime && !m_upDownVisible;
    setButtonSymbols(hidden ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    update();
}

bool TProfDateTimePicker::spinnerLocked() const
{
    return m_kind == TDateTimeKind::dtkTime && !m_upDownEnabled;
}

QAbstractSpinBox::StepEnabled TProfDateTimePicker::stepEnabled() const
{
    // StepNone makes the arrows inert. It would block the base class's arrow keys as well, which
    // is why keyPressEvent steps by itself while the spinner is locked.
    return spinnerLocked() ? StepNone : QDateTimeEdit::stepEnabled();
}

void TProfDateTimePicker::SetCtl3D(bool on)
{
    m_ctl3D = on;
    // The cast relies on the constructor having made m_check a PickerCheckBox; a box of another
    // class there would break it.
    static_cast<PickerCheckBox *>(m_check)->flat = !on;
    m_check->update();
    update();
}

void TProfDateTimePicker::applyTextColour()
{
    // The date text takes the control's font colour only while it is enabled and holds a date; else
    // it has the style's disabled look, whatever colour the window gave it.
    const QColor greyed = QApplication::palette(this).color(QPalette::Disabled, QPalette::Text);
    // Starts from the picker's own palette on each call, so grey or transparent colours from an
    // earlier state don't linger.
    QPalette pal = palette();
    pal.setColor(QPalette::Disabled, QPalette::Text, greyed);
    if (m_showCheckbox && !m_checked) {
        pal.setColor(QPalette::Active, QPalette::Text, greyed);
        pal.setColor(QPalette::Inactive, QPalette::Text, greyed);
    }
    // Comes last because it overrides the colours set above in all colour groups. The highlight is
    // included, or a selected section would still show as a bar.
    if (!m_showText) {
        for (const QPalette::ColorRole role :
             {QPalette::Text, QPalette::HighlightedText, QPalette::Highlight})
            pal.setColor(role, Qt::transparent);
    }
    // Goes to the inner line edit, not to the picker, whose PaletteChange would lead straight back
    // here through changeEvent.
    lineEdit()->setPalette(pal);
}

void TProfDateTimePicker::placeCheckbox()
{
    if (!m_showCheckbox) {
        lineEdit()->setTextMargins(0, 0, 0, 0);
        return;
    }
    const int side = m_check->sizeHint().width();
    const int x = lineEdit()->geometry().left() + 1;
    m_check->setGeometry(x, (height() - m_check->sizeHint().height()) / 2, side,
                         m_check->sizeHint().height());
    // Shifts the text clear of the box: a box 18 pixels wide gives a margin of 20. The box lies
    // over the line edit and so has to be raised above it.
    lineEdit()->setTextMargins(side + 2, 0, 0, 0);
    m_check->raise();
}

void TProfDateTimePicker::keyPressEvent(QKeyEvent *event)
{
    // Remembers which keys went down here, for keyReleaseEvent to compare. Auto-repeat events are
    // left out, as they are not real presses.
    if (!event->isAutoRepeat())
        m_pressedKeys.insert(event->key());
    // A disabled spinner locks the arrows, not the keyboard.
    if (spinnerLocked()) {
        int steps = 0;
        switch (event->key()) {
        case Qt::Key_Up:
            steps = 1;
            break;
        case Qt::Key_Down:
            steps = -1;
            break;
        case Qt::Key_PageUp:
            steps = 10;
            break;
        case Qt::Key_PageDown:
            steps = -10;
            break;
        default:
            break;
        }
        if (steps != 0) {
            // Calls stepBy directly, because the base class asks stepEnabled first and would
            // refuse while the spinner is locked.
            stepBy(steps);
            event->accept();
            return;
        }
    }
    QDateTimeEdit::keyPressEvent(event);
}

void TProfDateTimePicker::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        const int key = event->key();
        // A release without a press recorded here means the key went down elsewhere, for instance
        // in a calendar popup that it closed.
        if (!m_pressedKeys.remove(key))
            Q_EMIT OnCloseUpKey(this, key, event->modifiers());
    }
    QDateTimeEdit::keyReleaseEvent(event);
}

void TProfDateTimePicker::paintEvent(QPaintEvent *event)
{
    QDateTimeEdit::paintEvent(event);
    // The flat look is painted over what the base class has drawn, so the base must paint first.
    if (m_ctl3D)
        return;

    QPainter painter(this);
    const QColor frame = palette().color(QPalette::Shadow);
    if (calendarPopup()) {
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.editable = true;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        // Cut to the area inside the outermost pixel, which leaves room for the frame.
        const QRect button =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this) &
            rect().adjusted(1, 1, -1, -1);
        painter.fillRect(button, palette().color(QPalette::Button));
        painter.setPen(frame);
        painter.drawRect(button.adjusted(0, 0, -1, -1));
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = button.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    }
    // One pixel of frame colour around one pixel of the control's own colour.
    painter.setPen(palette().color(QPalette::Base));
    // In a field 100 pixels wide this line runs from pixel 1 to 98 and the outer frame from 0 to
    // 99.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    painter.setPen(frame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TProfDateTimePicker::resizeEvent(QResizeEvent *event)
{
    QDateTimeEdit::resizeEvent(event);
    // The line edit gets its new geometry from the base class, so the box can be placed only after
    // that call.
    placeCheckbox();
}

void TProfDateTimePicker::changeEvent(QEvent *event)
{
    QDateTimeEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
        // The line edit holds a palette of its own, which has to be worked out again when the
        // picker's colours or enabled state change.
        applyTextColour();
        update();
        break;
    default:
        break;
    }
}
