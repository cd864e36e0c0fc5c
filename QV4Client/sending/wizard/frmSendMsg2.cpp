#include "sending/wizard/frmSendMsg2.h"

// Placeholder until the page lands: page 1 and the main window can already drive it.
TfrmSendMsg2::TfrmSendMsg2(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSendMsg2"));
}
TfrmSendMsg2::~TfrmSendMsg2() = default;
void TfrmSendMsg2::setCreativeName(const QString &) {}
QString TfrmSendMsg2::listsText() const
{
    return {};
}
void TfrmSendMsg2::setListsText(const QString &) {}
void TfrmSendMsg2::chooseListMode() {}
void TfrmSendMsg2::SaveMessageSetup(const QString &) {}
void TfrmSendMsg2::LoadMessageSetup(const QString &) {}
void TfrmSendMsg2::ClearVariablePanels() {}
void TfrmSendMsg2::BuildVariablePanels() {}
void TfrmSendMsg2::LoadMappableFields() {}
void TfrmSendMsg2::ResetPage() {}
