#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

// The program's name and version come from project() in CMakeLists.txt.
#if !defined(TERRE_PROGRAM_NAME) || !defined(TERRE_VERSION)
#error "TERRE_PROGRAM_NAME and TERRE_VERSION must be defined (the build passes project()'s name and version)"
#endif

namespace {

// X11 keeps window sizes and positions in 16 bits; larger numbers would
// wrap in glutInit's parser.
constexpr long GEOMETRY_LIMIT = 32767;

// A plain range test: it ignores the locale and, unlike std::isdigit, is defined for a negative
// char.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `*at` as a number of at most GEOMETRY_LIMIT and moves
// past them; false when there are none or the number is too large.
bool readGeometryNumber(const char **at, long *value)
{
    // Works on a copy, so that `*at` and `*value` stay untouched unless a number was read.
    const char *p = *at;
    long number = 0;
    for (; isDigit(*p); ++p) {
        number = number * 10 + (*p - '0');
        // Tested after each digit, so `number` is at most 32767 before the next multiplication and
        // cannot overflow however long the digits run: "99999" is given up at its fifth digit.
        if (number > GEOMETRY_LIMIT)
            return false;
    }
    if (p == *at)
        return false;
    *at = p;
    *value = number;
    return true;
}

// Reads an X geometry as glutInit does (XParseGeometry), accepting only the
// forms whose every part glutInit then uses: [=]WxH, [=]{+-}X{+-}Y or
// [=]WxH{+-}X{+-}Y, with a width and height of at least 1. Sets the flags of
// the parts given; false for anything else, which glutInit would ignore in
// whole or in part without a word.
bool readGeometry(const char *text, int *sizeGiven, int *positionGiven)
{
    // `p` moves through the text part by part. For "260x260+50+50" the size block stops at the
    // first '+' and the position block at the terminator, so both flags become 1; "+50+50" skips
    // the size block and gives 0 and 1.
    const char *p = text;
    if (*p == '=')
        ++p;
    int size = 0;
    if (isDigit(*p)) {
        long width = 0, height = 0;
        // The call must come before the test of `*p`: it moves `p` on to the separator.
        if (!readGeometryNumber(&p, &width) || (*p != 'x' && *p != 'X'))
            return false;
        ++p;
        // readGeometryNumber accepts 0, so "260x0" has to be refused here.
        if (!readGeometryNumber(&p, &height) || width < 1 || height < 1)
            return false;
        size = 1;
    }
    int position = 0;
    if (*p == '+' || *p == '-') {
        // Only the form matters here, so both offsets share one variable and their signs are
        // dropped. Digits must follow each sign: "+50" alone and "+-5+5" are refused.
        long offset = 0;
        ++p;
        if (!readGeometryNumber(&p, &offset) || (*p != '+' && *p != '-'))
            return false;
        ++p;
        if (!readGeometryNumber(&p, &offset))
            return false;
        position = 1;
    }
    // Refuses leftover text, as in "260x260z", and also "" and "=", which pass both blocks without
    // setting a flag. The outputs are written after this test, so a refused text leaves them
    // alone.
    if (*p != '\0' || (!size && !position))
        return false;
    *sizeGiven = size;
    *positionGiven = position;
    return true;
}

// Starts from a fresh CommandLine, so the display name and geometry flags read before the bad
// argument are not carried along.
CommandLine refusal(const std::string &problem)
{
    CommandLine result;
    result.action = REFUSE;
    result.problem = problem;
    return result;
}

// GLUT's options, in the order of glutInit's own parser, with what the value
// of those that take one names.
struct GlutOption {
    const char *name;
    const char *value;  // null: the option takes no value
};

// Being listed here is what makes an argument acceptable. The second text also completes the
// message for a missing value, as in "-display needs a display name"; an option with a value that
// needs checking or keeping takes code in readCommandLine besides its entry.
const GlutOption GLUT_OPTIONS[] = {
    {"-display", "a display name"},
    {"-geometry", "a window geometry such as 260x260+50+50"},
    {"-direct", nullptr},
    {"-indirect", nullptr},
    {"-iconic", nullptr},
    {"-gldebug", nullptr},
    {"-sync", nullptr},
};

// Matches the whole argument, case included, so "-geom" is not found. The pointer leads into the
// static table and stays valid; null means unknown.
const GlutOption *findGlutOption(const char *argument)
{
    for (const GlutOption &option : GLUT_OPTIONS)
        if (std::strcmp(argument, option.name) == 0)
            return &option;
    return nullptr;
}

// `text` in single quotes, with control characters escaped (\n, \xHH) so
// that the message stays on one line.
std::string quoted(const char *text)
{
    std::string result = "'";
    for (const char *p = text; *p != '\0'; ++p) {
        // Unsigned, because bytes from 0x80 up may be negative as char and would pass for control
        // characters; as it is, UTF-8 text goes through unescaped.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            result += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            // Four characters and the terminator: 0x1b becomes \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            result += escaped;
        } else {
            result.push_back(*p);
        }
    }
    return result + "'";
}

}  // namespace

CommandLine readCommandLine(int argc, const char *const argv[])
{
    CommandLine result;
    // Kept across the loop, so the conflict is found at whichever of the two comes second. With
    // "-direct --help -indirect" the help is reached first and wins.
    int direct = 0, indirect = 0;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--help") == 0) {
            result.action = SHOW_HELP;
            return result;
        }
        if (std::strcmp(argument, "--version") == 0) {
            result.action = SHOW_VERSION;
            return result;
        }
        const GlutOption *option = findGlutOption(argument);
        if (option == nullptr)
            return refusal("unknown argument " + quoted(argument));
        if (option->value != nullptr) {
            if (i + 1 >= argc)
                return refusal(std::string(option->name) + " needs " + option->value);
            // Moves `i` past the value, so that the loop does not judge it as an argument:
            // "-display --help" names a display and shows no help.
            const char *value = argv[++i];
            if (std::strcmp(option->name, "-display") == 0)
                result.displayName = value;
            // A later -geometry overwrites both flags: "300x200" followed by "+5+5" leaves the
            // size flag 0 and the position flag 1.
            if (std::strcmp(option->name, "-geometry") == 0 &&
                !readGeometry(value, &result.geometrySize, &result.geometryPosition))
                return refusal("-geometry " + quoted(value) +
                               " is no geometry: give WIDTHxHEIGHT, +X+Y or both, such as 260x260+50+50");
        }
        direct |= std::strcmp(argument, "-direct") == 0;
        indirect |= std::strcmp(argument, "-indirect") == 0;
        if (direct && indirect)
            return refusal("-direct and -indirect cannot be given together");
    }
    return result;
}

std::string helpText()
{
    return "Usage: " TERRE_PROGRAM_NAME " [GLUT option]...\n"
           "       " TERRE_PROGRAM_NAME " --help | --version\n"
           "Shows the Earth as a textured, lit, spinning globe in a window titled\n"
           "\"La terre\", 260 x 260 pixels at (50, 50).\n"
           "\n"
           "The window follows the desktop's scale: at 200 % (Xft.dpi 192 on X11, or\n"
           "192 DPI on Windows) it is 520 x 520 at (100, 100), with outlines and the\n"
           "drag to match. -geometry overrides it: its size and position are taken\n"
           "as given, in the screen's own pixels.\n"
           "\n"
           "Options:\n"
           "  --help             print this help and exit\n"
           "  --version          print the name and version and exit\n"
           "\n"
           "GLUT options, passed on to GLUT (those marked X11 do nothing on Windows):\n"
           "  -display NAME      the display to open (default: $DISPLAY)\n"
           "  -geometry WxH+X+Y  the window's size, position or both, in the screen's\n"
           "                     pixels whatever the desktop's scale (260x260+50+50)\n"
           "  -direct            X11: direct rendering or none\n"
           "  -indirect          X11: indirect rendering, through the X server\n"
           "  -iconic            start with the window iconified\n"
           "  -gldebug           report OpenGL errors after each pass of GLUT's loop\n"
           "  -sync              X11: synchronous X calls, for debugging\n"
           "\n"
           "Keys and mouse:\n"
           "  left-button drag   turn the whole scene, one degree per pixel (at 100 %)\n"
// The keys' lines, made by the build from app/commands.tsv.
#include "command_keys_help.inc"
           "\n"
           "The Earth image is read once, at start-up, from Terre-02048.png in the\n"
           "current directory; without it the globe is drawn lit and untextured.\n"
           "Installed on Linux, the terre command starts the viewer beside the\n"
           "installation's own copy when the current directory holds none.\n";
}

std::string versionLine() { return TERRE_PROGRAM_NAME " " TERRE_VERSION; }

std::string refusalLine(const CommandLine &commandLine)
{
    return TERRE_PROGRAM_NAME ": " + commandLine.problem + " (see '" TERRE_PROGRAM_NAME " --help')";
}

int answerCommandLine(const CommandLine &commandLine, std::FILE *out, std::FILE *err)
{
    // Writes nothing, so calling this for a command line that runs the viewer is harmless.
    if (commandLine.action == RUN_VIEWER)
        return 0;
    if (commandLine.action == REFUSE) {
        std::fprintf(err, "%s\n", refusalLine(commandLine).c_str());
        return USAGE_ERROR_STATUS;
    }
    // helpText ends with its own newline; versionLine does not, so one is added.
    const std::string text = commandLine.action == SHOW_HELP ? helpText() : versionLine() + "\n";
    std::fputs(text.c_str(), out);
    // Output may sit in the buffer until the flush, so a full disk can first show here; ferror
    // also catches a write that failed earlier, inside fputs.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "%s: cannot write to standard output\n", TERRE_PROGRAM_NAME);
        return 1;
    }
    return 0;
}
