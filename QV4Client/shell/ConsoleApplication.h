#pragma once

#include <QApplication>

// The console's application object: a failure that escapes an event handler is not let through Qt's
// event loop but handed to the application's exception handler (foundation's handleAppException).
class ConsoleApplication : public QApplication
{
    Q_OBJECT
public:
    ConsoleApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
