#pragma once

#include <QObject>
#include <QString>

// The console's application title: the name the task bar knows it by (the product name, or the client
// and product while other consoles run). The main window shows it. Qt's application display name is
// kept empty, because Qt would append it to the title of every window.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// Tells the windows that show the application title when it changes; lives on the GUI thread.
class ApplicationTitleNotifier : public QObject
{
    Q_OBJECT
public:
    static ApplicationTitleNotifier *instance();

Q_SIGNALS:
    void changed(const QString &title);

private:
    ApplicationTitleNotifier() = default;
};
