#include "sending/wizard/frmSendMsg3.h"

// Placeholder until the page lands.
TfrmSendMsg3::TfrmSendMsg3(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSendMsg3"));
}
TfrmSendMsg3::~TfrmSendMsg3() = default;
void TfrmSendMsg3::setSummary(const DeploymentSummary &) {}
void TfrmSendMsg3::Prepare(qint32, bool) {}
