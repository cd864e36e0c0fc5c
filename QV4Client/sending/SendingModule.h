#pragma once

// Registers the send wizard (module type 1) and the hooks the main window and the list picker reach it
// through.
void registerSendingModule();
