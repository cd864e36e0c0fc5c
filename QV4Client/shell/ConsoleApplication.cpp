/*
 * Wraps event delivery in a catch-all: an escaping exception goes to handleAppException and the
 * event is reported as not handled.
 */
#include "shell/ConsoleApplication.h"

#include "foundation/AppExceptionHandler.h"

ConsoleApplication::ConsoleApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool ConsoleApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleAppException(std::current_exception());
        return false;
    }
}
