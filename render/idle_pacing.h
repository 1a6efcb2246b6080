// How long the idle handler waits so that the globe turns at
// IDLE_PASSES_PER_SECOND passes a second: the decision alone, given the time
// of each pass, so that it can be driven with made-up clock readings.
#pragma once

#include <chrono>

using PacingClock = std::chrono::steady_clock;  // monotonic: never set back by the user

// Idle passes a second: the rate of a display that waits for a 60 Hz
// vertical blank, so that the globe turns as fast everywhere (SPIN_STEP in
// render/spin.h at each pass).
constexpr int IDLE_PASSES_PER_SECOND = 60;
constexpr PacingClock::duration IDLE_PERIOD =
    std::chrono::nanoseconds(std::chrono::seconds(1)) / IDLE_PASSES_PER_SECOND;

// A pass this close to its deadline, on either side, is on time: something
// else (a buffer swap that waits for the vertical blank) already keeps the
// rhythm, and waiting would only risk missing the next blank.
constexpr PacingClock::duration IDLE_TOLERANCE = IDLE_PERIOD / 16;

struct IdlePacer {
    bool started = false;                // false until the first pass
    PacingClock::time_point deadline{};  // when the next pass is due
};

// Given the time `now` at which an idle pass begins, returns how long it
// should wait before turning the globe (zero or up to one period), and moves
// the pacer's deadline on:
//   - first pass: no wait; due again one period from now;
//   - early by more than the tolerance: wait until the deadline, then due one
//     period after it, so that oversleeping is not carried over;
//   - on time, within the tolerance: no wait; due one period from now;
//   - late by less than a period: no wait; due one period after the missed
//     deadline, which keeps the rhythm after a slightly slow frame;
//   - late by a period or more (a long frame, a pause in the animation), or
//     early by more than a period (the clock went back): no wait; due one
//     period from now, so that no burst of passes follows to catch up.
PacingClock::duration idleWait(IdlePacer *pacer, PacingClock::time_point now);

// The idle handler's wait for its pass, waitForIdlePass, is the platform's
// (platform/platform.h): on the desktop it sleeps out what idleWait gives.
