#pragma once

// Registers the windows of the import subsystem with the console: the import wizard behind the list
// manager's hook, and the drop folder module.
void registerImportModule();
