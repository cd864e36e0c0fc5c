#pragma once

// Fills the shell's start-up hooks with the windows of the start: the command line and base path,
// the self-update, the installation offer, the loading window, the login window and the
// new-password window. It runs by itself as the program starts (the program links the whole shell);
// tests call it again after resetting the hooks.
void RegisterStartupWindows();
