#include "foundation/ModalSeam.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace {

using Answer = std::variant<int, ModalSeam::Action>;

const char *const showHandlerProperty = "qvShowHandlerBusy";

struct SeamState
{
    std::mutex mutex;
    std::deque<Answer> answers;
    QList<ModalSeam::ShownDialog> shown;
    bool armed = false;
};

SeamState &seam()
{
    static SeamState state;
    return state;
}

std::optional<Answer> takeAnswer()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    if (s.answers.empty())
        return std::nullopt;
    Answer answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

bool isArmed()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    return s.armed;
}

QString visibleLabelText(const QDialog *dialog)
{
    QStringList lines;
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            lines << label->text();
    }
    return lines.join(u'\n');
}

qsizetype record(const QDialog *dialog)
{
    ModalSeam::ShownDialog shown;
    shown.className = QString::fromLatin1(dialog->metaObject()->className());
    shown.objectName = dialog->objectName();
    shown.title = dialog->windowTitle();
    shown.text = visibleLabelText(dialog);
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    s.shown.append(shown);
    return s.shown.size() - 1;
}

void updateRecord(qsizetype index, int result, bool unanswered)
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    if (index < 0 || index >= s.shown.size())
        return;
    s.shown[index].result = result;
    s.shown[index].unanswered = s.shown[index].unanswered || unanswered;
}

// Lives from the call of execModal until both the dialog's loop and the posted answer are done.
struct Run
{
    QPointer<QDialog> dialog;
    qsizetype recordIndex = -1;
    bool finished = false;
    bool seamActive = false;
    std::optional<Answer> answer;
    std::exception_ptr failure; // thrown by an action; rethrown once the dialog's loop is over
};

void applyAnswer(const std::shared_ptr<Run> &run, std::optional<Answer> answer)
{
    if (run->finished || !run->dialog)
        return;
    QDialog *dialog = run->dialog;
    if (!answer) {
        updateRecord(run->recordIndex, ModalResult::None, true);
        qWarning("execModal: no queued answer for %s \"%s\"", dialog->metaObject()->className(),
                 qPrintable(dialog->windowTitle()));
        dialog->done(ModalResult::None);
        return;
    }
    if (const int *result = std::get_if<int>(&*answer)) {
        dialog->done(*result);
        return;
    }
    try {
        std::get<ModalSeam::Action> (*answer)(dialog);
    } catch (...) {
        // An exception must not cross the dialog's event loop: the dialog closes and execModal
        // rethrows it to the test that queued the action.
        run->failure = std::current_exception();
        if (run->dialog && run->dialog->isVisible())
            run->dialog->done(ModalResult::None);
        return;
    }
    if (run->finished || !run->dialog || !run->dialog->isVisible())
        return;
    // Still open, for instance after a refused entry: the next answer is for the same dialog.
    QTimer::singleShot(0, run->dialog,
                       [run, next = takeAnswer()]() mutable { applyAnswer(run, std::move(next)); });
}

// Applies the first answer once the dialog is on screen and its show handlers are done: a show handler
// that waits for the server runs a nested loop first, and the answer waits for it, as a user would.
void postFirstAnswer(const std::shared_ptr<Run> &run, int delayMs = 0)
{
    QTimer::singleShot(delayMs, run->dialog, [run] {
        if (run->finished || !run->dialog)
            return;
        if (!run->dialog->isVisible() || run->dialog->property(showHandlerProperty).toInt() > 0) {
            postFirstAnswer(run, 1);
            return;
        }
        run->recordIndex = record(run->dialog);
        if (run->seamActive)
            applyAnswer(run, std::move(run->answer));
    });
}

} // namespace

int execModal(QDialog *dialog)
{
    if (!dialog)
        return ModalResult::None;
    const bool seamActive = isArmed();
    std::optional<Answer> answer = seamActive ? takeAnswer() : std::nullopt;
    auto run = std::make_shared<Run>();
    run->dialog = dialog;
    run->seamActive = seamActive;
    run->answer = std::move(answer);
    // The timer fires inside exec(), after the dialog's show handlers have run.
    postFirstAnswer(run);
    const int result = dialog->exec();
    run->finished = true;
    updateRecord(run->recordIndex, result, false);
    if (run->failure)
        std::rethrow_exception(run->failure);
    return result;
}

namespace ModalSeam {

ShowHandlerScope::ShowHandlerScope(QDialog *dialog) : m_dialog(dialog)
{
    if (m_dialog)
        m_dialog->setProperty(showHandlerProperty, m_dialog->property(showHandlerProperty).toInt() + 1);
}

ShowHandlerScope::~ShowHandlerScope()
{
    if (m_dialog)
        m_dialog->setProperty(showHandlerProperty, m_dialog->property(showHandlerProperty).toInt() - 1);
}

void queueResult(int result)
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    s.answers.emplace_back(result);
    s.armed = true;
}

void queueAction(Action action)
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    s.answers.emplace_back(std::move(action));
    s.armed = true;
}

qsizetype pendingAnswers()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    return qsizetype(s.answers.size());
}

QList<ShownDialog> shownDialogs()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    return s.shown;
}

ShownDialog lastShown()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    return s.shown.isEmpty() ? ShownDialog{} : s.shown.last();
}

qsizetype shownCount()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    return s.shown.size();
}

void reset()
{
    SeamState &s = seam();
    std::lock_guard lock(s.mutex);
    s.answers.clear();
    s.shown.clear();
    s.armed = false;
}

bool armed()
{
    return isArmed();
}

} // namespace ModalSeam
