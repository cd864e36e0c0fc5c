#include "shell/ShellWindows.h"

bool WebModuleDirty = false;
bool WebModuleLoaded = false;
QStringList DirtyDocuments;

ShellWindowHooks &shellWindowHooks()
{
    static ShellWindowHooks hooks;
    return hooks;
}

void resetShellWindowHooks()
{
    shellWindowHooks() = ShellWindowHooks();
}

QString CopyrightNotice()
{
    return QStringLiteral("Copyright \u00A9 Korvanta Mailhouse. All rights reserved.");
}
