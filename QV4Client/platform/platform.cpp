// Home of the platform stand-ins; each lives in a file of its own beside this one.
