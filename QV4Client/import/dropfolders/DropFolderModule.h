#pragma once

class QWidget;
class Tfrmdropfolderman;

// Registers the drop folder manager as module type 20.
void registerDropFolderModule();
// The drop folder manager as a window of its own, owned by owner (the list manager opens it so); shown
// at once, not modally.
Tfrmdropfolderman *openDropFolderManager(QWidget *owner);
