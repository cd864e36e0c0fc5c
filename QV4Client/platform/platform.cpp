// Home of the platform stand-ins, one file each beside this one:
// - Windows1252: the 8-bit code page of the consoles on Windows;
// - SystemFolders: the per-user data home, the system-wide program place and the trash (XDG);
// - DesktopShortcuts: shortcuts as desktop entries;
// - DetachedProcess: starting a program on its own, with only the standard descriptors;
// - ConsoleWindow: messages between consoles and from a host over a per-user local socket.
