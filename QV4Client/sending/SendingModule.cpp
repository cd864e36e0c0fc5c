/*
 * Connects callers elsewhere in the client to the send wizard's pages through functions stored in
 * shared hooks. Hooks for the first page are handed the wizard as a plain QWidget and cast it,
 * while those for the recipients page find it by name. Where the page is absent or of another
 * class, the hook does nothing.
 */
#include "sending/SendingModule.h"

#include "sending/wizard/frmSendMsg.h"
#include "sending/wizard/frmSendMsg2.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/WindowHelpers.h"

namespace {

TfrmSendMsg2 *recipientsPage()
{
    // Looked up afresh on each call, so no pointer to the form is kept here; null when the name
    // yields no form of this class.
    return qobject_cast<TfrmSendMsg2 *>(ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2")));
}

} // namespace

void registerSendingModule()
{
    ModuleRegistry::registerModule(1, [](QWidget *parent) -> QWidget * { return new TfrmSendMsg(parent); });

    SendWizardHooks &hooks = moduleHooks().sendWizard;
    hooks.selectCreative = [](QWidget *wizard, qint32 categoryId, qint32 creativeId) {
        if (auto *page = qobject_cast<TfrmSendMsg *>(wizard))
            guarded([&] { page->SelectCreative(categoryId, creativeId); });
    };
    hooks.nextFromCreatives = [](QWidget *wizard) {
        if (auto *page = qobject_cast<TfrmSendMsg *>(wizard))
            page->btnNext1Cick();
    };
    hooks.fitThumbnailPanel = [](QWidget *wizard, int height) {
        if (auto *page = qobject_cast<TfrmSendMsg *>(wizard))
            page->fitThumbnailPanel(height);
    };
    hooks.showCreativeOnRecipients = [](const QString &creativeName) {
        if (TfrmSendMsg2 *page = recipientsPage()) {
            page->setCreativeName(creativeName);
            page->chooseListMode();
        }
    };
    hooks.selectedListsChanged = [] {
        if (TfrmSendMsg2 *page = recipientsPage()) {
            guarded([page] {
                page->LoadMappableFields();
                page->SaveMessageSetup(QString());
                // The existing panels are cleared before the set for the changed lists is built.
                page->ClearVariablePanels();
                page->BuildVariablePanels();
            });
        }
    };
    hooks.showSelectedLists = [](const QString &names) {
        if (TfrmSendMsg2 *page = recipientsPage())
            page->setListsText(names);
    };
}
