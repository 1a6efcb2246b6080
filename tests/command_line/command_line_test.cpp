// The viewer's command line: what each argument vector leads to, and what is
// printed for it. Nothing here needs a display.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the table. The two geometry numbers are compared only for RUN_VIEWER, so their zeros
// in other rows check nothing, while the problem text is compared in every row and must be empty
// unless the arguments are refused.
struct Case {
    const char *name;
    std::vector<const char *> arguments;  // after the program's name
    CommandLineAction action;
    int geometrySize;
    int geometryPosition;
    const char *problem;  // REFUSE: the whole problem text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Case's namespace. A
// failure then shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Reads the arguments as if the program had been started with them: {"-iconic"} becomes {"terre",
// "-iconic", nullptr} with a count of 2. The array ends with this call, while the strings it
// points to belong to the caller.
CommandLine read(const std::vector<const char *> &arguments)
{
    std::vector<const char *> argv = {"terre"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(nullptr);  // as main receives it
    // The closing null is in the array but not in the count, hence the 1 taken off.
    return readCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

// Holds no state of its own; TEST_P needs a fixture class through which GetParam hands over the
// current row.
class CommandLineCase : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCase, IsReadAsGlutInitWouldTakeIt)
{
    const Case &c = GetParam();
    const CommandLine result = read(c.arguments);
    EXPECT_EQ(result.action, c.action);
    // Compared whatever the action, so a row that runs the viewer or shows help also fails if a
    // problem is reported.
    EXPECT_EQ(result.problem, c.problem);
    if (c.action == RUN_VIEWER) {
        EXPECT_EQ(result.geometrySize, c.geometrySize) << "-geometry's size";
        EXPECT_EQ(result.geometryPosition, c.geometryPosition) << "-geometry's position";
    }
}

// The end of the problem for a -geometry value that is refused.
#define GEOMETRY_FORMS " is no geometry: give WIDTHxHEIGHT, +X+Y or both, such as 260x260+50+50"

// Each row becomes a test named by the lambda at the end, so row names must be unique and made of
// letters and digits. The geometry numbers are 1 when the value that counts gives that part:
// "300x200" followed by "+1+1" expects size 0 and position 1, as nothing is kept from the first.
// The rows also pin the limit, 32767 being taken and 32768 refused. GEOMETRY_FORMS is joined to
// the literal before it, so the whole message is compared.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCase,
    ::testing::Values(
        // The viewer runs, with GLUT's options left for glutInit.
        Case{"None", {}, RUN_VIEWER, 0, 0, ""},
        Case{"Display", {"-display", ":1"}, RUN_VIEWER, 0, 0, ""},
        // glutInit takes the next argument as the value, whatever it is.
        Case{"DisplayNamedLikeAnOption", {"-display", "--help"}, RUN_VIEWER, 0, 0, ""},
        Case{"EveryFlag", {"-direct", "-iconic", "-gldebug", "-sync"}, RUN_VIEWER, 0, 0, ""},
        Case{"Indirect", {"-indirect"}, RUN_VIEWER, 0, 0, ""},
        Case{"FlagTwice", {"-direct", "-direct"}, RUN_VIEWER, 0, 0, ""},
        Case{"GeometryWhole", {"-geometry", "300x200+20+30"}, RUN_VIEWER, 1, 1, ""},
        Case{"GeometrySizeOnly", {"-geometry", "=300X200"}, RUN_VIEWER, 1, 0, ""},
        Case{"GeometryPositionOnly", {"-geometry", "-0-10"}, RUN_VIEWER, 0, 1, ""},
        Case{"GeometryLargest", {"-geometry", "32767x32767+32767-32767"}, RUN_VIEWER, 1, 1, ""},
        // glutInit applies the last -geometry only.
        Case{"GeometryTwice", {"-geometry", "300x200", "-geometry", "+1+1"}, RUN_VIEWER, 0, 1, ""},
        Case{"EverythingTogether", {"-sync", "-geometry", "1x1", "-display", "host:0.0", "-iconic"}, RUN_VIEWER, 1,
             0, ""},

        // The first --help or --version decides, after any GLUT options.
        Case{"Help", {"--help"}, SHOW_HELP, 0, 0, ""},
        Case{"Version", {"--version"}, SHOW_VERSION, 0, 0, ""},
        Case{"VersionAfterGlutOptions", {"-display", ":0", "-iconic", "--version"}, SHOW_VERSION, 0, 0, ""},
        Case{"HelpBeforeAStrayArgument", {"--help", "--bogus"}, SHOW_HELP, 0, 0, ""},
        Case{"VersionBeforeHelp", {"--version", "--help"}, SHOW_VERSION, 0, 0, ""},

        // Refused, naming what is wrong.
        Case{"AnImageName", {"mymap.png"}, REFUSE, 0, 0, "unknown argument 'mymap.png'"},
        Case{"UnknownOption", {"--bogus"}, REFUSE, 0, 0, "unknown argument '--bogus'"},
        Case{"StrayArgumentBeforeHelp", {"--bogus", "--help"}, REFUSE, 0, 0, "unknown argument '--bogus'"},
        Case{"ShortHelp", {"-h"}, REFUSE, 0, 0, "unknown argument '-h'"},
        Case{"GlutOptionInCapitals", {"-Display", ":0"}, REFUSE, 0, 0, "unknown argument '-Display'"},
        Case{"GlutOptionWithTwoDashes", {"--display", ":0"}, REFUSE, 0, 0, "unknown argument '--display'"},
        Case{"GlutOptionWithItsValueAttached", {"-display=:0"}, REFUSE, 0, 0, "unknown argument '-display=:0'"},
        Case{"Empty", {""}, REFUSE, 0, 0, "unknown argument ''"},
        // Control characters would break the one line; they are shown escaped.
        Case{"ControlCharacters", {"a\nb\x1b"}, REFUSE, 0, 0, "unknown argument 'a\\nb\\x1b'"},
        Case{"AfterGlutOptions", {"-geometry", "10x10", "x"}, REFUSE, 0, 0, "unknown argument 'x'"},
        Case{"DisplayWithoutItsName", {"-display"}, REFUSE, 0, 0, "-display needs a display name"},
        Case{"GeometryWithoutItsValue", {"-iconic", "-geometry"}, REFUSE, 0, 0,
             "-geometry needs a window geometry such as 260x260+50+50"},
        Case{"DirectAndIndirect", {"-indirect", "-sync", "-direct"}, REFUSE, 0, 0,
             "-direct and -indirect cannot be given together"},

        // A -geometry value of which glutInit would drop all or a part.
        Case{"GeometryWidthOnly", {"-geometry", "300"}, REFUSE, 0, 0, "-geometry '300'" GEOMETRY_FORMS},
        Case{"GeometryHeightOnly", {"-geometry", "x200"}, REFUSE, 0, 0, "-geometry 'x200'" GEOMETRY_FORMS},
        Case{"GeometryHalfAPosition", {"-geometry", "300x200+5"}, REFUSE, 0, 0, "-geometry '300x200+5'" GEOMETRY_FORMS},
        Case{"GeometryTrailingText", {"-geometry", "300x200+1+2px"}, REFUSE, 0, 0,
             "-geometry '300x200+1+2px'" GEOMETRY_FORMS},
        Case{"GeometryWithSpaces", {"-geometry", "300 x 200"}, REFUSE, 0, 0, "-geometry '300 x 200'" GEOMETRY_FORMS},
        Case{"GeometrySignedSize", {"-geometry", "300x-200"}, REFUSE, 0, 0, "-geometry '300x-200'" GEOMETRY_FORMS},
        Case{"GeometryZeroWidth", {"-geometry", "0x200"}, REFUSE, 0, 0, "-geometry '0x200'" GEOMETRY_FORMS},
        Case{"GeometryTooLarge", {"-geometry", "32768x200"}, REFUSE, 0, 0, "-geometry '32768x200'" GEOMETRY_FORMS},
        Case{"GeometryNumberThatWouldWrap", {"-geometry", "+4294967296+0"}, REFUSE, 0, 0,
             "-geometry '+4294967296+0'" GEOMETRY_FORMS},
        Case{"GeometryEmpty", {"-geometry", ""}, REFUSE, 0, 0, "-geometry ''" GEOMETRY_FORMS},
        Case{"GeometryEqualsSignAlone", {"-geometry", "="}, REFUSE, 0, 0, "-geometry '='" GEOMETRY_FORMS}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// What answerCommandLine writes to standard output and standard error.
struct Answer {
    int status;
    std::string out;
    std::string err;
};

// Returns everything written to the file and closes it, so it can be called only once for each
// file. The rewind is needed because writing left the position at the end, and C requires a
// repositioning between writing and reading one stream.
std::string contents(std::FILE *file)
{
    std::string text;
    std::rewind(file);
    // The character stays an int until it is compared, so that a 0xFF byte is not mistaken for
    // EOF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// Runs the arguments through readCommandLine and answerCommandLine, with temporary files in place
// of the two standard streams. It throws when it cannot create them because GoogleTest's ASSERT
// macros work only in functions that return void.
Answer answer(const std::vector<const char *> &arguments)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        throw std::runtime_error("cannot create temporary files");
    const int status = answerCommandLine(read(arguments), out, err);
    return {status, contents(out), contents(err)};
}

TEST(Answer, HelpGoesToStandardOutputWithStatusZero)
{
    const Answer a = answer({"--help"});
    EXPECT_EQ(a.status, 0);
    // An exact match: even an extra newline around the help text would fail.
    EXPECT_EQ(a.out, helpText());
    EXPECT_EQ(a.err, "");
}

TEST(Answer, VersionIsOneLineWithProjectsNameAndVersion)
{
    const Answer a = answer({"--version"});
    EXPECT_EQ(a.status, 0);
    // The macro must expand to a string literal, since it is joined to the newline here.
    EXPECT_EQ(a.out, TERRE_EXPECTED_VERSION_LINE "\n");
    EXPECT_EQ(a.err, "");
}

TEST(Answer, RefusalIsOneLineOnStandardErrorWithStatusTwo)
{
    const Answer a = answer({"mymap.png"});
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    // The table above checks the problem text alone; this checks what is put around it, the
    // program's name before and the pointer to the help after.
    EXPECT_EQ(a.err, "terre: unknown argument 'mymap.png' (see 'terre --help')\n");
}

TEST(Answer, AnswerThatCannotBeWrittenEndsWithStatusOne)
{
    // Every write to this Linux device fails for lack of space. As stdio may hold short output in
    // its buffer, the failure can surface only at a flush, so status 1 requires that it be noticed
    // before answerCommandLine returns.
    std::FILE *full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    std::FILE *err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(answerCommandLine(read({"--version"}), full, err), 1);
    std::fclose(full);
    EXPECT_EQ(contents(err), "terre: cannot write to standard output\n");
}

TEST(Answer, RunningTheViewerPrintsNothing)
{
    const Answer a = answer({"-iconic"});
    EXPECT_EQ(a.status, 0);
    // Joining the two texts checks in one go that both are empty.
    EXPECT_EQ(a.out + a.err, "");
}

// The desktop's scale is read from the display that glutInit will open: the
// last -display's, whatever it looks like, or DISPLAY's when none is given.
TEST(Display, IsTheLastDisplayOptionsValue)
{
    const struct {
        std::vector<const char *> arguments;
        const char *displayName;
    } cases[] = {
        {{}, ""},
        {{"-geometry", "300x200", "-iconic"}, ""},
        {{"-display", ":1"}, ":1"},
        {{"-display", "host:0.0", "-sync"}, "host:0.0"},
        {{"-display", ":1", "-display", ":2"}, ":2"},
        {{"-display", "--help"}, "--help"},
    };
    for (const auto &c : cases) {
        const CommandLine result = read(c.arguments);
        // Without this, a refused command line that left the name empty could pass the rows that
        // expect no display.
        EXPECT_EQ(result.action, RUN_VIEWER);
        EXPECT_EQ(result.displayName, c.displayName) << "after " << c.arguments.size() << " arguments";
    }
}

TEST(Help, SaysTheWindowFollowsTheDesktopsScaleAndGeometryOverridesIt)
{
    const std::string help = helpText();
    // The phrases are matched literally, so a line break put inside one of them when the help is
    // rewrapped fails this test.
    for (const char *item : {"follows the desktop's scale", "520 x 520", "-geometry overrides it"})
        EXPECT_NE(help.find(item), std::string::npos) << "the help does not mention \"" << item << "\"";
}

// The help lists every GLUT option that the viewer lets through, and every
// option that it lists is taken; it fits an 80-column terminal.
TEST(Help, ListsExactlyTheOptionsThatAreTaken)
{
    // Order and value names count too: an option added to the help, moved or renamed there has to
    // be changed here as well.
    const std::vector<std::string> expected = {"--help",        "--version",         "-display NAME",
                                               "-geometry WxH+X+Y", "-direct", "-indirect",
                                               "-iconic",       "-gldebug",          "-sync"};
    std::vector<std::string> listed;
    std::istringstream lines(helpText());
    for (std::string line; std::getline(lines, line);) {
        // One column is left free at the right edge of the terminal.
        EXPECT_LE(line.size(), 79u) << line;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; lines of prose and keys are passed over.
        if (line.rfind("  -", 0) != 0)
            continue;
        // "  OPTION [VALUE]   what it does": the option and its value end at
        // the first run of two spaces.
        const std::string option = line.substr(2, line.find("  ", 2) - 2);
        // For "  -display NAME   text" the next double space is at 15, so 13 characters from 2
        // give "-display NAME". With no double space after the option, the rest of the line is
        // taken.
        listed.push_back(option);
        // Cuts "-display NAME" to "-display"; a flag has no space, so find returns npos and the
        // whole option is kept.
        const std::string name = option.substr(0, option.find(' '));
        const bool takesValue = option.find(' ') != std::string::npos;
        // "1x1" serves both options that take a value, being a valid geometry and acceptable as a
        // display name.
        const std::vector<const char *> arguments =
            takesValue ? std::vector<const char *>{name.c_str(), "1x1"} : std::vector<const char *>{name.c_str()};
        // Anything but a refusal will do, since --help and --version are listed too and do not run
        // the viewer.
        EXPECT_NE(read(arguments).action, REFUSE) << "the help lists " << option << ", which is refused";
    }
    EXPECT_EQ(listed, expected);
}

TEST(Help, NamesTheKeysTheMouseAndTheImage)
{
    const std::string help = helpText();
    // A result of 0 means that the help begins with this very line.
    EXPECT_EQ(help.rfind("Usage: terre [GLUT option]...\n", 0), 0u) << help;
    // The spaces around a and f make the search find the key in its column and not a letter inside
    // a word. The last phrase includes a line break, so the help must wrap at that point.
    for (const char *item : {"left-button drag", "Enter", "Space", "+ -", "  a  ", "  f  ", "Escape",
                             "Terre-02048.png in the\ncurrent directory"})
        EXPECT_NE(help.find(item), std::string::npos) << "the help does not mention \"" << item << "\"";
}

}  // namespace
