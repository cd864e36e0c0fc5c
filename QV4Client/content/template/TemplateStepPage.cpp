/*
 * Runs the rows of a wizard step for a derived page, which supplies the row list, the combo and
 * button handlers and FormShow. setUpRows has to run before rows are made, since wiring and layout
 * use the host and the select-all box unchecked. Going from hidden to shown calls FormShow; from
 * then on a row's signals reach the handlers with its present index. Check box changes go through
 * CheckBoxClick, which switches the row's controls and recomputes the select-all box.
 */
#include "content/template/TemplateStepPage.h"

#include "foundation/WindowHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace TemplateStepRows;

namespace {

// Keeps the rows as wide as the scroll box.
class RowsHostFilter : public QObject
{
public:
    RowsHostFilter(QObject *parent, std::function<void()> relayout)
        : QObject(parent), m_relayout(std::move(relayout))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_relayout();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

TemplateStepPage::TemplateStepPage(QWidget *parent) : QWidget(parent) {}

TemplateStepPage::~TemplateStepPage() = default;

void TemplateStepPage::setUpRows(QCheckBox *selectAll, QWidget *rowsHost)
{
    m_selectAll = selectAll;
    m_rowsHost = rowsHost;
    m_rowsHost->installEventFilter(new RowsHostFilter(this, [this] { layoutRows(); }));
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TemplateStepPage::Timer1Timer);
    // setChecked does not emit clicked, so updateSelectAll can set the box without starting
    // cbAllOnMouseUp.
    connect(m_selectAll, &QCheckBox::clicked, this, &TemplateStepPage::cbAllOnMouseUp);
}

void TemplateStepPage::setContext(const TemplateStepContext &context)
{
    m_context = context;
}

void TemplateStepPage::setVisible(bool visible)
{
    // Read before the base call, which clears the hidden state; showing a page already shown does
    // not run FormShow again.
    const bool showing = visible && isHidden();
    QWidget::setVisible(visible);
    if (showing)
        guarded([this] { FormShow(); });
}

void TemplateStepPage::makeRowControls(RowWidgets &row, std::function<int()> at)
{
    makeRow(row, m_rowsHost, rowColour(m_darkRow));
    m_darkRow = !m_darkRow;
    connect(row.CheckBox, &QCheckBox::toggled, this, [this, at] {
        // The index is looked up when the signal fires; -1 means the row has left its list and the
        // signal is dropped.
        if (at() >= 0)
            CheckBoxClick(at());
    });
    connect(row.Combo, &QComboBox::activated, this, [this, at] {
        if (at() >= 0)
            guarded([&] { ComboChange(at()); });
    });
    connect(row.Button, &QPushButton::clicked, this, [this, at] {
        if (at() >= 0)
            guarded([&] { ButtonClick(at()); });
    });
}

void TemplateStepPage::layoutRows()
{
    const int width = m_rowsHost->width();
    for (int i = 0; i < rowCount(); ++i) {
        const RowWidgets &row = rowAt(i);
        if (!row.Panel)
            continue;
        row.Panel->setProperty("tag", i);
        // Reaches one pixel past each side: at width 400 the panel starts at -1 and is 402 wide.
        row.Panel->setGeometry(-1, i * RowPitch - 1, width + 2, RowHeight);
        row.CheckBox->setGeometry(4, 1, std::max(0, width - 8), 17);
        placeControls(row, width);
    }
    m_rowsHost->setMinimumHeight(rowCount() * RowPitch + 1);
}

void TemplateStepPage::setRowChecked(int row, bool checked)
{
    const RowWidgets &r = rowAt(row);
    // toggled comes only with a change, so an unchanged row needs the handler called directly to
    // refresh its controls.
    if (r.CheckBox->isChecked() != checked)
        r.CheckBox->setChecked(checked); // runs CheckBoxClick
    else
        CheckBoxClick(row);
}

void TemplateStepPage::CheckBoxClick(int row)
{
    const RowWidgets &r = rowAt(row);
    setRowEnabled(r, r.CheckBox->isChecked());
    updateSelectAll();
}

void TemplateStepPage::updateSelectAll()
{
    bool all = rowCount() > 0;
    for (int i = 0; all && i < rowCount(); ++i)
        all = rowAt(i).CheckBox->isChecked();
    m_selectAll->setChecked(all);
}

void TemplateStepPage::cbAllOnMouseUp()
{
    // Read once, because each setRowChecked rewrites this box: with three unticked rows, ticking
    // row 0 finds row 1 unticked and clears it.
    const bool on = m_selectAll->isChecked();
    for (int i = 0; i < rowCount(); ++i)
        setRowChecked(i, on);
    m_selectAll->setChecked(on);
}

void TemplateStepPage::cbAllClick()
{
    for (int i = 0; i < rowCount(); ++i)
        setRowChecked(i, true);
}

void TemplateStepPage::Timer1Timer()
{
    // Stopped first, so one start gives one tick. A null event list, unlike an empty one, does not
    // move on.
    Timer1->stop();
    if (m_context.TemplateEvents && m_context.TemplateEvents->isEmpty() && m_context.nextStep)
        m_context.nextStep();
}
