#include "reports/ReportsModule.h"

#include "reports/quicktotals/frmQuickTotals.h"

#include "shell/ModuleRegistry.h"

void registerReportsModules()
{
    ModuleRegistry::registerModule(9,
                                   [](QWidget *parent) -> QWidget * { return new TfrmQuickTotals(parent); });
}
