/*
 * Builds the wizard's field, preference and event rows from widgets and keeps the controller's
 * copy of each row in step with them. A change in a control ends in store(), which reads the
 * controls through Values() and writes the result to the controller under the panel's Index. In a
 * field row the field decides the parts, the part decides the comparisons and the comparison
 * decides which value controls show, so the change handlers run in that order and finish in
 * OperatorComboChange. LoadCriteria works the other way: it sets the boxes from stored criteria,
 * calls the handlers itself and then fills in the values. The same criteria functions serve the
 * rows and their stored values.
 */
#include "lists/query/ListQueryRows.h"

#include "foundation/ControlHelpers.h"
#include "foundation/Translate.h"
#include "lists/query/frmListQuery.h"
#include "server/TextHelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace QVWebServices;

namespace {

QString tp(const char *key, const char *text)
{
    return TranslatePhrase("frmListQuery", key, QString::fromUtf8(text));
}

void styleRow(QFrame *row, int height)
{
    row->setFixedHeight(height);
    row->setFrameShape(QFrame::NoFrame);
}

// Comparison lists: caption and QVSQLOperator ordinal.
struct OperatorEntry
{
    const char *key;
    const char *caption;
    // Kept as the item's data in the box, so the order in which comparisons are listed is free and
    // differs from the ordinals.
    int op;
};
enum OperatorList
{
    NumericList,
    DateList,
    TextList,
    TrueFalseList,
    HealthList,
    TimeList
};
// The lengths matter outside this function: FieldComboChange recognises the text list by its 14
// entries and the true/false list by its 2, and DatePartComboChange recognises the date list by
// its 6. Adding or removing an entry means changing those numbers too, and no other list may come
// to the same length. An entry without a key is translated by its caption.
const QList<OperatorEntry> &operatorList(int list)
{
    static const QList<OperatorEntry> numeric = {{nullptr, "equal to", 0},  {nullptr, "not equal to", 1},
                                                 {nullptr, "less than", 2}, {nullptr, "greater than", 3},
                                                 {nullptr, "between", 12},  {nullptr, "not between", 13},
                                                 {nullptr, "in list", 10},  {nullptr, "not in list", 11}};
    static const QList<OperatorEntry> date = {
        {"frmstring10", "equal to", 0}, {"frmstring11", "not equal to", 1},
        {"frmstring18", "before", 2},   {"frmstring19", "after", 3},
        {"frmstring20", "between", 12}, {"frmstring21", "not between", 13}};
    static const QList<OperatorEntry> text = {
        {"frmstring10", "equal to", 0},    {"frmstring11", "not equal to", 1},
        {"frmstring24", "starts with", 4}, {"frmstring25", "doesn't start with", 5},
        {"frmstring26", "ends with", 6},   {"frmstring27", "doesn't end with", 7},
        {"frmstring28", "contains", 8},    {"frmstring29", "doesn't contain", 9},
        {"frmstring16", "in List", 10},    {"frmstring17", "not in list", 11},
        {"frmstring12", "less than", 2},   {"frmstring13", "greater than", 3},
        {"frmstring14", "between", 12},    {"frmstring15", "not between", 13}};
    // Both entries carry ordinal 0, so a search by data would find "true" each time. True/false
    // rows are therefore read and restored by position.
    static const QList<OperatorEntry> trueFalse = {{"frmstring32", "true", 0}, {"frmstring33", "false", 0}};
    static const QList<OperatorEntry> health = {
        {"frmstring10", "equal to", 0},  {"frmstring11", "not equal to", 1},
        {"frmstring12", "less than", 2}, {"frmstring13", "greater than", 3},
        {"frmstring14", "between", 12},  {"frmstring15", "not between", 13},
        {"frmstring16", "in list", 10},  {"frmstring17", "not in list", 11}};
    static const QList<OperatorEntry> time = {{"frmstring18", "before", 2},
                                              {"frmstring19", "after", 3},
                                              {"frmstring20", "between", 12},
                                              {"frmstring21", "not between", 13}};
    switch (list) {
    case NumericList:
        return numeric;
    case DateList:
        return date;
    case TextList:
        return text;
    case TrueFalseList:
        return trueFalse;
    case HealthList:
        return health;
    default:
        return time;
    }
}

bool isRangeOp(int op)
{
    return op == 12 || op == 13;
}
bool isListOp(int op)
{
    return op == 10 || op == 11;
}

QComboBox *dropDown(QWidget *parent, const char *name, int width)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setFixedWidth(width);
    // The rows sit in a scrolling pane: a wheel passing over a row scrolls it, never changes the row.
    ignoreUnfocusedWheel(combo);
    return combo;
}

// The position, not the name, is what Values() reads: 0 is January. The box starts at 1, the same
// default as month1 and month2 in FieldRowValues.
void fillMonths(QComboBox *combo)
{
    static const char *const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    for (const char *month : months)
        combo->addItem(TranslateText(QString::fromLatin1(month)));
    combo->setCurrentIndex(1);
}

// A panel going down takes its controls down after its own part is gone: they must not write into it.
void disconnectControls(QObject *panel)
{
    // This reaches the lambdas because each connect in the panels names the panel as its context
    // object. A new connection made without it would survive this call and could run on a
    // half-destroyed panel.
    for (QObject *control : panel->findChildren<QObject *>())
        control->disconnect(panel);
}

} // namespace

// ---- TParenBox ----

TParenBox::TParenBox(QChar paren, QWidget *parent) : QLabel(parent), m_paren(paren)
{
    setFixedSize(20, 21);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    // The count lives in the control tag and not in a member; the text is only its picture, and
    // SetCount is what keeps the two together.
    setControlTag(this, 0);
}

int TParenBox::Count() const
{
    return controlTag(this);
}

void TParenBox::SetCount(int count)
{
    // A right click on an empty box asks for -1 and stays at 0. The signal is sent even when the
    // count did not change, so listeners must tolerate a repeated value.
    count = std::max(0, count);
    setControlTag(this, count);
    setText(QString(count, m_paren));
    // A long run of parentheses widens the box instead of hiding them.
    setFixedWidth(std::max(20, fontMetrics().horizontalAdvance(text()) + 6));
    Q_EMIT countChanged(count);
}

void TParenBox::mousePressEvent(QMouseEvent *event)
{
    // Left adds a parenthesis; whichever other button is pressed takes one away.
    SetCount(Count() + (event->button() == Qt::LeftButton ? 1 : -1));
    event->accept();
}

void fillCombineCombo(QComboBox *combo)
{
    // The item data is the QVCombine ordinal, which Values() reads and selectByData looks up, so
    // the entries are not tied to their positions.
    combo->addItem(tp("frmstring7", "DONE"), int(QVCombine::QVCM_NONE));
    combo->addItem(tp("frmstring8", "AND"), int(QVCombine::QVCM_AND));
    combo->addItem(tp("frmstring9", "OR"), int(QVCombine::QVCM_OR));
    combo->setCurrentIndex(0);
    // At least the row's 55 pixels, and never so narrow that a word is cut.
    combo->setFixedWidth(std::max(55, combo->sizeHint().width()));
}

void selectByData(QComboBox *combo, int value)
{
    // Signals are blocked so that restoring a box does not store a half-restored row; the caller
    // stores once it is done. A value the box does not offer leaves the selection as it was.
    const QSignalBlocker block(combo);
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// The brackets and the joining word a criterion row of any kind carries.
template <class Panel, class Criterion> void showBracketsAndCombine(Panel &panel, const Criterion &c)
{
    // A count of zero leaves the box untouched, so this relies on a newly built panel whose boxes
    // are still empty. On a used panel an old count would remain.
    if (c.OpenParenthesis > 0)
        panel.OpenParen->SetCount(c.OpenParenthesis);
    if (c.CloseParenthesis > 0)
        panel.CloseParen->SetCount(c.CloseParenthesis);
    selectByData(panel.CombineCombo, int(c.Combine));
}

// ---- TFieldPanel ----

TFieldPanel::TFieldPanel(TfrmListQuery *owner, QWidget *parent) : QFrame(parent), Owner(owner)
{
    setObjectName(QStringLiteral("Panel"));
    styleRow(this, 55);
    // The position this panel will have once the owner adds it to the list, so the panel has to be
    // built before it is appended. store() and rowJoined() address the row by this number.
    Index = int(owner->FieldRows.size());

    OpenParen = new TParenBox(QLatin1Char('('), this);
    OpenParen->setObjectName(QStringLiteral("OpenParen"));
    FieldCombo = dropDown(this, "FieldCombo", 120);
    EmailPartCombo = dropDown(this, "EmailPartCombo", 60);
    DatePartCombo = dropDown(this, "DatePartCombo", 102);
    OperatorCombo = dropDown(this, "OperatorCombo", 100);
    ValueEdit1 = new QLineEdit(this);
    ValueEdit1->setObjectName(QStringLiteral("ValueEdit1"));
    ValueEdit1->setFixedWidth(75);
    MonthCombo1 = dropDown(this, "MonthCombo1", 75);
    DatePicker1 = new QDateEdit(this);
    DatePicker1->setObjectName(QStringLiteral("DatePicker1"));
    DatePicker1->setCalendarPopup(true);
    TimePicker1 = new QTimeEdit(this);
    TimePicker1->setObjectName(QStringLiteral("TimePicker1"));
    ValueListMemo = new QPlainTextEdit(this);
    ValueListMemo->setObjectName(QStringLiteral("ValueListMemo"));
    ValueListMemo->setFixedSize(260, 40);
    ValueListMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RangeLabel = new QLabel(QStringLiteral("~"), this);
    RangeLabel->setObjectName(QStringLiteral("RangeLabel"));
    RangeLabel->setFixedWidth(10);
    ValueEdit2 = new QLineEdit(this);
    ValueEdit2->setObjectName(QStringLiteral("ValueEdit2"));
    ValueEdit2->setFixedWidth(75);
    MonthCombo2 = dropDown(this, "MonthCombo2", 75);
    DatePicker2 = new QDateEdit(this);
    DatePicker2->setObjectName(QStringLiteral("DatePicker2"));
    DatePicker2->setCalendarPopup(true);
    TimePicker2 = new QTimeEdit(this);
    TimePicker2->setObjectName(QStringLiteral("TimePicker2"));
    CloseParen = new TParenBox(QLatin1Char(')'), this);
    CloseParen->setObjectName(QStringLiteral("CloseParen"));
    CombineCombo = dropDown(this, "CombineCombo", 55);
    // A hidden label that holds the part code in its tag, apart from the two part boxes: their
    // entries are in another order than the codes, and just one of them applies to a field.
    PartCode = new QLabel(QStringLiteral("0"), this);
    PartCode->setObjectName(QStringLiteral("PartCode"));
    PartCode->hide();
    setControlTag(PartCode, 0);

    // Pickers and month boxes get their starting values before the signals are connected further
    // down, so none of this is written to the controller piece by piece.
    for (QDateEdit *picker : {DatePicker1, DatePicker2}) {
        picker->setDate(QDate::currentDate());
        ignoreUnfocusedWheel(picker);
    }
    for (QTimeEdit *picker : {TimePicker1, TimePicker2}) {
        picker->setDisplayFormat(QLocale().timeFormat(QLocale::LongFormat));
        picker->setTime(QTime::currentTime());
        ignoreUnfocusedWheel(picker);
    }
    fillMonths(MonthCombo1);
    fillMonths(MonthCombo2);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 5, 5, 5);
    layout->setSpacing(2);
    auto *pickers1 = new QVBoxLayout;
    pickers1->setSpacing(0);
    pickers1->addWidget(DatePicker1);
    pickers1->addWidget(TimePicker1);
    auto *pickers2 = new QVBoxLayout;
    pickers2->setSpacing(0);
    pickers2->addWidget(DatePicker2);
    pickers2->addWidget(TimePicker2);
    layout->addWidget(OpenParen, 0, Qt::AlignTop);
    layout->addWidget(FieldCombo, 0, Qt::AlignTop);
    layout->addWidget(EmailPartCombo, 0, Qt::AlignTop);
    layout->addWidget(DatePartCombo, 0, Qt::AlignTop);
    layout->addWidget(OperatorCombo, 0, Qt::AlignTop);
    layout->addWidget(ValueEdit1, 0, Qt::AlignTop);
    layout->addWidget(MonthCombo1, 0, Qt::AlignTop);
    layout->addLayout(pickers1);
    layout->addWidget(ValueListMemo, 0, Qt::AlignTop);
    layout->addWidget(RangeLabel, 0, Qt::AlignTop);
    layout->addWidget(ValueEdit2, 0, Qt::AlignTop);
    layout->addWidget(MonthCombo2, 0, Qt::AlignTop);
    layout->addLayout(pickers2);
    layout->addWidget(CloseParen, 0, Qt::AlignTop);
    layout->addStretch(1);
    layout->addWidget(CombineCombo, 0, Qt::AlignTop);

    // All value controls start hidden; OperatorComboChange later shows those that the selected
    // comparison needs.
    for (QWidget *w : std::initializer_list<QWidget *>{EmailPartCombo, DatePartCombo, ValueEdit1, ValueEdit2,
                                                       MonthCombo1, MonthCombo2, DatePicker1, TimePicker1,
                                                       DatePicker2, TimePicker2, ValueListMemo, RangeLabel})
        w->hide();

    // The fields of the included lists, then the recipient's own flags and dates.
    for (int index : owner->m_controller.ResultFieldIndexes) {
        // Indexes that no longer fit the field array, and empty entries in it, are passed over, as
        // are fields for which queryTypeForField gives no type.
        if (index < 0 || index >= owner->m_controller.QueryFields.size() ||
            !owner->m_controller.QueryFields.at(index))
            continue;
        const auto &field = owner->m_controller.QueryFields.at(index);
        const auto type = queryTypeForField(field->FieldType);
        if (!type)
            continue;
        // Each entry carries three things: the query type as its plain data, the field identifier
        // under UserRole + 1 and whether it is an email field under UserRole + 2.
        FieldCombo->addItem(field->Name, int(*type));
        const int item = FieldCombo->count() - 1;
        FieldCombo->setItemData(item, field->ID, Qt::UserRole + 1);
        FieldCombo->setItemData(item, field->FieldType == QVFieldType::QVFT_EMAIL, Qt::UserRole + 2);
    }
    // A suppression query (kind 1) offers list fields alone, without the recipient's built-in
    // flags and dates.
    if (owner->m_controller.QueryKind() != 1) {
        const struct
        {
            const char *key;
            const char *name;
            QVFieldQueryType type;
        } builtIns[] = {{"frmstring1", "Date Added", QVFieldQueryType::QVQT_CREATED},
                        {"frmstring2", "Date Modified", QVFieldQueryType::QVQT_MODIFIED},
                        {"frmstring3", "Verified HTML", QVFieldQueryType::QVQT_VERIFIEDHTML},
                        {"frmstring4", "Verified Flash", QVFieldQueryType::QVQT_VERIFIEDFLASH},
                        {"frmstring5", "Prefers Text", QVFieldQueryType::QVQT_PREFERTEXT},
                        {"frmstring6", "Unsubscribed", QVFieldQueryType::QVQT_ENABLED},
                        {nullptr, "RSS Only", QVFieldQueryType::QVQT_RSSONLY},
                        {"frmstring7", "Last Engaged", QVFieldQueryType::QVQT_LASTENGAGED}};
        for (const auto &entry : builtIns) {
            const QString name =
                entry.key ? tp(entry.key, entry.name) : TranslateText(QString::fromLatin1(entry.name));
            FieldCombo->addItem(QLatin1Char('[') + name + QLatin1Char(']'), int(entry.type));
            // Identifier 0 is what marks a built-in entry; LoadCriteria tells built-in entries
            // from list fields by it.
            FieldCombo->setItemData(FieldCombo->count() - 1, 0, Qt::UserRole + 1);
        }
    }
    SetComboDropWidth(FieldCombo);
    fillCombineCombo(CombineCombo);

    // Only a user's choice changes the row; the code sets the boxes and runs the handlers itself.
    connect(FieldCombo, &QComboBox::activated, this, [this] { FieldComboChange(); });
    connect(OperatorCombo, &QComboBox::activated, this, [this] { OperatorComboChange(); });
    connect(EmailPartCombo, &QComboBox::activated, this, [this] { EmailPartComboChange(); });
    connect(DatePartCombo, &QComboBox::activated, this, [this] { DatePartComboChange(); });
    connect(CombineCombo, &QComboBox::activated, this, [this] { CombineComboChange(); });

    {
        // The selection is made silently and the handler called by hand below, so the row is set
        // up once even when the box is empty and its index is -1.
        const QSignalBlocker block(FieldCombo);
        FieldCombo->setCurrentIndex(FieldCombo->count() > 0 ? 0 : -1);
    }
    // Fills the comparison list for the first field, shows the matching value controls and ends in
    // store(), which gives the controller the row's first state.
    FieldComboChange();

    // Whatever changes a control, the row follows.
    const auto keep = [this] { store(); };
    // currentIndexChanged also fires when code changes a box, unlike activated above, so changes
    // made while loading criteria are stored too unless a blocker is in place.
    for (QComboBox *combo :
         {FieldCombo, OperatorCombo, EmailPartCombo, DatePartCombo, MonthCombo1, MonthCombo2, CombineCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, keep);
    for (QLineEdit *edit : {ValueEdit1, ValueEdit2})
        connect(edit, &QLineEdit::textChanged, this, keep);
    connect(ValueListMemo, &QPlainTextEdit::textChanged, this, keep);
    for (QDateEdit *picker : {DatePicker1, DatePicker2})
        connect(picker, &QDateEdit::dateChanged, this, keep);
    for (QTimeEdit *picker : {TimePicker1, TimePicker2})
        connect(picker, &QTimeEdit::timeChanged, this, keep);
    for (TParenBox *box : {OpenParen, CloseParen})
        connect(box, &TParenBox::countChanged, this, keep);
}

QVFieldQueryType TFieldPanel::selectedType() const
{
    // An empty field box has no data; the row then counts as a text row, the same default as
    // FieldRowValues. The type is the field's own, also when an email field is queried by its
    // health.
    const QVariant data = FieldCombo->currentData();
    return data.isValid() ? QVFieldQueryType(data.toInt()) : QVFieldQueryType::QVQT_STRINGFIELD;
}

FieldRowKind TFieldPanel::Kind() const
{
    return fieldRowKind(selectedType());
}

bool TFieldPanel::IsEmailField() const
{
    // Built-in entries never had the email mark set, and a missing mark reads as false.
    return selectedType() == QVFieldQueryType::QVQT_STRINGFIELD &&
           FieldCombo->currentData(Qt::UserRole + 2).toBool();
}

int TFieldPanel::PartCodeValue() const
{
    return controlTag(PartCode);
}

void TFieldPanel::setPartCode(int code)
{
    // No signal tells of this change, so whoever calls it has to reach store() afterwards,
    // directly or through OperatorComboChange.
    setControlTag(PartCode, code);
    PartCode->setText(QString::number(code));
}

void TFieldPanel::fillOperators(int list)
{
    // Clearing and refilling would otherwise store the row with an empty or wrong comparison in
    // between. Callers follow up with OperatorComboChange, which stores the finished state.
    const QSignalBlocker block(OperatorCombo);
    OperatorCombo->clear();
    for (const OperatorEntry &entry : operatorList(list))
        OperatorCombo->addItem(entry.key ? tp(entry.key, entry.caption)
                                         : TranslateText(QString::fromUtf8(entry.caption)),
                               entry.op);
    OperatorCombo->setCurrentIndex(0);
}

void TFieldPanel::FieldComboChange()
{
    // Starts the row over for a new field: typed values, part and visible value controls belong to
    // the previous one. The part box that applies is shown again below, and the value controls
    // come back in OperatorComboChange.
    EmailPartCombo->hide();
    DatePartCombo->hide();
    ValueEdit1->clear();
    ValueEdit2->clear();
    for (QWidget *w : std::initializer_list<QWidget *>{DatePicker1, TimePicker1, DatePicker2, TimePicker2,
                                                       MonthCombo1, MonthCombo2})
        w->hide();
    FieldCombo->setToolTip(FieldCombo->currentText());
    // A part chosen for the previous field means nothing for this one.
    setPartCode(0);

    const FieldRowKind kind = Kind();
    if (IsEmailField()) {
        {
            const QSignalBlocker block(DatePartCombo);
            DatePartCombo->setCurrentIndex(DatePartCombo->count() > 0 ? 0 : -1);
        }
        const QSignalBlocker block(EmailPartCombo);
        EmailPartCombo->clear();
        // EmailPartComboChange depends on this order: 1 Health, 2 User, 3 Domain. The captions
        // must translate as the part words do, because LoadCriteria finds the entry through
        // PartFromText.
        EmailPartCombo->addItems({QString(), TranslateText(QStringLiteral("Health")),
                                  TranslateText(QStringLiteral("User")),
                                  TranslateText(QStringLiteral("Domain"))});
        EmailPartCombo->setCurrentIndex(0);
        EmailPartCombo->show();
    } else if (kind == FieldRowKind::Date) {
        const QSignalBlocker block(DatePartCombo);
        DatePartCombo->clear();
        // The codes table in DatePartComboChange follows this order, entry by entry, so the two
        // must be changed together.
        DatePartCombo->addItems({QString(), TranslateText(QStringLiteral("Month")),
                                 TranslateText(QStringLiteral("Day")), TranslateText(QStringLiteral("Year")),
                                 TranslateText(QStringLiteral("Time")),
                                 TranslateText(QStringLiteral("Days From Now"))});
        DatePartCombo->setCurrentIndex(0);
        DatePartCombo->show();
    }

    // Two text fields (or two flags) share their comparisons; every other change starts afresh.
    const int count = OperatorCombo->count();
    // A list is recognised by its length alone. With 14 entries the text comparisons are already
    // there, so the user's "contains" survives a change from one text field to another; a new row,
    // whose box is empty, is filled.
    switch (kind) {
    case FieldRowKind::Text:
        if (count != 14)
            fillOperators(TextList);
        break;
    case FieldRowKind::TrueFalse:
        if (count != 2)
            fillOperators(TrueFalseList);
        break;
    case FieldRowKind::Date:
        fillOperators(DateList);
        break;
    case FieldRowKind::Numeric:
        fillOperators(NumericList);
        break;
    }
    OperatorComboChange();
}

void TFieldPanel::EmailPartComboChange()
{
    const int entry = EmailPartCombo->currentIndex();
    if (entry == 1 || entry == 2 || entry == 3) {
        // Health is compared as a number and gets its own list without "contains" and the like;
        // user and domain are text. The typed values are cleared, since a health figure makes no
        // sense as a user name or the reverse.
        if (entry == 1) {
            fillOperators(HealthList);
            setPartCode(int(QVFieldSubType::QVFST_EMAIL_HEALTH));
        } else {
            fillOperators(TextList);
            setPartCode(entry == 2 ? int(QVFieldSubType::QVFST_EMAIL_USER)
                                   : int(QVFieldSubType::QVFST_EMAIL_DOMAIN));
        }
        ValueEdit1->clear();
        ValueEdit2->clear();
    } else {
        setPartCode(0);
    }
    OperatorComboChange();
}

void TFieldPanel::DatePartComboChange()
{
    // Turns the position in the date part box into a part code: Month at position 1 is code 5,
    // Year at position 3 is code 4. A position outside the table gives 0, the whole date.
    static const int codes[] = {0, 5, 6, 4, 7, 8};
    const int entry = DatePartCombo->currentIndex();
    setPartCode(entry >= 0 && entry < 6 ? codes[entry] : 0);
    const auto part = QVFieldSubType(PartCodeValue());
    // A time of day can be before, after or between but not equal, so it has its own list of four
    // and starts at its first entry.
    if (part == QVFieldSubType::QVFST_DATE_TIME) {
        // A length other than 6 means the time comparisons were showing; their positions mean
        // something else, so the date list starts at its first entry.
        fillOperators(TimeList);
    } else if (OperatorCombo->count() != 6) {
        fillOperators(DateList);
    } else {
        // Moving between other parts keeps the comparison: "between" at position 4 is still
        // selected after Month is changed to Day.
        const int position = OperatorCombo->currentIndex();
        fillOperators(DateList);
        const QSignalBlocker block(OperatorCombo);
        OperatorCombo->setCurrentIndex(std::max(0, position));
    }
    OperatorComboChange();
}

void TFieldPanel::OperatorComboChange()
{
    // Every change of field, part or comparison ends here; the part code changes without a signal.
    const auto stored = qScopeGuard([this] { store(); });
    // Everything is hidden first, so each branch below has only to show what it needs and can
    // return early; the guard above still stores the row on each of these returns.
    for (QWidget *w :
         std::initializer_list<QWidget *>{ValueEdit1, ValueEdit2, MonthCombo1, MonthCombo2, DatePicker1,
                                          TimePicker1, DatePicker2, TimePicker2, ValueListMemo, RangeLabel})
        w->hide();
    const int op = OperatorCombo->currentData().toInt();
    const FieldRowKind kind = Kind();
    const auto part = QVFieldSubType(PartCodeValue());
    // The comparison itself is the answer here, so there is no value control to show.
    if (kind == FieldRowKind::TrueFalse) {
        ValueListMemo->clear();
        return;
    }
    // The whole date, the month and the time of day have pickers or boxes of their own. Year, day
    // and days from now are typed as numbers and go on to the edit fields below.
    if (kind == FieldRowKind::Date && part != QVFieldSubType::QVFST_DATE_YEAR &&
        part != QVFieldSubType::QVFST_DATE_DAY && part != QVFieldSubType::QVFST_DATE_DAYSFROMNOW) {
        const bool range = isRangeOp(op);
        if (part == QVFieldSubType::QVFST_DATE_MONTH) {
            MonthCombo1->show();
            MonthCombo2->setVisible(range);
        } else if (part == QVFieldSubType::QVFST_DATE_TIME) {
            TimePicker1->show();
            TimePicker2->setVisible(range);
        } else {
            DatePicker1->show();
            TimePicker1->show();
            DatePicker2->setVisible(range);
            TimePicker2->setVisible(range);
        }
        RangeLabel->setVisible(range);
        ValueListMemo->clear();
        return;
    }
    // The lines are not cleared here, so switching between "in list" and "not in list" keeps them;
    // a change to another kind of comparison empties the box. Date rows have no list comparisons.
    if (isListOp(op) && kind != FieldRowKind::Date) {
        ValueListMemo->show();
        return;
    }
    ValueListMemo->clear();
    ValueEdit1->show();
    if (isRangeOp(op)) {
        RangeLabel->show();
        ValueEdit2->show();
    }
}

void TFieldPanel::CombineComboChange()
{
    // The controller must hold the new joining word before the owner is told, because the word
    // decides whether rows below are removed or a row is added.
    store();
    Owner->rowJoined(RowKind::Field, Index);
}

QDateTime TFieldPanel::pickerValue(int which) const
{
    const QDateEdit *date = which == 1 ? DatePicker1 : DatePicker2;
    const QTimeEdit *time = which == 1 ? TimePicker1 : TimePicker2;
    // The result is in local time, which is why LoadCriteria converts stored dates to local time
    // before it sets the pickers.
    return QDateTime(date->date(), time->time());
}

FieldRowValues TFieldPanel::Values() const
{
    // Reads hidden controls as well: which of these values count is decided in
    // fieldCriteriaFromValues from the type, part and comparison. Numbers are still text here, so
    // reading a row never fails.
    FieldRowValues v;
    v.queryType = selectedType();
    v.fieldId = FieldCombo->currentData(Qt::UserRole + 1).toInt();
    v.partCode = PartCodeValue();
    v.openCount = OpenParen->Count();
    v.closeCount = CloseParen->Count();
    v.combine = CombineCombo->currentData().toInt();
    v.op = OperatorCombo->currentData().toInt();
    // Needed besides the ordinal because "true" and "false" share ordinal 0.
    v.operatorPosition = OperatorCombo->currentIndex();
    v.value1 = ValueEdit1->text();
    v.value2 = ValueEdit2->text();
    v.memoLines = valueListLines(ValueListMemo->toPlainText());
    v.month1 = MonthCombo1->currentIndex();
    v.month2 = MonthCombo2->currentIndex();
    v.date1 = pickerValue(1);
    v.date2 = pickerValue(2);
    return v;
}

std::shared_ptr<QVFieldCriteria> TFieldPanel::GetCriteria() const
{
    // This is where typed text is converted, so EConvertError can come from here but not from
    // store().
    return fieldCriteriaFromValues(Values());
}

void TFieldPanel::store()
{
    // Writes the complete row each time and not just the changed control. Nothing is checked, so a
    // half-typed number can be stored and is judged when the criteria are built.
    Owner->m_controller.setFieldRow(Index, {Values(), true, OpenParen->text(), CloseParen->text()});
}

TFieldPanel::~TFieldPanel()
{
    // Must happen here and not later: the base classes delete the controls after this destructor,
    // and a signal sent then would call store() on a panel whose own part is gone.
    disconnectControls(this);
}

bool TFieldPanel::LoadCriteria(const QVFieldCriteria &c)
{
    // False means the criterion could not be shown: there are no fields to offer, or none of the
    // entries matches. The box is then left on the field it had.
    if (Owner->m_controller.ResultFieldIndexes.isEmpty())
        return false;
    const int type = int(c.QueryType);
    int entry = -1;
    for (int i = 0; i < FieldCombo->count() && entry < 0; ++i) {
        const bool listField = FieldCombo->itemData(i, Qt::UserRole + 1).toInt() != 0;
        // Criteria of these types name a list field, so they are matched by the identifier in
        // Parameter and not by type. The remaining ones are matched by type among the built-in
        // entries, those with identifier 0. The first match ends the search.
        if (type >= 7 && type <= 11) {
            if (listField && FieldCombo->itemData(i, Qt::UserRole + 1).toInt() == c.Parameter)
                entry = i;
        } else if (!listField && FieldCombo->itemData(i).toInt() == type) {
            entry = i;
        }
    }
    if (entry < 0)
        return false;
    {
        const QSignalBlocker block(FieldCombo);
        FieldCombo->setCurrentIndex(entry);
    }
    // Called by hand because setCurrentIndex does not send activated. It clears the old values and
    // fills the comparison list, so it has to run before anything else is restored.
    FieldComboChange();

    const int part = int(c.FieldSubType);
    if (part >= 1 && part <= 3 && EmailPartCombo->count() > 0) {
        const QSignalBlocker block(EmailPartCombo);
        // The box lists the parts in another order than their codes, so the entry is found by
        // turning its caption back into a code.
        for (int i = 0; i < EmailPartCombo->count(); ++i)
            if (PartFromText(EmailPartCombo->itemText(i)) == part)
                EmailPartCombo->setCurrentIndex(i);
        // Loads the comparisons that belong to the part. It must come before the stored comparison
        // is selected, or that selection would be lost when the list is refilled.
        EmailPartComboChange();
    } else if (part >= 4 && part <= 8 && DatePartCombo->count() > 0) {
        const QSignalBlocker block(DatePartCombo);
        for (int i = 0; i < DatePartCombo->count(); ++i)
            if (PartFromText(DatePartCombo->itemText(i)) == part)
                DatePartCombo->setCurrentIndex(i);
        DatePartComboChange();
    }
    // The stored code is kept even when no caption matched it, so the criterion is not silently
    // widened to the whole field.
    setPartCode(part);

    const FieldRowKind kind = Kind();
    if (kind == FieldRowKind::TrueFalse) {
        // Undoes the mapping in fieldCriteriaFromValues: a Parameter of 1 selects position 0,
        // "true", while for the unsubscribed flag 0 does. The clamp below catches any other stored
        // number.
        const int position = c.QueryType == QVFieldQueryType::QVQT_ENABLED ? c.Parameter : (c.Parameter ^ 1);
        const QSignalBlocker block(OperatorCombo);
        OperatorCombo->setCurrentIndex(std::clamp(position, 0, OperatorCombo->count() - 1));
    } else {
        const QSignalBlocker block(OperatorCombo);
        // A comparison missing from the current list leaves the first entry selected.
        const int index = OperatorCombo->findData(int(c.Operator));
        if (index >= 0)
            OperatorCombo->setCurrentIndex(index);
    }
    // Has to precede the values: it empties the list box for comparisons that do not use it and
    // shows the controls about to be filled.
    OperatorComboChange();

    const int op = int(c.Operator);
    // Puts the stored values where the comparison expects them: one per line for a list, the first
    // two for a range, otherwise the first. Missing values leave their box empty.
    const auto fill = [&](const QStringList &values) {
        if (isListOp(op))
            ValueListMemo->setPlainText(values.join(QLatin1Char('\n')));
        else if (isRangeOp(op)) {
            if (values.size() > 0)
                ValueEdit1->setText(values.at(0));
            if (values.size() > 1)
                ValueEdit2->setText(values.at(1));
        } else if (!values.isEmpty())
            ValueEdit1->setText(values.at(0));
    };
    const auto subType = c.FieldSubType;
    const bool countedPart = subType == QVFieldSubType::QVFST_DATE_YEAR ||
                             subType == QVFieldSubType::QVFST_DATE_DAY ||
                             subType == QVFieldSubType::QVFST_DATE_DAYSFROMNOW;
    // Counted date parts keep their numbers in IValue just as numeric fields do. An email health
    // criterion comes this way too, since it was stored with the numeric type.
    if (c.QueryType == QVFieldQueryType::QVQT_NUMERICFIELD || countedPart) {
        QStringList values;
        for (qint32 v : c.IValue)
            values.append(QString::number(v));
        fill(values);
    } else if (c.QueryType == QVFieldQueryType::QVQT_DECIMALFIELD) {
        QStringList values;
        // Written in the user's locale because FieldTextToDouble tries that locale first when it
        // reads the box again. Fifteen digits show 0.1 as 0.1 and not with its binary remainder.
        for (double v : c.DValue)
            values.append(QLocale().toString(v, 'g', 15));
        fill(values);
    } else if (c.QueryType == QVFieldQueryType::QVQT_STRINGFIELD) {
        fill(c.SValue);
    } else if (subType == QVFieldSubType::QVFST_DATE_MONTH) {
        // Stored months count from 1 and the box from 0, so 5 selects position 4, May. Numbers
        // outside the year end up at January or December.
        if (c.IValue.size() > 0)
            MonthCombo1->setCurrentIndex(std::clamp(c.IValue.at(0) - 1, 0, 11));
        if (c.IValue.size() > 1)
            MonthCombo2->setCurrentIndex(std::clamp(c.IValue.at(1) - 1, 0, 11));
    } else if (kind == FieldRowKind::Date) {
        // Reached for the whole date and for the time of day. An unset date leaves the picker at
        // the moment the row was made and does not show the zero date.
        if (!isZeroDateTime(c.Date1)) {
            const QDateTime local = c.Date1.toLocalTime();
            DatePicker1->setDate(local.date());
            TimePicker1->setTime(local.time());
        }
        if (!isZeroDateTime(c.Date2)) {
            const QDateTime local = c.Date2.toLocalTime();
            DatePicker2->setDate(local.date());
            TimePicker2->setTime(local.time());
        }
    }
    showBracketsAndCombine(*this, c);
    // Needed although most controls store by themselves: the joining word, the field and the
    // comparison were set with signals blocked, and the part code has no signal.
    store();
    return true;
}

// ---- TPreferencePanel ----

TPreferencePanel::TPreferencePanel(TfrmListQuery *owner, QWidget *parent) : QFrame(parent), Owner(owner)
{
    setObjectName(QStringLiteral("Panel"));
    styleRow(this, 55);
    // Taken before the owner appends the panel, as in the field row.
    Index = int(owner->PreferenceRows.size());
    hide();
    PreferenceCombo = dropDown(this, "PreferenceCombo", 120);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 5, 5, 5);
    layout->setSpacing(2);
    // On a suppression query the panel stays hidden and gets no value, parentheses or joining
    // word. The rest of the class takes a null ValueCombo as the sign of such a row, so those
    // members must not be used without that test.
    if (owner->m_controller.QueryKind() != 0) {
        PreferenceCombo->hide();
        return;
    }
    for (int index : owner->m_controller.PreferenceIndexes) {
        if (index >= 0 && index < owner->m_controller.Preferences.size() &&
            owner->m_controller.Preferences.at(index))
            PreferenceCombo->addItem(owner->m_controller.Preferences.at(index)->Name,
                                     owner->m_controller.Preferences.at(index)->ID);
    }
    SetComboDropWidth(PreferenceCombo);
    ValueCombo = dropDown(this, "ValueCombo", 100);
    // The position is the value sent: 0 false, 1 true, 2 not set. Changing the order would change
    // what stored queries mean.
    ValueCombo->addItems(
        {tp("frmstring32", "false"), tp("frmstring33", "true"), tp("frmstring34", "Not Set")});
    ValueCombo->setCurrentIndex(0);
    RangeLabel = new QLabel(QStringLiteral("~"), this);
    RangeLabel->setObjectName(QStringLiteral("RangeLabel"));
    RangeLabel->hide();
    OpenParen = new TParenBox(QLatin1Char('('), this);
    OpenParen->setObjectName(QStringLiteral("OpenParen"));
    CloseParen = new TParenBox(QLatin1Char(')'), this);
    CloseParen->setObjectName(QStringLiteral("CloseParen"));
    CombineCombo = dropDown(this, "CombineCombo", 55);
    fillCombineCombo(CombineCombo);

    layout->addWidget(OpenParen, 0, Qt::AlignTop);
    layout->addWidget(PreferenceCombo, 0, Qt::AlignTop);
    layout->addWidget(ValueCombo, 0, Qt::AlignTop);
    layout->addWidget(CloseParen, 0, Qt::AlignTop);
    layout->addStretch(1);
    layout->addWidget(CombineCombo, 0, Qt::AlignTop);

    connect(PreferenceCombo, &QComboBox::activated, this, [this] { PreferenceComboChange(); });
    connect(CombineCombo, &QComboBox::activated, this, [this] { CombineComboChange(); });
    const auto keep = [this] { store(); };
    for (QComboBox *combo : {PreferenceCombo, ValueCombo, CombineCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, keep);
    for (TParenBox *box : {OpenParen, CloseParen})
        connect(box, &TParenBox::countChanged, this, keep);
    {
        // Selected silently, with the handler called by hand below to set the tooltip, because
        // choosing an entry from code does not send activated.
        const QSignalBlocker block(PreferenceCombo);
        PreferenceCombo->setCurrentIndex(PreferenceCombo->count() > 0 ? 0 : -1);
    }
    PreferenceComboChange();
    show();
}

void TPreferencePanel::PreferenceComboChange()
{
    PreferenceCombo->setToolTip(PreferenceCombo->currentText());
}

void TPreferencePanel::CombineComboChange()
{
    // Stored before the owner is told, since the joining word in the controller decides what
    // happens to the rows below.
    store();
    Owner->rowJoined(RowKind::Preference, Index);
}

PreferenceRowValues TPreferencePanel::Values() const
{
    PreferenceRowValues v;
    v.preferenceId = PreferenceCombo->currentData().toInt();
    // Tells preferenceCriteriaFromValues whether to send more than the preference. Everything
    // after the return reads controls that exist only when this is true.
    v.offersValue = ValueCombo != nullptr;
    if (!ValueCombo)
        return v;
    v.openCount = OpenParen->Count();
    v.closeCount = CloseParen->Count();
    v.combine = CombineCombo->currentData().toInt();
    v.value = ValueCombo->currentIndex();
    return v;
}

std::shared_ptr<QVPreferenceCriteria> TPreferencePanel::GetCriteria() const
{
    return preferenceCriteriaFromValues(Values());
}

void TPreferencePanel::store()
{
    // Without parenthesis boxes the row is stored as having none, with empty captions.
    const bool parens = OpenParen && CloseParen;
    Owner->m_controller.setPreferenceRow(Index, {Values(), parens, parens ? OpenParen->text() : QString(),
                                                 parens ? CloseParen->text() : QString()});
}

TPreferencePanel::~TPreferencePanel()
{
    disconnectControls(this);
}

bool TPreferencePanel::LoadCriteria(const QVPreferenceCriteria &c)
{
    // A row without a value box cannot show stored criteria, nor can one with no preferences to
    // choose from; a preference that is not offered is refused below.
    if (!ValueCombo || Owner->m_controller.PreferenceIndexes.isEmpty())
        return false;
    const int entry = PreferenceCombo->findData(c.Parameter);
    if (entry < 0)
        return false;
    {
        const QSignalBlocker block(PreferenceCombo);
        PreferenceCombo->setCurrentIndex(entry);
    }
    PreferenceComboChange();
    // Limits a stored value to the three entries, so 5 would show as "Not Set".
    ValueCombo->setCurrentIndex(std::clamp(c.Value, 0, 2));
    showBracketsAndCombine(*this, c);
    // The preference and the joining word were set with signals blocked, so the finished row is
    // stored once more here.
    store();
    return true;
}

// ---- TEventPanel ----

TEventPanel::TEventPanel(TfrmListQuery *owner, QWidget *parent) : QFrame(parent), Owner(owner)
{
    setObjectName(QStringLiteral("Panel"));
    styleRow(this, 35);
    Index = int(owner->EventRows.size());
    hide();
    // The event box below is filled from the controller's Events, so the owner is asked for them
    // first.
    owner->ensureEvents();

    OpenParen = new TParenBox(QLatin1Char('('), this);
    OpenParen->setObjectName(QStringLiteral("OpenParen"));
    EventCombo = dropDown(this, "EventCombo", 120);
    OperatorCombo = dropDown(this, "OperatorCombo", 100);
    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setFixedWidth(100);
    // Lets the user type digits alone but also accepts an empty box, and sets no limit on length.
    // An empty or too large count is therefore caught later, by EventCountToInt.
    ValueEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ValueEdit));
    CloseParen = new TParenBox(QLatin1Char(')'), this);
    CloseParen->setObjectName(QStringLiteral("CloseParen"));
    CombineCombo = dropDown(this, "CombineCombo", 55);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 5, 5, 5);
    layout->setSpacing(2);
    for (QWidget *w :
         std::initializer_list<QWidget *>{OpenParen, EventCombo, OperatorCombo, ValueEdit, CloseParen})
        layout->addWidget(w, 0, Qt::AlignTop);
    layout->addStretch(1);
    layout->addWidget(CombineCombo, 0, Qt::AlignTop);

    for (const auto &event : owner->m_controller.Events) {
        // Two actions the server lists are never queried by count.
        if (!event || event->ID == 42 || event->ID == 43)
            continue;
        EventCombo->addItem(TranslateText(event->Name), event->ID);
    }
    SetComboDropWidth(EventCombo);
    // The item data is the operator ordinal that Values() reads and LoadCriteria searches for.
    OperatorCombo->addItem(tp("frmstring10", "equal to"), 0);
    OperatorCombo->addItem(tp("frmstring11", "not equal to"), 1);
    OperatorCombo->addItem(tp("frmstring12", "less than"), 2);
    OperatorCombo->addItem(tp("frmstring13", "greater than"), 3);
    fillCombineCombo(CombineCombo);

    connect(EventCombo, &QComboBox::activated, this, [this] { EventComboChange(); });
    connect(CombineCombo, &QComboBox::activated, this, [this] { CombineComboChange(); });
    // Connected after the boxes are filled, so adding the entries does not store the row.
    const auto keep = [this] { store(); };
    for (QComboBox *combo : {EventCombo, OperatorCombo, CombineCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, keep);
    connect(ValueEdit, &QLineEdit::textChanged, this, keep);
    for (TParenBox *box : {OpenParen, CloseParen})
        connect(box, &TParenBox::countChanged, this, keep);
    EventComboChange();
    show();
}

void TEventPanel::EventComboChange()
{
    EventCombo->setToolTip(EventCombo->currentText());
}

void TEventPanel::CombineComboChange()
{
    // The owner acts on the word in the controller, so the row is stored first.
    store();
    Owner->rowJoined(RowKind::Event, Index);
}

EventRowValues TEventPanel::Values() const
{
    EventRowValues v;
    v.eventId = EventCombo->currentData().toInt();
    v.openCount = OpenParen->Count();
    v.closeCount = CloseParen->Count();
    v.op = OperatorCombo->currentData().toInt();
    // Kept as text, so an unfinished count can be stored; it is converted in
    // eventCriteriaFromValues, which throws when it does not read.
    v.count = ValueEdit->text();
    v.combine = CombineCombo->currentData().toInt();
    return v;
}

std::shared_ptr<QVEventCriteria> TEventPanel::GetCriteria() const
{
    Owner->ensureEvents();
    return eventCriteriaFromValues(Values());
}

void TEventPanel::store()
{
    Owner->m_controller.setEventRow(Index, {Values(), true, OpenParen->text(), CloseParen->text()});
}

TEventPanel::~TEventPanel()
{
    disconnectControls(this);
}

bool TEventPanel::LoadCriteria(const QVEventCriteria &c)
{
    // An event missing from the box, such as the two left out when it was filled, makes the load
    // fail and leaves the row as it was.
    const int entry = EventCombo->findData(c.EventID);
    if (entry < 0)
        return false;
    {
        const QSignalBlocker block(EventCombo);
        EventCombo->setCurrentIndex(entry);
    }
    EventComboChange();
    // Not blocked, unlike the event above, so this and the count below already store the row; an
    // unknown operator leaves the selection alone.
    const int op = OperatorCombo->findData(int(c.Operator));
    if (op >= 0)
        OperatorCombo->setCurrentIndex(op);
    ValueEdit->setText(QString::number(c.Operand));
    showBracketsAndCombine(*this, c);
    // Covers the event and the joining word, which were set with signals blocked and would
    // otherwise not reach the controller if nothing else changed.
    store();
    return true;
}
