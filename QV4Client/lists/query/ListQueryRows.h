#pragma once

#include "lists/query/ListQueryCriteria.h"

#include <QFrame>
#include <QLabel>

#include <memory>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;
class QVBoxLayout;
class TfrmListQuery;

// A parenthesis box of a criteria row: the left button adds one, any other removes one, never below 0.
class TParenBox : public QLabel
{
    Q_OBJECT
public:
    TParenBox(QChar paren, QWidget *parent);
    int Count() const;
    void SetCount(int count);

Q_SIGNALS:
    void countChanged(int count);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QChar m_paren;
};

// The joining-word box of every row: "DONE", "AND", "OR" with the QVCombine ordinals as data.
void fillCombineCombo(QComboBox *combo);
// Selects the entry whose data is the value, without running its change handler.
void selectByData(QComboBox *combo, int value);

// Every change of a row's controls is written into its row of the wizard's controller (store), which
// builds the criteria, checks the parentheses and decides what a joining word does.

// One field condition row on the field page.
class TFieldPanel : public QFrame
{
    Q_OBJECT
public:
    TFieldPanel(TfrmListQuery *owner, QWidget *parent);
    ~TFieldPanel() override;

    int Index = 0;
    TfrmListQuery *Owner;

    // EConvertError when a value is not a number of the row's kind.
    std::shared_ptr<QVWebServices::QVFieldCriteria> GetCriteria() const;
    bool LoadCriteria(const QVWebServices::QVFieldCriteria &criteria);
    FieldRowValues Values() const;
    // Writes the controls into the row of the wizard's controller that this panel shows.
    void store();

    int PartCodeValue() const;
    FieldRowKind Kind() const;
    bool IsEmailField() const;

    void FieldComboChange();
    void OperatorComboChange();
    void EmailPartComboChange();
    void DatePartComboChange();
    void CombineComboChange();

    QComboBox *FieldCombo;
    QComboBox *OperatorCombo;
    QComboBox *EmailPartCombo;
    QComboBox *DatePartCombo;
    QComboBox *MonthCombo1;
    QComboBox *MonthCombo2;
    QLabel *PartCode;
    QLineEdit *ValueEdit1;
    QLineEdit *ValueEdit2;
    QDateEdit *DatePicker1;
    QTimeEdit *TimePicker1;
    QDateEdit *DatePicker2;
    QTimeEdit *TimePicker2;
    QPlainTextEdit *ValueListMemo;
    QLabel *RangeLabel;
    TParenBox *OpenParen;
    TParenBox *CloseParen;
    QComboBox *CombineCombo;

private:
    void setPartCode(int code);
    void fillOperators(int list);
    QVWebServices::QVFieldQueryType selectedType() const;
    QDateTime pickerValue(int which) const;
};

// One preference condition row on the preference page.
class TPreferencePanel : public QFrame
{
    Q_OBJECT
public:
    TPreferencePanel(TfrmListQuery *owner, QWidget *parent);
    ~TPreferencePanel() override;

    int Index = 0;
    TfrmListQuery *Owner;

    std::shared_ptr<QVWebServices::QVPreferenceCriteria> GetCriteria() const;
    PreferenceRowValues Values() const;
    void store();
    bool LoadCriteria(const QVWebServices::QVPreferenceCriteria &criteria);

    void PreferenceComboChange();
    void CombineComboChange();

    QComboBox *PreferenceCombo;
    QComboBox *ValueCombo = nullptr;
    QLabel *RangeLabel = nullptr;
    TParenBox *OpenParen = nullptr;
    TParenBox *CloseParen = nullptr;
    QComboBox *CombineCombo = nullptr;
};

// One event condition row on the second event page.
class TEventPanel : public QFrame
{
    Q_OBJECT
public:
    TEventPanel(TfrmListQuery *owner, QWidget *parent);
    ~TEventPanel() override;

    int Index = 0;
    TfrmListQuery *Owner;

    // EConvertError when the count is not a number.
    std::shared_ptr<QVWebServices::QVEventCriteria> GetCriteria() const;
    EventRowValues Values() const;
    void store();
    bool LoadCriteria(const QVWebServices::QVEventCriteria &criteria);

    void EventComboChange();
    void CombineComboChange();

    QComboBox *EventCombo;
    QComboBox *OperatorCombo;
    QLineEdit *ValueEdit;
    TParenBox *OpenParen;
    TParenBox *CloseParen;
    QComboBox *CombineCombo;
};
