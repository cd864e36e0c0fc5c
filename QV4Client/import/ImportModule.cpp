#include "import/ImportModule.h"

#include "import/DropFolderModule.h"

void registerImportModule()
{
    registerDropFolderModule();
}
