#pragma once

#include <QIcon>

// The pictures of the list manager's image lists, by their index: 1 collapsed and 2 expanded
// category; 2 recipient, 3 smart and 4 suppression list in the lists view. The records editor's
// header uses 4 for the primary-key field and 9 for a field stored with the list. The pickers' trees
// and lists use 0 closed and 1 open category, 2 list or field not chosen and 3 chosen.
enum class ListsImageSet
{
    Tree,
    Lists,
    Grid,
    Picker
};

QIcon listsImage(ListsImageSet set, int index);
