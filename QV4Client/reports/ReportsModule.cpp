#include "reports/ReportsModule.h"

void registerReportsModules() {}
