#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>


// Modal results of the console's dialogs: a dialog closed with one of these returns it.
namespace ModalResult {
enum : int
{
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10
};
}

// Every modal dialog of the console is shown through here. Normally this is QDialog::exec(). When a
// test has queued answers, the next answer is taken as the dialog comes up and applied once it is on
// screen, so the dialog's own code runs and no test has to sleep or poll.
int execModal(QDialog *dialog);

namespace ModalSeam {

// An action receives the shown dialog and may fill its edits and click its buttons. When the dialog
// is still open after the action, the next queued answer is applied to it. An action that throws
// closes the dialog, and execModal rethrows the exception.
using Action = std::function<void(QDialog *)>;

// Held by a dialog's show handler that waits (for the server) while the dialog is already up: a queued
// answer is applied only once the handler is done, as a user could only act then.
class ShowHandlerScope
{
public:
    explicit ShowHandlerScope(QDialog *dialog);
    ~ShowHandlerScope();
    ShowHandlerScope(const ShowHandlerScope &) = delete;
    ShowHandlerScope &operator=(const ShowHandlerScope &) = delete;

private:
    QPointer<QDialog> m_dialog;
};

void queueResult(int result);
void queueAction(Action action);
qsizetype pendingAnswers();

// What was shown, in the order the dialogs came up. The text is that of the dialog's visible labels,
// one per line, as they read once the dialog was on screen.
struct ShownDialog
{
    QString className;
    QString objectName;
    QString title;
    QString text;
    int result = ModalResult::None;
    bool unanswered = false; // armed seam, but no answer was left for this dialog
};
QList<ShownDialog> shownDialogs();
ShownDialog lastShown(); // an empty record when nothing was shown
qsizetype shownCount();

// Forgets the answers and the records and disarms the seam. Once an answer has been queued the seam
// stays armed until reset: a dialog that then finds no answer is closed at once with None and marked
// unanswered, so a test that forgot an answer fails instead of hanging.
void reset();
bool armed();

} // namespace ModalSeam
