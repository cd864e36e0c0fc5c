/*
 * Connects the deployment windows to the shell: a factory under module type 19, a hook that resets
 * a manager's criteria and a hook that lets drop folders pick deployments.
 */
#include "sending/deployments/DeploymentsModule.h"

#include "sending/deployments/frmDeployman.h"
#include "sending/deployments/frmSelectDeployments.h"

#include "import/dropfolders/DropFolderHooks.h"
#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/WindowHelpers.h"

void registerDeploymentsModule()
{
    ModuleRegistry::registerModule(19,
                                   [](QWidget *parent) -> QWidget * { return new TfrmDeployman(parent); });
    moduleHooks().resetDeploymentCriteria = [](QWidget *window) {
        // A null window or one of another class is ignored, as qobject_cast gives null for both.
        if (auto *manager = qobject_cast<TfrmDeployman *>(window))
            guarded([manager] { manager->ResetCriteria(); });
    };
    dropFolderHooks().selectDeployments = selectDeploymentsForDropFolder;
}
