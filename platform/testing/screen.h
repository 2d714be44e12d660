// The whole screen as a person sees it, other programs' windows included (a notification the
// desktop shows beside ours), for a tour's pictures.
#pragma once

#include <string>

namespace v92::platform::testing {
// Saves the screen as a PNG file; false where there is no screen to picture (offscreen).
bool saveScreenImage(const std::string &path);
} // namespace v92::platform::testing
