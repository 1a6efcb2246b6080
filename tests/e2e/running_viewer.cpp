#include "e2e/running_viewer.h"

#include "e2e/platform.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char VIEWER_TITLE[] = "La terre";

// Every time limit and the poll interval are multiplied by
// TERRE_E2E_TIME_SCALE when it is set to a number of at least 1. Under
// emulation (an arm64 viewer under qemu-user) the viewer starts and draws
// several times slower than natively: the waits allow for that rather than
// give up on a viewer that is only slow, and a steady picture still means as
// many of its frames without a change.
double timeScale()
{
    static const double scale = [] {
        const char *text = std::getenv("TERRE_E2E_TIME_SCALE");
        if (text == nullptr || *text == '\0')
            return 1.0;
        char *end = nullptr;
        const double value = std::strtod(text, &end);
        if (*end != '\0' || !(value >= 1.0))
            throw std::runtime_error("TERRE_E2E_TIME_SCALE is \"" + std::string(text) + "\", not a number of at least 1");
        return value;
    }();
    return scale;
}

Seconds scaled(Seconds limit) { return limit * timeScale(); }

Clock::time_point deadlineAfter(Seconds limit)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(scaled(limit));
}

// Time between two captures while waiting for the picture to change.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(40);
// A picture is steady when this many captures in a row, a poll interval
// apart, are the same: a quarter of a second without a new frame.
constexpr int STEADY_CAPTURES = 7;

void waitAMoment()
{
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(POLL_INTERVAL * timeScale()));
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool samePicture(const testgl::Picture &a, const testgl::Picture &b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    return std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(),
                      [](testgl::Rgb p, testgl::Rgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
}

std::string windowName(Display *display, Window window)
{
    char *name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr)
        return {};
    std::string result(name);
    XFree(name);
    return result;
}

// Top-level windows titled like the viewer; with no window manager the
// viewer's window is a direct child of the root.
std::vector<Window> viewerWindows(Display *display, bool viewableOnly)
{
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        if (windowName(display, children[i]) != VIEWER_TITLE)
            continue;
        XWindowAttributes a{};
        if (viewableOnly && (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable))
            continue;
        found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The key code and whether Shift is needed to type `symbol`.
std::pair<KeyCode, bool> keyFor(Display *display, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    const bool shifted = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != symbol &&
                         XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    return {code, shifted};
}

KeySym symbolFor(char c)
{
    switch (c) {
    case '\r':   return XK_Return;
    case '\x1b': return XK_Escape;
    case ' ':    return XK_space;
    case '+':    return XK_plus;
    case '-':    return XK_minus;
    default:     return static_cast<KeySym>(static_cast<unsigned char>(c));  // Latin-1 keysyms equal their codes
    }
}

// Starts `executable` with `options` in `workDir`, its standard output and
// standard error going to the files `outPath` and `errPath`; returns its PID,
// or -1 when fork fails. The child dies with the test process.
pid_t startProcess(const std::string &executable, const std::string &workDir, const StartOptions &options,
                   const std::string &outPath, const std::string &errPath)
{
    // Everything the child needs is made before fork: it only calls what is
    // safe between fork and exec.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(executable.c_str()));
    for (const std::string &argument : options.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (!options.withoutDisplayVariable || std::strncmp(*variable, "DISPLAY=", 8) != 0)
            envp.push_back(*variable);
    envp.push_back(nullptr);

    const pid_t testPid = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A test process killed on a time-out takes its viewer with it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != testPid)
            _exit(125);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(workDir.c_str()) != 0)
            _exit(126);
        execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Xlib's default handler ends the process on any error, for instance when
// the viewer has gone and its window with it. The waits then see empty
// pictures and fail with their own message instead.
int ignoreXError(Display *, XErrorEvent *) { return 0; }

}  // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "terre-e2e.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch directory: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::copyIn(const std::string &source, const std::string &name) const
{
    fs::copy_file(source, fs::path(path_) / name, fs::copy_options::overwrite_existing);
    fs::permissions(fs::path(path_) / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

void ScratchDir::copyPrefixIn(const std::string &source, std::size_t count, const std::string &name) const
{
    const std::string bytes = readFile(source);
    write(name, bytes.substr(0, std::min(count, bytes.size())));
}

void ScratchDir::write(const std::string &name, const std::string &text) const
{
    std::ofstream out(fs::path(path_) / name, std::ios::binary);
    out << text;
}

Finished runToEnd(const std::string &executable, const std::string &workDir, const StartOptions &options,
                  Seconds limit)
{
    ScratchDir logs;
    const std::string outPath = logs.path() + "/stdout.txt";
    const std::string errPath = logs.path() + "/stderr.txt";
    const pid_t pid = startProcess(executable, workDir, options, outPath, errPath);
    if (pid < 0)
        throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    Finished result;
    const auto deadline = deadlineAfter(limit);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        waitAMoment();
    }
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.standardOutput = withCommonLineEnds(readFile(outPath));
    result.standardError = withCommonLineEnds(readFile(errPath));
    return result;
}

RunningViewer::RunningViewer(const std::string &executable, const std::string &workDir, const StartOptions &options)
    : outPath_(logs_.path() + "/stdout.txt"), errPath_(logs_.path() + "/stderr.txt")
{
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        problem_ = "cannot open the X display named by DISPLAY (run the tests through scripts/test)";
        return;
    }
    // Other programs may show windows with the same title; the viewer's is
    // the one that was not there before it started.
    const std::vector<Window> before = viewerWindows(display_, false);

    pid_ = startProcess(executable, workDir, options, outPath_, errPath_);
    startedPid_ = pid_;
    if (pid_ < 0) {
        problem_ = "fork failed: " + std::string(std::strerror(errno));
        return;
    }
    findWindow(before, Seconds(20));
}

RunningViewer::~RunningViewer()
{
    stop();
    waitForWindowToGo(Seconds(5));
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void RunningViewer::findWindow(const std::vector<unsigned long> &before, Seconds limit)
{
    const auto deadline = deadlineAfter(limit);
    while (Clock::now() < deadline) {
        for (Window w : viewerWindows(display_, true))
            if (std::find(before.begin(), before.end(), w) == before.end()) {
                window_ = w;
                return;
            }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ostringstream why;
            why << "the viewer ended before showing its window (";
            if (WIFEXITED(status))
                why << "exit status " << WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                why << "ended by signal " << WTERMSIG(status);
            else
                why << "wait status " << status;
            why << ")\nstdout: " << standardOutput() << "\nstderr: " << standardError();
            problem_ = why.str();
            return;
        }
        waitAMoment();
    }
    problem_ = "no new window titled \"La terre\" was shown within " + std::to_string(scaled(limit).count()) +
               " s\nstderr: " + standardError();
}

void RunningViewer::waitForWindowToGo(Seconds limit)
{
    if (display_ == nullptr || window_ == 0)
        return;
    const auto deadline = deadlineAfter(limit);
    XWindowAttributes a{};
    while (XGetWindowAttributes(display_, window_, &a) != 0 && Clock::now() < deadline)
        waitAMoment();
}

void RunningViewer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string RunningViewer::title() const { return windowName(display_, window_); }

std::pair<std::string, std::string> RunningViewer::windowClass() const
{
    std::pair<std::string, std::string> names;
    XClassHint hint{};
    if (XGetClassHint(display_, window_, &hint) == 0)
        return names;
    if (hint.res_name != nullptr) {
        names.first = hint.res_name;
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        names.second = hint.res_class;
        XFree(hint.res_class);
    }
    return names;
}

std::vector<unsigned long> RunningViewer::cardinalProperty(const char *name) const
{
    std::vector<unsigned long> items;
    const Atom property = XInternAtom(display_, name, True);
    if (property == None)
        return items;
    // Read in pieces: a property may be longer than one request returns.
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display_, window_, property, offset, 65536, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) != Success)
            return {};
        if (type != XA_CARDINAL || format != 32) {
            if (data != nullptr)
                XFree(data);
            return {};
        }
        // Xlib hands 32-bit items over as longs, sign-extended where longs
        // are wider: keep the 32 bits that the property holds.
        const long *values = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            items.push_back(static_cast<unsigned long>(values[i]) & 0xffffffffUL);
        XFree(data);
        offset += static_cast<long>(count);
        if (after == 0)
            return items;
    }
}

WindowGeometry RunningViewer::geometry() const
{
    WindowGeometry g;
    XWindowAttributes a{};
    XSync(display_, False);
    if (XGetWindowAttributes(display_, window_, &a) == 0)
        return g;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

testgl::Picture RunningViewer::capture() const
{
    return testgl::captureXWindow(display_, window_);
}

std::optional<testgl::Picture> RunningViewer::waitForPicture(
    const std::function<bool(const testgl::Picture &)> &wanted, Seconds limit)
{
    const auto deadline = deadlineAfter(limit);
    for (;;) {
        last_ = capture();
        if (wanted(last_))
            return last_;
        if (Clock::now() >= deadline)
            return std::nullopt;
        waitAMoment();
    }
}

std::optional<testgl::Picture> RunningViewer::waitForChange(const testgl::Picture &before, Seconds limit)
{
    return waitForPicture([&](const testgl::Picture &now) { return !samePicture(now, before); }, limit);
}

std::optional<testgl::Picture> RunningViewer::waitUntilSteady(Seconds limit)
{
    testgl::Picture previous = capture();
    int same = 1;
    return waitForPicture([&](const testgl::Picture &now) {
        same = samePicture(now, previous) ? same + 1 : 1;
        previous = now;
        return same >= STEADY_CAPTURES;
    }, limit);
}

void RunningViewer::focus()
{
    // No window manager runs: give the viewer the keyboard ourselves.
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void RunningViewer::type(const std::string &keys)
{
    focus();
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (char c : keys) {
        const auto [code, shifted] = keyFor(display_, symbolFor(c));
        if (shifted)
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    XSync(display_, False);
}

void RunningViewer::drag(unsigned button, int fromX, int fromY, int toX, int toY)
{
    const WindowGeometry g = geometry();
    const int screen = DefaultScreen(display_);
    constexpr int STEPS = 8;
    XTestFakeMotionEvent(display_, screen, g.x + fromX, g.y + fromY, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    for (int i = 1; i <= STEPS; ++i)
        XTestFakeMotionEvent(display_, screen, g.x + fromX + (toX - fromX) * i / STEPS,
                             g.y + fromY + (toY - fromY) * i / STEPS, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

std::optional<int> RunningViewer::waitForExit(Seconds limit)
{
    if (pid_ <= 0)
        return std::nullopt;
    const auto deadline = deadlineAfter(limit);
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        waitAMoment();
    }
}

std::string RunningViewer::sanitizerReport() const { return e2e::sanitizerReport(standardErrorAsWritten()); }

std::string sanitizerReport(const std::string &text)
{
    // AddressSanitizer's and LeakSanitizer's reports open with a line of "="
    // and then "==PID==ERROR: ...Sanitizer"; UBSan's with "FILE:LINE:COLUMN:
    // runtime error: ".
    static const std::regex opening("(^|\n)(=+\n)?(==[0-9]+==ERROR: [A-Za-z]+Sanitizer|[^\n]*: runtime error: )");
    std::smatch found;
    if (!std::regex_search(text, found, opening))
        return {};
    return text.substr(static_cast<std::size_t>(found.position(0)) + found.length(1));
}

std::string RunningViewer::standardOutput() const { return withCommonLineEnds(readFile(outPath_)); }
std::string RunningViewer::standardError() const { return withoutStartupNoise(standardErrorAsWritten()); }
std::string RunningViewer::standardErrorAsWritten() const { return withCommonLineEnds(readFile(errPath_)); }

namespace {

// The root window's RESOURCE_MANAGER, or nothing when it has none.
std::optional<std::string> rootResources(Display *display)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1L << 24, False,
                           XA_STRING, &type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (type == XA_STRING && format == 8)
        text = std::string(reinterpret_cast<const char *>(data), count);
    if (data != nullptr)
        XFree(data);
    return text;
}

void setRootResources(Display *display, const std::optional<std::string> &text)
{
    if (text)
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text->data()), static_cast<int>(text->size()));
    else
        XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
    // On the server before any program that the test starts connects.
    XSync(display, False);
}

}  // namespace

ResourceDatabase::ResourceDatabase(const char *resources)
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        throw std::runtime_error("cannot open the X display named by DISPLAY to set its resources");
    previous_ = rootResources(display_);
    setRootResources(display_, resources != nullptr ? std::optional<std::string>(resources) : std::nullopt);
}

ResourceDatabase::~ResourceDatabase()
{
    setRootResources(display_, previous_);
    XCloseDisplay(display_);
}

void saveCapture(const testgl::Picture &picture, const std::string &name)
{
    fs::create_directories(TERRE_E2E_SHOTS_DIR);
    picture.savePng((fs::path(TERRE_E2E_SHOTS_DIR) / name).string());
}

}  // namespace e2e
