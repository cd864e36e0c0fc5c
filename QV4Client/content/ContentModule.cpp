#include "content/ContentModule.h"

void registerContentModule() {}
