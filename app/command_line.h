// What the viewer makes of its command line, decided before glutInit: that
// call opens the display, so --help, --version and a mistyped argument must
// be answered before it, where no display is needed and no window opens.
//
// The viewer takes two options of its own, --help and --version. Every other
// argument must be one that freeglut's glutInit takes (the same list on X11
// and Windows), which glutInit then reads and removes:
//   -display NAME   -geometry WxH+X+Y   -direct   -indirect   -iconic
//   -gldebug        -sync
// Anything else is refused, so that `terre mymap.png` does not silently show
// the default image.
#pragma once

#include <cstdio>
#include <string>

enum CommandLineAction {
    RUN_VIEWER = 0,    // open the window; glutInit takes its options from argv
    SHOW_HELP = 1,     // --help
    SHOW_VERSION = 2,  // --version
    REFUSE = 3,        // an argument that neither GLUT nor the viewer takes
};

// The exit status for a command line that is refused.
constexpr int USAGE_ERROR_STATUS = 2;

struct CommandLine {
    CommandLineAction action = RUN_VIEWER;
    // Which parts of the window -geometry sets (flags, 0 or 1). glutInit
    // applies them; the viewer then leaves its own 260 x 260 at (50, 50),
    // scaled as the desktop is, out for the parts given, which would
    // otherwise undo them.
    int geometrySize = 0;
    int geometryPosition = 0;
    // The value of the last -display, the display that glutInit opens (as it
    // takes the last one too); empty when none is given, and then DISPLAY
    // names it, as it does for an empty value.
    std::string displayName;
    std::string problem;  // REFUSE: what is wrong, naming the argument
};

// Reads the arguments in order (argv[0] is the program's name); the first
// --help, --version or unusable argument decides. A GLUT option's value is
// taken as the next argument whatever it looks like, as glutInit does.
// Refused: an unknown argument, a -display or -geometry without its value,
// a -geometry value that names no size or position (glutInit would ignore
// it), and -direct with -indirect (glutInit would end the program).
CommandLine readCommandLine(int argc, const char *const argv[]);

// The text of --help: usage, the options, the keys and mouse, the image.
std::string helpText();

// The line of --version: the program's name and version, as CMake's
// project() sets them.
std::string versionLine();

// The line that refuses a command line (REFUSE), without its line end: the
// program's name, the problem and a pointer to --help.
std::string refusalLine(const CommandLine &commandLine);

// Answers a command line that does not run the viewer: the help or the
// version on `out`, or the problem and a pointer to --help on `err`, one
// line. Returns the exit status: 0, USAGE_ERROR_STATUS for a refusal, or 1
// when `out` could not be written (a full disk, a closed pipe).
int answerCommandLine(const CommandLine &commandLine, std::FILE *out, std::FILE *err);
