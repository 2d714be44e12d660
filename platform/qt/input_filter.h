#pragma once

namespace v92::platform {
// Starts offering the program's mouse input to the framework (done with the first window).
void installInputFilter();
} // namespace v92::platform
