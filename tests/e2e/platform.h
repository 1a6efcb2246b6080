// The platforms the end-to-end tests drive the viewer on, and the few things
// that differ between them although the viewer does the same. Each difference
// is stated here once, with its reason; the tests ask this file rather than
// knowing the platforms.
#pragma once

#include <string>

namespace e2e {

struct Platform {
    const char *name;
    // Top-left corner of the window's client area on the screen, in root
    // window pixels, when the viewer asks GLUT for a window at (50, 50).
    int clientX;
    int clientY;
    // How the C runtime ends a line written to a console stream.
    const char *lineEnd;
    // A message that the platform's own libraries print first on standard
    // error, whatever the viewer does (an ECMAScript regular expression over
    // text with "\n" line ends, matched at the start); null when none.
    const char *startupNoise;
    // The value of GLUT's "-display" option that names the tests' screen to
    // the viewer, or null for the X display that DISPLAY names: then the
    // tests also take DISPLAY from the viewer's environment, so that only
    // the option can lead it to the screen.
    const char *displayArgument;
    // Whether the window on the X server is the viewer's own, whose class,
    // process id and icons the viewer sets itself. Under Wine it is Wine's:
    // Wine names it after the executable, gives it Wine's process id and
    // takes its icon from the executable's resources.
    bool ownX11Window;
    // Whether the viewer takes the desktop's scale from the X server's
    // resource database (Xft.dpi), which the tests can set. On Windows it
    // takes it from Windows' own DPI setting instead.
    bool scaleFromXResources;
};

// The platform named by the environment variable TERRE_E2E_PLATFORM: "linux"
// (also when it is unset) or "wine" (the Windows build under Wine). Throws on
// any other name.
const Platform &platformUnderTest();

// A console stream as the tests compare it: the platform's line ends turned
// into "\n".
std::string withCommonLineEnds(const std::string &text);

// Standard error without the platform's start-up noise, when it is there.
std::string withoutStartupNoise(const std::string &text);

}  // namespace e2e
