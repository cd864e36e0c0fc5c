#include "admin/AdminModule.h"

#include "admin/clients/frmClientMan.h"

#include "shell/ModuleRegistry.h"

void registerAdminModules()
{
    ModuleRegistry::registerModule(16,
                                   [](QWidget *parent) -> QWidget * { return new TfrmClientMan(parent); });
}
