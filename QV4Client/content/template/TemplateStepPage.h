#pragma once

#include "content/template/TemplateStepContext.h"
#include "content/template/TemplateStepRows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QTimer;

// What the variable and action steps of the template wizard do alike: the context, running the show
// handler, the rows' layout, wiring and check boxes, the select-all box and the timer that moves an
// empty step on. Each step keeps its rows and choices and says where a row's controls go.
class TemplateStepPage : public QWidget
{
    Q_OBJECT
public:
    ~TemplateStepPage() override;

    void setContext(const TemplateStepContext &context);
    const TemplateStepContext &context() const { return m_context; }

    // Builds the rows (run when the page is shown).
    virtual void FormShow() = 0;

    QTimer *Timer1 = nullptr;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void cbAllOnMouseUp();
    void cbAllClick();
    void Timer1Timer();
    // The row's check box, choice and "..." button.
    void CheckBoxClick(int row);
    virtual void ComboChange(int row) = 0;
    virtual void ButtonClick(int row) = 0;

protected:
    explicit TemplateStepPage(QWidget *parent);

    // Takes the form's select-all box and the scroll box's contents that hold the rows.
    void setUpRows(QCheckBox *selectAll, QWidget *rowsHost);
    virtual int rowCount() const = 0;
    virtual const TemplateStepRows::RowWidgets &rowAt(int row) const = 0;
    // Places a row's label, combo and button for the rows' width.
    virtual void placeControls(const TemplateStepRows::RowWidgets &row, int width) const = 0;

    // A new row in the next colour, its controls wired to the handlers for wherever it stands in rows.
    template <class Row> std::shared_ptr<Row> newRow(const QList<std::shared_ptr<Row>> &rows)
    {
        auto row = std::make_shared<Row>();
        std::weak_ptr<Row> weak = row;
        makeRowControls(*row, [&rows, weak] {
            const auto locked = weak.lock();
            return locked ? int(rows.indexOf(locked)) : -1;
        });
        return row;
    }
    void layoutRows();
    void setRowChecked(int row, bool checked);
    void updateSelectAll();

    TemplateStepContext m_context;
    QCheckBox *m_selectAll = nullptr;
    QWidget *m_rowsHost = nullptr;

private:
    void makeRowControls(TemplateStepRows::RowWidgets &row, std::function<int()> at);

    bool m_darkRow = false;
};
