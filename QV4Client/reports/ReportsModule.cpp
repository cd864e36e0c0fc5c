#include "reports/ReportsModule.h"

#include "reports/delivery/frmDelivPerf.h"
#include "reports/tracking/frmMsgTracking.h"
#include "reports/viewer/frmReport.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/XPButton.h"

void registerReportsModules()
{
    ModuleRegistry::registerModule(10,
                                   [](QWidget *parent) -> QWidget * { return new TfrmMsgTracking(parent); });
    ModuleRegistry::registerModule(12,
                                   [](QWidget *parent) -> QWidget * { return new TfrmDelivPerf(parent); });
    // The send wizard's preview: the spam score report, unless a quick-totals or spam-score viewer is
    // already up.
    moduleHooks().showSpamScoreReport = [](QWidget *owner, const QString &pagePath) {
        if (frmReport)
            return;
        TfrmReport viewer(owner);
        frmReport = &viewer;
        viewer.IsSpamScore = true;
        viewer.Navigate(pagePath);
        viewer.btnexport()->hide();
        viewer.btnEmail()->hide();
        viewer.ShowModal();
        frmReport = nullptr;
    };
}
