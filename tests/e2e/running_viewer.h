// The real viewer executable, started as a user would start it, driven with
// X input events and watched through its window's pixels.
//
// The viewer runs on the X server named by DISPLAY, in a working directory of
// its own, with standard output and standard error caught in files. Input goes
// through XTest, so it takes the same road as a real keyboard and mouse.
#pragma once

#include "support/gl_window.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's own header defines macros (None, Bool, Status) that clash with
// GoogleTest, so the tests see X only through these opaque names.
struct _XDisplay;

namespace e2e {

using Seconds = std::chrono::duration<double>;

// A fresh directory in the temporary directory (TMPDIR, or /tmp), removed
// with everything in it when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    // Copies `source` into the directory under the name `name`.
    void copyIn(const std::string &source, const std::string &name) const;
    // Copies the first `count` bytes of `source` into the directory as `name`.
    void copyPrefixIn(const std::string &source, std::size_t count, const std::string &name) const;
    // Writes `text` into the directory as `name`.
    void write(const std::string &name, const std::string &text) const;

private:
    std::string path_;
};

// How a program is started, besides its executable and working directory.
struct StartOptions {
    std::vector<std::string> arguments;   // after the program's name
    bool withoutDisplayVariable = false;  // DISPLAY removed from its environment
};

// A program run to its end: its exit status (nothing when a signal ended it
// or it ran too long and was killed) and what it printed, with "\n" line
// ends.
struct Finished {
    std::optional<int> status;
    std::string standardOutput;
    std::string standardError;
};

// Runs `executable` in `workDir` and waits for it to end, for at most
// `limit`; a program still running then is killed.
Finished runToEnd(const std::string &executable, const std::string &workDir, const StartOptions &options,
                  Seconds limit = Seconds(60));

struct WindowGeometry {
    int x = 0;  // client area's top-left corner, in root window pixels
    int y = 0;
    int width = 0;
    int height = 0;
};

// One viewer process and its window. The destructor kills a viewer that is
// still running and reaps it, so that no test leaves a process behind.
class RunningViewer {
public:
    // Starts `executable` with `workDir` as its working directory and waits
    // until its window is shown; `started()` tells whether that worked.
    RunningViewer(const std::string &executable, const std::string &workDir, const StartOptions &options = {});
    ~RunningViewer();
    RunningViewer(const RunningViewer &) = delete;
    RunningViewer &operator=(const RunningViewer &) = delete;

    bool started() const { return window_ != 0; }
    // Why the start failed, with whatever the viewer printed.
    const std::string &problem() const { return problem_; }

    std::string title() const;
    WindowGeometry geometry() const;
    // The process started (the viewer, or a launcher that became it).
    pid_t pid() const { return startedPid_; }
    // The window's WM_CLASS: its instance and class names, empty when unset.
    std::pair<std::string, std::string> windowClass() const;
    // The items of the window's 32-bit CARDINAL property `name`, empty when
    // the window has no such property.
    std::vector<unsigned long> cardinalProperty(const char *name) const;

    // The window's pixels as X shows them now.
    testgl::Picture capture() const;
    // The last picture that a wait below captured.
    const testgl::Picture &lastCapture() const { return last_; }

    // Captures until a picture satisfies `wanted`, for at most `limit`.
    std::optional<testgl::Picture> waitForPicture(const std::function<bool(const testgl::Picture &)> &wanted,
                                                  Seconds limit = Seconds(10));
    // Captures until the picture differs from `before`.
    std::optional<testgl::Picture> waitForChange(const testgl::Picture &before, Seconds limit = Seconds(10));
    // Captures until several captures in a row, a moment apart, are the same:
    // the viewer has drawn everything that it was asked to draw.
    std::optional<testgl::Picture> waitUntilSteady(Seconds limit = Seconds(10));

    // Types the characters of `keys` into the window, one press and release
    // each ('\r' is Enter, '\x1b' is Escape).
    void type(const std::string &keys);
    // Presses `button` at (fromX, fromY), moves in small steps to (toX, toY)
    // and releases it; window coordinates.
    void drag(unsigned button, int fromX, int fromY, int toX, int toY);

    // Waits for the process to end; its exit status, or nothing if it was
    // killed by a signal or still ran after `limit`.
    std::optional<int> waitForExit(Seconds limit = Seconds(10));
    bool running() const { return pid_ > 0; }

    // What the viewer printed, with "\n" line ends; standard error without
    // the platform's own start-up noise (see platform.h).
    std::string standardOutput() const;
    std::string standardError() const;
    // Standard error with the platform's start-up noise left in.
    std::string standardErrorAsWritten() const;
    // What a sanitizer reported on standard error (see sanitizerReport),
    // empty when nothing.
    std::string sanitizerReport() const;

private:
    void findWindow(const std::vector<unsigned long> &before, Seconds limit);
    void focus();
    void stop();
    // The X server destroys an ended viewer's window a moment after the
    // process has gone. The next viewer started before that would take the
    // window for another program's and, given the same window id (X hands a
    // new client the ids of one that left), never find its own: wait until
    // the window has gone.
    void waitForWindowToGo(Seconds limit);

    ScratchDir logs_;
    _XDisplay *display_ = nullptr;
    pid_t pid_ = -1;         // -1 once the process has ended and been reaped
    pid_t startedPid_ = -1;  // the process as started, kept after it ends
    unsigned long window_ = 0;  // the viewer's X window
    std::string outPath_;
    std::string errPath_;
    std::string problem_;
    testgl::Picture last_;
};

// The X server's resource database, as the desktop's settings daemon or xrdb
// leave it: the RESOURCE_MANAGER property of the root window of the display
// that DISPLAY names, which programs read when they connect. Set to
// `resources` (lines such as "Xft.dpi: 192\n"), or removed when that is
// null, for as long as the object lives; what was there before is put back
// afterwards. The end-to-end tests run one at a time, so no other test sees
// it.
class ResourceDatabase {
public:
    explicit ResourceDatabase(const char *resources);
    ~ResourceDatabase();
    ResourceDatabase(const ResourceDatabase &) = delete;
    ResourceDatabase &operator=(const ResourceDatabase &) = delete;

private:
    _XDisplay *display_ = nullptr;
    std::optional<std::string> previous_;  // none: the root window had no database
};

// The report of AddressSanitizer, LeakSanitizer or UBSan in `text`, from its
// first line to the end; empty when there is none. A viewer built under the
// sanitizers writes one on standard error for its first error, and for the
// leaks it finds when it exits.
std::string sanitizerReport(const std::string &text);

// Writes `picture` as `name` into the directory where the end-to-end tests
// keep their captures.
void saveCapture(const testgl::Picture &picture, const std::string &name);

}  // namespace e2e
