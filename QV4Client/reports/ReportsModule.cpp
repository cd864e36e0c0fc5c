#include "reports/ReportsModule.h"

#include "reports/delivery/frmDelivPerf.h"
#include "shell/ModuleRegistry.h"

void registerReportsModules()
{
    ModuleRegistry::registerModule(12,
                                   [](QWidget *parent) -> QWidget * { return new TfrmDelivPerf(parent); });
}
