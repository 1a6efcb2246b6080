// The globe's spin in numbers, written once: the viewer turns by them, and
// its benchmarks and tests read them here (the browser cases through
// terre_web_reference --constants). The rate it gives, SPIN_STEP times
// IDLE_PASSES_PER_SECOND (render/idle_pacing.h) degrees a second, is worked
// out where it is used.
#pragma once

// Degrees the globe turns at each idle pass.
constexpr float SPIN_STEP = 0.5f;

constexpr float FULL_TURN = 360.0f;

// Idle passes in one whole turn of the globe.
constexpr long PASSES_PER_TURN = static_cast<long>(FULL_TURN / SPIN_STEP);
