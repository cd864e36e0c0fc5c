#pragma once

// Reloads the session's lists of the current creative: its variables, content items and actions, and
// the shared actions and variables.
void RefreshCreativeLists();
