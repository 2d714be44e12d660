// main() of tests that use windows: Qt's offscreen window system, no display needed, and a session
// of the test program's own: what programs of one session share (names held, broadcasts, the
// session bus's default place) never reaches another test program running beside it.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    char session[] = "/tmp/v92-test-session-XXXXXX";
    const bool privateSession = ::mkdtemp(session) != nullptr;
    if (privateSession)
        ::setenv("XDG_RUNTIME_DIR", session, 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (privateSession) {
        std::error_code ignored;
        std::filesystem::remove_all(session, ignored);
    }
    return result;
}
