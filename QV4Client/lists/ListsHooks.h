#pragma once

#include <functional>

class QWidget;

// Windows that the list manager opens but that other parts of the console build: the import wizard
// belongs to a higher subsystem, so it is reached through a hook that the import subsystem fills at
// start-up. An empty hook means the window is not available in this build.
struct ListsHooks
{
    // The import wizard for a new or an existing list, proposing categoryId for a new list.
    std::function<void(QWidget *owner, int categoryId)> openImporter;
    // The list query wizard (module window of the query subsystem), opened from the list manager.
    std::function<void(QWidget *owner)> openListQuery;
};

ListsHooks &listsHooks();
