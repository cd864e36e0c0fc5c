#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the main window (and the list picker) asks of module windows that higher subsystems build. Each
// subsystem fills its entries when it registers its windows, so that the compiler checks the contract;
// an empty entry means that window is not in this build, and the call does nothing.
struct SendWizardHooks
{
    // Page 1 of the open send wizard: selects the creative in its category.
    std::function<void(QWidget *wizard, qint32 categoryId, qint32 creativeId)> selectCreative;
    // Page 1's Next Step, as if clicked.
    std::function<void(QWidget *wizard)> nextFromCreatives;
    // Page 1's thumbnail panel follows the height of a loaded thumbnail.
    std::function<void(QWidget *wizard, int height)> fitThumbnailPanel;
    // Page 2, when it exists: shows the creative's name and chooses sending to lists.
    std::function<void(const QString &creativeName)> showCreativeOnRecipients;
    // Page 2, when it exists: the session's selected lists changed, so the mappable fields are fetched
    // again, the message set-up is saved and the variable rows are built anew.
    std::function<void()> selectedListsChanged;
    // Page 2, when it exists: the list picker's choice as the names shown in its list box.
    std::function<void(const QString &names)> showSelectedLists;
};

struct ModuleHooks
{
    SendWizardHooks sendWizard;
    // Module type 8, the user manager: started with the session token.
    std::function<void(QWidget *window, const QString &token)> initUserManager;
    // Module type 19, the deployment manager: back to its default criteria (Ctrl held on the click).
    std::function<void(QWidget *window)> resetDeploymentCriteria;
    // The report viewer of the reporting module, modal over owner: shows the spam score report page at
    // pagePath (written in the per-user "temp" folder).
    std::function<void(QWidget *owner, const QString &pagePath)> showSpamScoreReport;
};

ModuleHooks &moduleHooks();
