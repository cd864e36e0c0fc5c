/*
 * Connects the reporting windows to the shell: factories for modules 9, 10 and 12 go to the
 * registry, and two callbacks open a report page in a modal viewer. Both callbacks use the global
 * frmReport as the mark that a viewer is up: they return at once when it is set, point it at a
 * viewer on their own stack and reset it once the modal call is over.
 */
#include "reports/ReportsModule.h"

#include "reports/delivery/frmDelivPerf.h"
#include "reports/quicktotals/frmQuickTotals.h"
#include "reports/tracking/frmMsgTracking.h"
#include "reports/viewer/frmReport.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/XPButton.h"

void registerReportsModules()
{
    ModuleRegistry::registerModule(9,
                                   [](QWidget *parent) -> QWidget * { return new TfrmQuickTotals(parent); });
    // The quick totals page in its viewer; the viewer reaches the form for the drill-down and the export
    // while it is up.
    setQuickTotalsViewer([](TfrmQuickTotals *form, const QString &pagePath) {
        if (frmReport)
            return;
        QuickTotalsViewerHooks &hooks = quickTotalsViewerHooks();
        hooks.dateRange = [form] { return dateRangeOf(form->dateChoice()); };
        hooks.columnEvents = [form](qint32 position) {
            return columnEventsAt(form->columnItems(), position);
        };
        hooks.exportToWorkbook = [form](const QString &fileName) { form->ExportToWorkbook(fileName); };
        // Declared before the viewer, so it is destroyed after it, on any way out of the lambda.
        // The hooks hold the bare form pointer and are emptied here so that they cannot be called
        // once the viewer is gone.
        struct Clear
        {
            QuickTotalsViewerHooks &hooks;
            ~Clear()
            {
                hooks = {};
                frmReport = nullptr;
            }
        } clear{hooks};
        TfrmReport viewer(form);
        frmReport = &viewer;
        viewer.IsQuickTotals = true;
        viewer.Navigate(pagePath);
        viewer.ShowModal();
    });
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
        // Cleared while the viewer still exists, so that it does not dangle after the return.
        frmReport = nullptr;
    };
}
