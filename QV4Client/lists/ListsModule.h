#pragma once

// Registers the windows of the lists subsystem with the shell's module registry (module type 2).
void registerListsModule();
