#include "import/ImportModule.h"

void registerImportModule()
{
}
