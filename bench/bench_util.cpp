/*
 * Helpers for benchmark programs: finding the program's own directory, running another program for
 * its output, and taking flags out of argv. They use Linux's /proc and POSIX processes, and report
 * failure through a fallback or an empty string.
 */
#include "bench/bench_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace benchutil {

std::string programDirectory()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    path[n] = '\0';
    std::string exe(path);
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string runAndCapture(const std::vector<std::string> &argv, const std::string &dir)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "";
    const pid_t child = fork();
    if (child == 0) {
        // Standard output now leads into the pipe; both original descriptors can go.
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execv searches no PATH, and a relative program path is resolved after the chdir above.
        execv(args[0], args.data());
        _exit(127);
    }
    // Without this the parent would hold a write end itself and never see end of file.
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return out;
}

std::string takeFlag(int *argc, char **argv, const std::string &name, const std::string &fallback)
{
    const std::string prefix = "--" + name + "=";
    std::string value = fallback;
    // argv[0] stays; other arguments slide down over the removed ones. When a flag is repeated,
    // the last value wins.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = argv[i] + prefix.size();
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return value;
}

}  // namespace benchutil
