/*
 * Resets the fake modem before each test, and lets a test fire a library event and wait until the
 * console has fully handled it.
 */
#include "fixture.h"

using namespace v92::platform::testing;

void KestineTest::SetUp()
{
    KestineSeams::SetUp();
    v92::fake_modem::reset();
}

void KestineTest::Fire(uint32_t code, int32_t data)
{
    {
        v92::fake_modem::Event event(code, data);
        ASSERT_TRUE(pumpUntil([&] { return event.done(); })) << "the callback never returned";
    }
    processPending(); // what the callback posted
}
