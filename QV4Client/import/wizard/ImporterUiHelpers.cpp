/*
 * Small shared helpers for the wizard: translated captions, the exclusive button group, a file
 * read on another thread, the row stripes and the check on a typed delimiter.
 */
#include "import/wizard/ImporterUiHelpers.h"

#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QButtonGroup>

namespace ImporterUi {

QString tr5(const char *key, const char *text)
{
    return TranslatePhrase("frmImporter", key, QString::fromLatin1(text));
}

std::unique_ptr<QButtonGroup> newKeyGroup()
{
    auto group = std::make_unique<QButtonGroup>();
    group->setExclusive(true);
    return group;
}

void readOnWorker(QWidget *owner, const std::function<void()> &work)
{
    TPacifier busy(owner, true, TranslateText(QStringLiteral("Reading the file...")), true);
    RunInThread(work, &busy);
}

QColor rowColour(int row)
{
    return row % 2 == 0 ? QColor(0xFB, 0xFB, 0xFB) : QColor(0xEE, 0xEE, 0xEE);
}

QValidator::State DelimiterValidator::validate(QString &input, int &) const
{
    const QString tab = QStringLiteral("{tab}");
    // An empty box is acceptable too. Of the longer texts, "{ta" is Intermediate because more
    // typing can complete "{tab}", while "ab" is Invalid.
    if (input.size() <= 1 || input == tab)
        return Acceptable;
    return tab.startsWith(input) ? Intermediate : Invalid;
}

} // namespace ImporterUi
