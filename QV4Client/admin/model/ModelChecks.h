#pragma once

#include "admin/model/UserManager.h"

#include <QStringList>

// Consistency checks of the model, for tests and fuzzing: every broken rule as one line.

// Membership both ways, each sub-group under the group its ParentID names, each group once in the tree.
QStringList treeInvariantFaults(const TUserManager &manager);

// The inherited flag of one permission of every entity in the tree, worked out again from nothing by a
// fixed-point walk of the transfer rules (independent of RecalculateInherited's order), compared with
// what the entities hold.
QStringList inheritedFlagFaults(TUserManager &manager, qsizetype resourceIndex, qsizetype permissionIndex);
