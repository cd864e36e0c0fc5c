#pragma once

#include <QColor>
#include <QString>
#include <QValidator>

#include <functional>
#include <memory>

class QButtonGroup;
class QWidget;

// What the import wizard's window and its column rows share.
namespace ImporterUi {

QString tr5(const char *key, const char *text);

// The key buttons of the column rows: one column is the key.
std::unique_ptr<QButtonGroup> newKeyGroup();

// The reader's work on a worker under the busy window: a workbook of a million rows takes seconds to
// open and to read, and the window keeps painting meanwhile. A failure of the work comes back here.
void readOnWorker(QWidget *owner, const std::function<void()> &work);

// The background of a column row, alternating.
QColor rowColour(int row);

// One character, or "{tab}" as the file settings dialog writes a tab.
class DelimiterValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override;
};

} // namespace ImporterUi
