#include "sending/deployments/DeploymentActions.h"

// Replaced by the modification dialog; until then nothing can change.
bool modifyDeployment(QWidget *owner, qint32 deploymentId)
{
    Q_UNUSED(owner);
    Q_UNUSED(deploymentId);
    return false;
}
