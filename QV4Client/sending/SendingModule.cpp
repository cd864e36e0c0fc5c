#include "sending/SendingModule.h"

void registerSendingModule() {}
