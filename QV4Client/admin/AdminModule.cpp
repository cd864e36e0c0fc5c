/*
 * Ties the administration windows to their module numbers by registering one factory lambda per
 * window, so no window is built during registration. It also installs the hook that hands a token
 * to the user window after that window exists.
 */
#include "admin/AdminModule.h"

#include "admin/billing/frmBilling.h"
#include "admin/clientlogin/frmClientLogin.h"
#include "admin/clients/frmClientMan.h"
#include "admin/users/frmUserMan.h"
#include "admin/vmta/frmIPManager.h"
#include "foundation/WindowHelpers.h"
#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

void registerAdminModules()
{
    ModuleRegistry::registerModule(8, [](QWidget *parent) -> QWidget * { return new TfrmUserMan(parent); });
    moduleHooks().initUserManager = [](QWidget *window, const QString &token) {
        // qobject_cast gives null for a null pointer or another window type, so the hook then does
        // nothing.
        if (auto *userMan = qobject_cast<TfrmUserMan *>(window))
            guarded([&] { userMan->Init(token); });
    };
    ModuleRegistry::registerModule(16,
                                   [](QWidget *parent) -> QWidget * { return new TfrmClientMan(parent); });
    ModuleRegistry::registerModule(18,
                                   [](QWidget *parent) -> QWidget * { return new TfrmClientLogin(parent); });
    ModuleRegistry::registerModule(21,
                                   [](QWidget *parent) -> QWidget * { return new TfrmIPManager(parent); });
    ModuleRegistry::registerModule(17, [](QWidget *parent) -> QWidget * { return new TfrmBilling(parent); });
}
