// Shared routines of the console; each lives in a file of its own beside this one.
