// Screenshots of a program's windows for a run without a display: when V92_SCREENSHOT_DIR
// names a folder, each window that appears is saved there as a PNG file, and with
// V92_SCREENSHOT_INTERVAL_MS also every so often while it stays visible.
#pragma once

namespace v92::platform {
void startScreenshotsFromEnvironment();
}
