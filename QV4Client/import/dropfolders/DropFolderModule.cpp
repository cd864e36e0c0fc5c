/*
 * Creates the drop folder manager either embedded, through the module registry, or as a window of
 * its own.
 */
#include "import/dropfolders/DropFolderModule.h"

#include "import/dropfolders/frmdropfolderman.h"
#include "shell/WindowPlacement.h"

#include "shell/ModuleRegistry.h"

void registerDropFolderModule()
{
    ModuleRegistry::registerModule(
        20, [](QWidget *parent) -> QWidget * { return new Tfrmdropfolderman(parent); });
}

Tfrmdropfolderman *openDropFolderManager(QWidget *owner)
{
    auto *window = new Tfrmdropfolderman(owner);
    // Replaces the frameless flag set by the constructor and lifts the widget out of its parent.
    window->setWindowFlags(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    fitOverMainWindow(window);
    window->show();
    return window;
}
