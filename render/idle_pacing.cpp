#include "render/idle_pacing.h"

PacingClock::duration idleWait(IdlePacer *pacer, PacingClock::time_point now)
{
    const PacingClock::duration none = PacingClock::duration::zero();
    const PacingClock::duration early = pacer->deadline - now;  // negative when late
    if (!pacer->started || early > IDLE_PERIOD || early <= -IDLE_PERIOD) {
        // First pass, a clock that went back, or a long frame or pause:
        // start the rhythm afresh rather than catch up.
        pacer->started = true;
        pacer->deadline = now + IDLE_PERIOD;
        return none;
    }
    if (early > IDLE_TOLERANCE) {
        const PacingClock::duration wait = early;
        pacer->deadline += IDLE_PERIOD;
        return wait;
    }
    if (early >= -IDLE_TOLERANCE) {
        // On time: follow whatever paces the passes already.
        pacer->deadline = now + IDLE_PERIOD;
        return none;
    }
    pacer->deadline += IDLE_PERIOD;  // slightly late: keep the rhythm
    return none;
}
