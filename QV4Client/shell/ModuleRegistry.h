#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Module windows by module type. Each subsystem registers a factory for its types at start-up; the
// main window's navigation creates the window through it inside its module panel, keeps it in the
// type's form variable and frees it when another module opens, the user logs out or the console
// closes. A type without a factory opens nothing.
// What the main window asks of the windows themselves goes through ModuleHooks.
namespace ModuleRegistry {

// Makes the module window as a child of parent (the main window's module panel). The window is not
// shown yet; the main window places and shows it.
using Factory = std::function<QWidget *(QWidget *parent)>;

void registerModule(int moduleType, Factory factory);
void unregisterModule(int moduleType);
bool hasFactory(int moduleType);
Factory factory(int moduleType);

// The fixed table of the module types that have windows: the window class and its form variable
// ("TfrmSendMsg", "frmSendMsg" for type 1). Empty for a type without a window (4 to 7, 30, ...).
QString windowClassName(int moduleType);
QString formVariableName(int moduleType);
bool hasWindowClass(int moduleType);

// The form variable of a type that has a window class; null for any other type. It holds the open
// window of that module, or nothing.
QPointer<QWidget> *formVariable(int moduleType);
// The module window of that type when it is open and of class T.
template <class T> T *moduleWindow(int moduleType)
{
    QPointer<QWidget> *variable = formVariable(moduleType);
    return variable ? qobject_cast<T *>(variable->data()) : nullptr;
}

// Further windows that other windows reach by their form variable's name while they exist (the send
// wizard's pages "frmSendMsg2" and "frmSendMsg3"). A window registers itself when it is made; the
// entry clears itself when the window goes.
void setNamedForm(const QString &name, QWidget *window);
QWidget *namedForm(const QString &name);

// Forgets every factory, window, named form and module hook; for tests.
void reset();

} // namespace ModuleRegistry
