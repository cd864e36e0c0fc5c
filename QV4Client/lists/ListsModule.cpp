/*
 * Registers a factory that makes a new list manager per call, and keeps the one ListsHooks
 * instance, created on first use.
 */
#include "lists/ListsModule.h"

#include "lists/ListsHooks.h"

#include "lists/manager/frmListMan.h"
#include "lists/query/frmListQuery.h"

#include "shell/ModuleRegistry.h"

void registerListsModule()
{
    ModuleRegistry::registerModule(2, [](QWidget *parent) -> QWidget * { return new TfrmListMan(parent); });
    registerListQueryWindow();
}

ListsHooks &listsHooks()
{
    static ListsHooks hooks;
    return hooks;
}
