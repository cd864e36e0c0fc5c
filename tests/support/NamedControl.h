#pragma once

#include <QObject>
#include <QString>
#include <QTest>

#include <stdexcept>
#include <string>

// Thrown once a missing control has been recorded as the test's failure: it stops the test at once,
// also from inside a dialog's action, where a QVERIFY could only leave the lambda.
class NamedControlMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The control of the window by its object name and type. A missing one (a renamed control, another
// type) fails the test with both names instead of handing out a null pointer.
template <class T> T *namedControl(const QObject *parent, const char *name)
{
    T *found = parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found) {
        const std::string message = std::string("There is no ") + T::staticMetaObject.className() +
                                    " named \"" + name + "\" in " +
                                    (parent ? parent->metaObject()->className() : "no window");
        QTest::qFail(message.c_str(), __FILE__, __LINE__);
        throw NamedControlMissing(message);
    }
    return found;
}

template <class T> T *namedControl(const QObject &parent, const char *name)
{
    return namedControl<T>(&parent, name);
}
