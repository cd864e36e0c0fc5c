#pragma once

#include <QDateTime>
#include <QDateTimeEdit>
#include <QFont>
#include <QSet>

class QCheckBox;

enum class TDateTimeKind
{
    dtkDate,
    dtkTime
};

enum class TDTDateMode
{
    dmComboBox, // a drop-down calendar
    dmUpDown    // a spinner
};

// The date-time picker of the schedule, deployment and report windows: a date picker or a time picker
// by its kind, both holding one date-time. The value lives here, not in the edit field, because a
// time-only field would pin the date; Date and Time each replace their own half of it.
class TProfDateTimePicker : public QDateTimeEdit
{
    Q_OBJECT
public:
    explicit TProfDateTimePicker(QWidget *parent = nullptr);

    TDateTimeKind Kind() const { return m_kind; }
    void SetKind(TDateTimeKind kind);
    TDTDateMode DateMode() const { return m_dateMode; }
    void SetDateMode(TDTDateMode mode);

    QDateTime DateTime() const { return m_value; }
    // An invalid value is the empty date: it clears the check box when one is shown, else does nothing.
    void SetDateTime(const QDateTime &value);
    QDate Date() const { return m_value.date(); }
    void SetDate(const QDate &date);
    QTime Time() const { return GetTime(); }
    QTime GetTime() const { return m_value.time(); }
    void SetTime(const QTime &value);

    // The earliest selectable date; an invalid date removes the limit.
    QDate MinDate() const { return m_minDate; }
    void SetMinDate(const QDate &date);

    bool ShowCheckbox() const { return m_showCheckbox; }
    void SetShowCheckbox(bool show);
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);

    // A custom display format in the picker's own notation ("dd/MM/yyyy", "h:mm tt"); empty for the
    // default of the kind.
    QString Format() const { return m_format; }
    void SetFormat(const QString &format);
    bool ShowText() const { return m_showText; }
    void SetShowText(bool show);
    QFont CalFont() const { return m_calFont; }
    void SetCalFont(const QFont &font);
    bool UpDownEnabled() const { return m_upDownEnabled; }
    void SetUpDownEnabled(bool enabled);
    bool UpDownVisible() const { return m_upDownVisible; }
    void SetUpDownVisible(bool visible);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool on);

    // The picker's format notation in Qt's.
    static QString displayFormatFor(const QString &format);

Q_SIGNALS:
    void OnChange();
    // A key released in the picker whose press it did not see: the key that closed the calendar.
    void OnCloseUpKey(QObject *sender, int key, Qt::KeyboardModifiers shift);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    StepEnabled stepEnabled() const override;

private:
    void applyFormat();
    void applyRange();
    void applyUpDown();
    void applyCalFont();
    void applyTextColour();
    void placeCheckbox();
    void pushValue();
    void fieldChanged();
    bool spinnerLocked() const;

    TDateTimeKind m_kind = TDateTimeKind::dtkDate;
    TDTDateMode m_dateMode = TDTDateMode::dmComboBox;
    QDateTime m_value;
    QDate m_minDate;
    QString m_format;
    QFont m_calFont;
    QCheckBox *m_check = nullptr;
    QSet<int> m_pressedKeys;
    bool m_showCheckbox = false;
    bool m_checked = true;
    bool m_showText = true;
    bool m_upDownEnabled = true;
    bool m_upDownVisible = true;
    bool m_ctl3D = true;
    bool m_pushing = false;
};
