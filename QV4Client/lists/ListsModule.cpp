#include "lists/ListsModule.h"

void registerListsModule()
{
}
