/*
 * Holds the one set of shell window hooks and the web module's page state, and builds two texts
 * for other windows. The hooks are made on first use, so code running during static initialisation
 * can already fill them.
 */
#include "shell/ShellWindows.h"

#include "server/QVUtils.h"
#include "shell/StartupWindows.h"
#include "shell/BrowserControl.h"
#include "shell/WebModule.h"

bool WebModuleDirty = false;
bool WebModuleLoaded = false;
QStringList DirtyDocuments;

ShellWindowHooks &shellWindowHooks()
{
    static ShellWindowHooks hooks;
    return hooks;
}

void registerShellWindows()
{
    RegisterStartupWindows();
    installWebModuleHooks();
}

void resetShellWindowHooks()
{
    shellWindowHooks() = ShellWindowHooks();
}

QString CopyrightNotice()
{
    return QStringLiteral("Copyright \u00A9 Korvanta Mailhouse. All rights reserved.");
}

QString UnsavedWebModuleChanges()
{
    // The web module is type 3; its status texts call it Campaign Builder when the server names nothing.
    QString name;
    // The loops do not stop at a match, so the last module 3 with a non-empty name wins.
    for (const TModCat &category : std::as_const(Session().ModuleCategories)) {
        for (const TMod &module : category.Modules) {
            if (module.ID == 3 && !module.Name.isEmpty())
                name = module.Name;
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("Campaign Builder");
    return QStringLiteral("You have unsaved changes in ") + name + QStringLiteral(".  ");
}
