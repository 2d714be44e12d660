#include "seams_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

CHoldCallApp theApp;

using namespace v92::platform::testing;

namespace {
// A session of this test program's own: vek holds its name there, and test programs running side
// by side never see each other's vek.
void UsePrivateSession()
{
    static char folder[] = "/tmp/vek-session-XXXXXX"; // outlives every static, for the clean-up
    static const bool made = [] {
        if (mkdtemp(folder) == nullptr)
            return false;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        std::atexit([] { std::filesystem::remove_all(folder); });
        return true;
    }();
    (void)made;
}
} // namespace

void VekSeams::SetUp()
{
    UsePrivateSession();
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
