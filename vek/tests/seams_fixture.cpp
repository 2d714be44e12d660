/*
 * Holds the application object and the test seams every fixture shares. SetUp switches to the
 * manual clock and the test tray host, records each message box, answering IDOK, records each
 * sound, and clears the other responders. TearDown clears them again, so no lambda that holds this
 * outlives its test.
 */
#include "seams_fixture.h"

CHoldCallApp theApp;

using namespace v92::platform::testing;

void VekSeams::SetUp()
{
    useManualClock();
    setTrayHostForTests(true);
    setMessageBoxResponder([this](const MessageBoxCall &call) {
        boxes.push_back(call);
        return IDOK;
    });
    setSoundRecorder([this](const SoundCall &call) { sounds.push_back(call); });
    setPopupMenuResponder({});
    setFileDialogResponder({});
    setModalHook({});
}

void VekSeams::TearDown()
{
    setMessageBoxResponder({});
    setSoundRecorder({});
    setPopupMenuResponder({});
    setFileDialogResponder({});
    setModalHook({});
}

std::vector<std::string> VekSeams::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto &b : boxes)
        texts.push_back(b.text);
    return texts;
}

int VekSeams::NotifyCount() const
{
    int n = 0;
    for (const auto &s : sounds)
        n += (s.flags & SND_FILENAME) ? 1 : 0;
    return n;
}
