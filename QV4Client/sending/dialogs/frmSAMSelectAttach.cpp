#include "sending/dialogs/frmSAMSelectAttach.h"

// Placeholder until the dialog lands.
TfrmSAMSelectAttach::TfrmSAMSelectAttach(QWidget *owner) : QDialog(owner) {}
TfrmSAMSelectAttach::~TfrmSAMSelectAttach() = default;
QString TfrmSAMSelectAttach::attachmentsText() const
{
    return {};
}
