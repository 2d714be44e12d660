// The layer's clock as tests see it. Timers (SetTimer) run on this clock: wall time when the
// program runs, and a manual clock in tests, which moves only when the test advances it and
// then fires every due tick in order.
#pragma once

#include <cstdint>

namespace v92::platform::testing {

// Switches the clock to manual time starting at 0 ms; timers set before are kept.
void useManualClock();
// Moves manual time forward, delivering each WM_TIMER that falls due on the way, in order
// of due time (ties in the order the timers were set). Handlers may set or kill timers.
void advanceClock(int64_t milliseconds);
// Milliseconds on the layer's clock.
int64_t clockNow();
// Whether a timer with this id is set on the window.
bool timerIsSet(uint32_t hwnd, uintptr_t id);
// How many timers are set on the window.
int timerCount(uint32_t hwnd);

} // namespace v92::platform::testing
