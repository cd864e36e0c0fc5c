#pragma once

// Registers what the content subsystem offers the rest of the console at start-up.
void registerContentModule();
