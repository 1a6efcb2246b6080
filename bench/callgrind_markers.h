// The callgrind client requests that mark what scripts/bench counts: the
// collection switched on and off around one load or one frame, and a profile
// dumped per frame. valgrind's header (Debian package valgrind, which
// scripts/bench installs) is used where CMake finds it; elsewhere the
// markers do nothing, so the benchmarks build and time the same without it.
#pragma once

#ifdef TERRE_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#define TERRE_CALLGRIND_MARKERS 1
#else
#define CALLGRIND_TOGGLE_COLLECT ((void)0)
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#define TERRE_CALLGRIND_MARKERS 0
#endif
