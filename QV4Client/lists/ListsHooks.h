#pragma once

#include <functional>

class QWidget;

// Windows that the list manager opens but that other parts of the console build: the import wizard and
// the drop folder manager belong to a higher subsystem, so they are reached through hooks that the import
// subsystem fills at start-up. An empty hook means the window is not available in this build.
struct ListsHooks
{
    // The import wizard for a new or an existing list, proposing categoryId for a new list.
    std::function<void(QWidget *owner, int categoryId)> openImporter;
    // The list query wizard (module window of the query subsystem), opened from the list manager.
    std::function<void(QWidget *owner)> openListQuery;
    // The drop folder manager as a window of its own, owned by owner and shown at once (not modally);
    // the window made.
    std::function<QWidget *(QWidget *owner)> openDropFolderManager;
};

ListsHooks &listsHooks();
