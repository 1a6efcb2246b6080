// Whether the tests that need an X display can run, decided in one place.
//
// Without DISPLAY such a test is skipped, with the reason
// TERRE_NO_DISPLAY_REASON, which tests/CMakeLists.txt gives CTest so that
// it counts the test as skipped: a build farm without a display still gets
// a passing run. Where every test must run (TERRE_REQUIRE_ALL_TESTS=1 in the
// environment, as scripts/test sets it) the test fails instead, with a
// message that does not carry that reason.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef TERRE_NO_DISPLAY_REASON
#define TERRE_NO_DISPLAY_REASON "no X display: DISPLAY is not set"
#endif
#ifndef TERRE_SKIPPED_STATUS
#define TERRE_SKIPPED_STATUS 77
#endif

namespace testsupport {

constexpr const char *REQUIRED_BUT_NO_DISPLAY =
    "DISPLAY is not set, and TERRE_REQUIRE_ALL_TESTS=1 requires every test to run: "
    "give it an X server (scripts/test starts its own Xvfb)";

// Whether DISPLAY names an X display.
inline bool displayNamed()
{
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Whether a test that cannot run here must fail rather than be skipped.
inline bool allTestsRequired()
{
    const char *required = std::getenv("TERRE_REQUIRE_ALL_TESTS");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

// For a program that is not a GoogleTest one: 0 when there is a display;
// otherwise says why on standard error and returns the exit status to end
// with, TERRE_SKIPPED_STATUS for CTest's skip or 1 where every test is
// required.
inline int statusWithoutDisplay(const char *program)
{
    if (displayNamed())
        return 0;
    if (allTestsRequired()) {
        std::fprintf(stderr, "%s: %s\n", program, REQUIRED_BUT_NO_DISPLAY);
        return 1;
    }
    std::fprintf(stderr, "%s: skipped, %s\n", program, TERRE_NO_DISPLAY_REASON);
    return TERRE_SKIPPED_STATUS;
}

}  // namespace testsupport

// The first statement of the SetUp() of a GoogleTest fixture whose tests
// need a display: without one it ends the test, skipped or, where every test
// is required, failed.
#define TERRE_SKIP_WITHOUT_DISPLAY()                                         \
    do {                                                                     \
        if (!::testsupport::displayNamed()) {                                \
            if (::testsupport::allTestsRequired())                           \
                GTEST_FAIL() << ::testsupport::REQUIRED_BUT_NO_DISPLAY;      \
            GTEST_SKIP() << TERRE_NO_DISPLAY_REASON;                         \
        }                                                                    \
    } while (false)
