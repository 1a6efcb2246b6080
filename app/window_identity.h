// Tells the desktop whose window the viewer's is: the program it belongs to,
// so that docks, task bars and window rules tie it to the installed desktop
// entry; the process that shows it; and the globe icon for title bars, task
// bars and window switchers.
#pragma once

// Sets the window's class, its process id and its icons on the window whose
// GL context is current: call it right after glutCreateWindow. Where the
// window system is not X11 it does nothing (on Windows the executable's own
// icon and version resources serve). Prints nothing and never fails the
// program: a property that cannot be set is left out.
void identifyWindow(void);
