/*
 * Maps module type numbers to the factories that build their windows and to guarded pointers for
 * those windows, and files further windows by name. The fixed table alone decides which types have
 * a class name and a form variable; factories are registered independently of it, so a type can
 * have one without the other. All state sits in function-local statics created on first use, and
 * reset empties it together with the module hooks.
 */
#include "shell/ModuleRegistry.h"

#include "shell/ModuleHooks.h"

#include <QHash>

#include <map>

namespace {

struct ModuleWindow
{
    const char *className;
    const char *formVariable;
};

// The module types that have a window.
const std::map<int, ModuleWindow> &windowTable()
{
    static const std::map<int, ModuleWindow> table = {
        {1, {"TfrmSendMsg", "frmSendMsg"}},         {2, {"TfrmListMan", "frmListMan"}},
        {3, {"TfrmWebBrowser", "frmWebBrowser"}},   {8, {"TfrmUserMan", "frmUserMan"}},
        {9, {"TfrmQuickTotals", "frmQuickTotals"}}, {10, {"TfrmMsgTracking", "frmMsgTracking"}},
        {12, {"TfrmDelivPerf", "frmDelivPerf"}},    {16, {"TfrmClientMan", "frmClientMan"}},
        {17, {"TfrmBilling", "frmBilling"}},        {18, {"TfrmClientLogin", "frmClientLogin"}},
        {19, {"TfrmDeployman", "frmDeployman"}},    {20, {"Tfrmdropfolderman", "frmdropfolderman"}},
        {21, {"TfrmIPManager", "frmIPManager"}},
    };
    return table;
}

struct RegistryState
{
    QHash<int, ModuleRegistry::Factory> factories;
    // formVariable hands out addresses of these values. They stay put in a std::map while entries
    // are added, whereas a QHash may move its values as it grows.
    std::map<int, QPointer<QWidget>> variables;
    QHash<QString, QPointer<QWidget>> namedForms;
};

// The GUI thread is the only one that opens windows, so the state needs no lock.
RegistryState &state()
{
    static RegistryState registry;
    return registry;
}

} // namespace

namespace ModuleRegistry {

void registerModule(int moduleType, Factory factory)
{
    // Registering a type again replaces its earlier factory.
    state().factories.insert(moduleType, std::move(factory));
}

void unregisterModule(int moduleType)
{
    state().factories.remove(moduleType);
}

bool hasFactory(int moduleType)
{
    const auto found = state().factories.constFind(moduleType);
    // An entry holding an empty factory counts as none.
    return found != state().factories.cend() && bool(*found);
}

Factory factory(int moduleType)
{
    // An unknown type gives a default-constructed Factory.
    return state().factories.value(moduleType);
}

QString windowClassName(int moduleType)
{
    const auto found = windowTable().find(moduleType);
    return found == windowTable().end() ? QString() : QString::fromLatin1(found->second.className);
}

QString formVariableName(int moduleType)
{
    const auto found = windowTable().find(moduleType);
    return found == windowTable().end() ? QString() : QString::fromLatin1(found->second.formVariable);
}

bool hasWindowClass(int moduleType)
{
    return windowTable().count(moduleType) != 0;
}

QPointer<QWidget> *formVariable(int moduleType)
{
    if (!hasWindowClass(moduleType))
        return nullptr;
    // The first request creates a null entry; the returned address holds until reset clears the
    // map.
    return &state().variables[moduleType];
}

void setNamedForm(const QString &name, QWidget *window)
{
    if (window)
        state().namedForms.insert(name, window);
    else
        state().namedForms.remove(name);
}

QWidget *namedForm(const QString &name)
{
    // An unknown name and a window already destroyed both give null.
    return state().namedForms.value(name).data();
}

void reset()
{
    RegistryState &registry = state();
    registry.factories.clear();
    registry.variables.clear();
    registry.namedForms.clear();
    moduleHooks() = ModuleHooks();
}

} // namespace ModuleRegistry

ModuleHooks &moduleHooks()
{
    static ModuleHooks hooks;
    return hooks;
}
