#include "sending/deployments/DeploymentActions.h"

#include "sending/deployments/frmDeployMod.h"

#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"

bool modifyDeployment(QWidget *owner, qint32 deploymentId)
{
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    // A failure here reaches the caller before any dialog is shown.
    const auto deployment = s.SendMessageService->GetDeployment(s.SessionToken(), deploymentId);
    if (!deployment)
        return false;
    TfrmDeployMod dialog(owner);
    dialog.Deployment = deployment;
    execModal(&dialog);
    // Also after a change that failed part-way: the calls before it took effect.
    return dialog.SentChanges();
}
