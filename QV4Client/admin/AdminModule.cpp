#include "admin/AdminModule.h"

void registerAdminModules() {}
