#include "sending/deployments/DeploymentsModule.h"

#include "sending/deployments/frmSelectDeployments.h"

#include "import/dropfolders/DropFolderHooks.h"

void registerDeploymentsModule()
{
    dropFolderHooks().selectDeployments = selectDeploymentsForDropFolder;
}
