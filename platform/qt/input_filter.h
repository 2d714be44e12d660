#pragma once

namespace platform {
// Starts offering the program's mouse input to the framework (done with the first window).
void installInputFilter();
} // namespace platform
