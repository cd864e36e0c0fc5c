#include "sending/deployments/DeploymentsModule.h"

void registerDeploymentsModule() {}
