/*
 * Sleeps the calling thread for as long as idleWait asks.
 */
#include "platform/platform.h"

#include "render/idle_pacing.h"

#include <thread>

void waitForIdlePass()
{
    // One pacer serves every call, so its state carries over.
    static IdlePacer pacer;
    const PacingClock::duration wait = idleWait(&pacer, PacingClock::now());
    if (wait > PacingClock::duration::zero())
        std::this_thread::sleep_for(wait);
}
