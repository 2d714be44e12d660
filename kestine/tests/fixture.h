// The console over the fake modem.
#pragma once

#include "fake_modem.h"
#include "seams_fixture.h"

class KestineTest : public KestineSeams {
public:
    void SetUp() override;
    // Fires a modem event from a thread of the fake library and waits until the callback returned
    // and what it posted has been handled.
    void Fire(uint32_t code, int32_t data);
};
