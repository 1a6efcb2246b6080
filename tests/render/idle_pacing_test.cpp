// The idle handler's pacing, driven with made-up clock readings: machines
// that draw fast or slowly, frames that overrun, clocks that jump and
// displays whose buffer swaps wait for the vertical blank. Nothing here
// sleeps or reads a real clock.

#include "render/idle_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = PacingClock;
using Duration = PacingClock::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// An arbitrary origin for the made-up clock, as a steady clock's readings
// start anywhere.
const Clock::time_point ORIGIN = Clock::time_point(std::chrono::hours(1000));

std::string ms(Duration d) { return std::to_string(duration_cast<microseconds>(d).count() / 1000.0) + " ms"; }

// One idle pass as the machine ran it: how long the pacer made it wait, and
// when it turned the globe (after the wait).
struct Pass {
    Duration wait;
    Clock::time_point turn;
};

// A machine without a vertical blank: after its wait (lengthened by
// `oversleep`, as a sleep may end late), each pass turns the globe, and the
// next pass begins once the frame is drawn, `frame(k)` after the k-th turn.
// `jump(k)` moves the clock's reading before pass k, as a clock that is set
// would. Runs until the clock reads `until`.
std::vector<Pass> runMachine(Clock::time_point until, const std::function<Duration(int)> &frame,
                             Duration oversleep = Duration::zero(),
                             const std::function<Duration(int)> &jump = nullptr)
{
    IdlePacer pacer;
    std::vector<Pass> passes;
    Clock::time_point now = ORIGIN;
    for (int k = 0; now < until; ++k) {
        if (jump)
            now += jump(k);
        const Duration wait = idleWait(&pacer, now);
        const Clock::time_point turn = now + wait + (wait > Duration::zero() ? oversleep : Duration::zero());
        passes.push_back({wait, turn});
        now = turn + frame(k);
    }
    return passes;
}

// The passes that turned the globe in [from, from + length).
int turnsBetween(const std::vector<Pass> &passes, Clock::time_point from, Duration length)
{
    int count = 0;
    for (const Pass &p : passes)
        if (p.turn >= from && p.turn < from + length)
            ++count;
    return count;
}

TEST(IdlePacing, TheFirstPassDoesNotWaitAndTheNextIsDueOnePeriodLater)
{
    for (const Clock::time_point first : {Clock::time_point(), ORIGIN, ORIGIN + milliseconds(7)}) {
        SCOPED_TRACE("first pass at " + ms(first.time_since_epoch()));
        IdlePacer pacer;
        EXPECT_EQ(idleWait(&pacer, first), Duration::zero());
        EXPECT_EQ(idleWait(&pacer, first + milliseconds(2)), IDLE_PERIOD - milliseconds(2));
    }
}

TEST(IdlePacing, PassesComeSixtyASecondOrAsFastAsASlowerMachineDrawsThem)
{
    // Frames alternate between the two times given (the same for a steady
    // machine).
    const struct {
        const char *machine;
        Duration evenFrame, oddFrame, oversleep;
        double expectedPerSecond;
    } cases[] = {
        {"fast, exact sleeps", microseconds(200), microseconds(200), Duration::zero(), 60},
        {"fast, sleeps 0.3 ms late", milliseconds(1), milliseconds(1), microseconds(300), 60},
        {"10 ms frames, sleeps 2 ms late", milliseconds(10), milliseconds(10), milliseconds(2), 60},
        {"15 ms frames, sleeps 0.5 ms late", milliseconds(15), milliseconds(15), microseconds(500), 60},
        {"frames of 19 and 10 ms", milliseconds(19), milliseconds(10), Duration::zero(), 60},
        {"18 ms frames", milliseconds(18), milliseconds(18), Duration::zero(), 1000 / 18.0},
        {"25 ms frames", milliseconds(25), milliseconds(25), Duration::zero(), 40},
        {"100 ms frames", milliseconds(100), milliseconds(100), Duration::zero(), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.machine);
        const std::vector<Pass> passes = runMachine(
            ORIGIN + seconds(11), [&](int k) { return k % 2 == 0 ? c.evenFrame : c.oddFrame; }, c.oversleep);
        // Over ten seconds, after the first: neither a sleep that ends late
        // nor a frame a little over the period may push the later passes back.
        const int turns = turnsBetween(passes, ORIGIN + seconds(1), seconds(10));
        EXPECT_NEAR(turns, 10 * c.expectedPerSecond, 1) << "passes in ten seconds";
        for (const Pass &p : passes) {
            EXPECT_LE(p.wait, IDLE_PERIOD) << "a wait longer than one period";
            if (c.evenFrame > IDLE_PERIOD && c.oddFrame > IDLE_PERIOD) {
                EXPECT_EQ(p.wait, Duration::zero()) << "a machine slower than 60 a second made to wait";
            }
        }
    }
}

TEST(IdlePacing, AnOverlongFrameIsFollowedBySixtyPassesASecondNotABurstToCatchUp)
{
    const Duration FAST = milliseconds(1);
    for (const Duration longFrame : {Duration(milliseconds(20)), Duration(milliseconds(30)),
                                     Duration(milliseconds(100)), Duration(seconds(1)), Duration(seconds(5))}) {
        SCOPED_TRACE("one frame of " + ms(longFrame));
        constexpr int LONG_PASS = 30;
        const std::vector<Pass> passes = runMachine(
            ORIGIN + seconds(8), [&](int k) { return k == LONG_PASS ? longFrame : FAST; });
        const Pass &late = passes[LONG_PASS + 1];
        EXPECT_EQ(late.wait, Duration::zero()) << "the pass after the long frame waited";
        EXPECT_LE(turnsBetween(passes, late.turn, seconds(1)), 61) << "passes in the second after the long frame";
        for (size_t i = 2; i < passes.size(); ++i)
            EXPECT_GE(passes[i].turn - passes[i - 2].turn, IDLE_PERIOD)
                << "three passes within one period, from " << ms(passes[i - 2].turn - ORIGIN);
    }
}

TEST(IdlePacing, AClockThatJumpsNeitherStallsNorRushesThePasses)
{
    const Duration jumps[] = {seconds(10), milliseconds(20), milliseconds(5),
                              -milliseconds(5), -milliseconds(20), -seconds(10)};
    for (const Duration jump : jumps) {
        SCOPED_TRACE("the clock jumps by " + ms(jump));
        constexpr int JUMP_PASS = 30;
        const std::vector<Pass> passes = runMachine(
            ORIGIN + seconds(15), [](int) { return milliseconds(1); }, Duration::zero(),
            [&](int k) { return k == JUMP_PASS ? jump : Duration::zero(); });
        for (const Pass &p : passes)
            EXPECT_LE(p.wait, IDLE_PERIOD) << "a wait longer than one period";
        // Counted on the clock as it reads after the jump.
        const std::vector<Pass> after(passes.begin() + JUMP_PASS, passes.end());
        EXPECT_NEAR(turnsBetween(after, after.front().turn, seconds(1)), 60, 1) << "passes in the second after the jump";
    }
}

// A display whose buffer swaps wait for its vertical blank: each pass begins
// when the last swap returns, a little after a blank (by up to `jitter`);
// the frame is drawn after the pacer's wait and shown at the first blank
// after it is drawn. A blank is missed when a frame is shown two or more
// blanks after the one before.
TEST(IdlePacing, SwapsThatAlreadyWaitForAVerticalBlankAreNeverMadeToMissOne)
{
    const struct {
        double hertz;
        Duration draw, jitter;
    } cases[] = {
        {60.0, milliseconds(4), microseconds(500)},
        {60.0, milliseconds(14), microseconds(500)},
        {59.94, milliseconds(14), microseconds(300)},
        {60.5, milliseconds(14), microseconds(500)},
        {61.0, milliseconds(4), microseconds(400)},
        {59.5, milliseconds(14), microseconds(500)},
        {59.0, milliseconds(4), microseconds(500)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.hertz) + " Hz, frames drawn in " + ms(c.draw) + ", swaps return up to "
                     + ms(c.jitter) + " after the blank");
        const Duration blank = duration_cast<Duration>(std::chrono::duration<double>(1.0 / c.hertz));
        IdlePacer pacer;
        std::uint32_t noise = 12345;  // a fixed pseudo-random sequence of delays
        long shown = 0;               // the blank at which the last frame was shown
        Clock::time_point now = ORIGIN;
        for (int k = 0; k < 1200; ++k) {
            const Duration wait = idleWait(&pacer, now);
            const Clock::time_point drawn = now + wait + c.draw;
            const long nextShown = (drawn - ORIGIN + blank - Duration(1)) / blank;
            if (k > 0 && nextShown != shown + 1) {
                ADD_FAILURE() << "pass " << k << " waited " << ms(wait) << " and its frame missed a blank";
                break;
            }
            shown = nextShown;
            noise = noise * 1664525u + 1013904223u;
            now = ORIGIN + shown * blank + c.jitter * (noise >> 16) / 65536;
        }
    }
}

}  // namespace
