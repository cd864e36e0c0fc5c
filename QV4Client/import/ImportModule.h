#pragma once

// Registers the windows of the import subsystem with the console: the import wizard and the drop folder
// manager behind the list manager's hooks, the import source editor's field picker and encryption
// dialogs, and the drop folder module.
void registerImportModule();
