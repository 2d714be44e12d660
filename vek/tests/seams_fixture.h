// The test seams every vek test uses: the manual clock, a tray host, and message boxes,
// sounds, pop-up menus and file dialogs answered and recorded by the test.
#pragma once

#include "app.h"
#include "event_bridge.h"
#include "holdcall_dlg.h"
#include "manual_clock.h"
#include "modal_driver.h"
#include "res/resource.h"
#include "responders.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VekSeams : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> Boxes() const;
    // Notification requests so far: PlaySoundA with the file-name flag.
    int NotifyCount() const;

    std::vector<v92::platform::testing::MessageBoxCall> boxes;
    std::vector<v92::platform::testing::SoundCall> sounds;
};
