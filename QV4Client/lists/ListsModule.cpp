#include "lists/ListsModule.h"

void registerListsModule()
{
}

#include "lists/ListsHooks.h"

ListsHooks &listsHooks()
{
    static ListsHooks hooks;
    return hooks;
}
