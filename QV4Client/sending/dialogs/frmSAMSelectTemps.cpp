#include "sending/dialogs/frmSAMSelectTemps.h"

// Placeholder until the dialog lands.
TfrmSAMSelectTemps::TfrmSAMSelectTemps(QWidget *owner, bool) : QDialog(owner) {}
TfrmSAMSelectTemps::~TfrmSAMSelectTemps() = default;
bool TfrmSAMSelectTemps::proofModeChecked() const
{
    return false;
}
QString TfrmSAMSelectTemps::templatesText() const
{
    return {};
}
