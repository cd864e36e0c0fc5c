#pragma once

#include <QtGlobal>

class QWidget;

// Opens the modification dialog for the deployment (or its series); true when something changed.
bool modifyDeployment(QWidget *owner, qint32 deploymentId);
