#pragma once

#include <QWidget>

// A module window that holds work the server does not have yet implements this. The main window asks
// it before it frees the window: when another module opens, the user logs out or the console closes.
class ModuleLeaveGuard
{
public:
    virtual ~ModuleLeaveGuard() = default;
    // True when the window may go: nothing is unsaved, or the user chose to give it up.
    virtual bool mayLeaveModule() = 0;
};

// True when window is no guard, or it lets itself be left.
inline bool mayLeaveModuleWindow(QWidget *window)
{
    auto *guard = dynamic_cast<ModuleLeaveGuard *>(window);
    return !guard || guard->mayLeaveModule();
}
