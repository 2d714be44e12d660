// Where the data port may be made: only in a folder of the user's own that no one else may
// enter, and only over what a data port left there; and what it removes is only what it made.
// Each case plants something in a private temporary folder (the tests run as root, so other
// users' files are made by giving them to nobody).
#include "data_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace v92::lorvex {
namespace {

namespace fs = std::filesystem;

// Uid that planted things are handed to, so that they belong to another user. Handing them over
// with lchown is why the cases need root.
constexpr uid_t kNobody = 65534;

// Each case starts from a fresh folder base_ made by mkdtemp (mode 0700) that holds the user's
// file "secret". The table tests call TearDown and SetUp for every row, so no row sees what an
// earlier one planted.
class DataPortFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-folder-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, and base_ keeps a copy of the result
        // before tmpl goes out of scope.
        base_ = mkdtemp(tmpl);
        // The user's own file that a planted link would lead the port to.
        std::ofstream(base_ + "/secret") << "the user's own";
    }
    // remove_all removes links themselves and does not follow them, so a link to "secret" or to a
    // terminal is removed without touching what it leads to.
    void TearDown() override { fs::remove_all(base_); }

    std::string linkTarget(const std::string &path) const
    {
        char target[PATH_MAX];
        // readlink does not add a terminating NUL, so only n bytes are taken. An error or a path
        // that is not a link gives n <= 0 and an empty string, which callers read as "no link
        // here".
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
    }
    // lchown changes the owner of a link itself, not of what it leads to. A gid of -1 leaves the
    // group as it was.
    static bool giveAway(const std::string &path) { return lchown(path.c_str(), kNobody, static_cast<gid_t>(-1)) == 0; }
    // True only if the first line of "secret" is still the text SetUp wrote. It catches a port
    // that wrote through, truncated or replaced the file.
    bool secretIntact() const
    {
        std::ifstream in(base_ + "/secret");
        std::string text;
        std::getline(in, text);
        return text == "the user's own";
    }

    std::string base_;
};

// Each row plants something where the port is asked for (base/port/modem); none of them may
// be used, followed, replaced or removed.
TEST_F(DataPortFolderTest, PlantedFoldersAndNamesAreRefusedAndLeftAlone)
{
    // plant returns false when the thing cannot be made (for example without root). why must
    // appear somewhere in the error text. intact confirms the planted thing is still as it was
    // made.
    struct Row {
        const char *name;
        std::function<bool(const std::string &base)> plant; // false: cannot be made here
        const char *why;                                    // part of the refusal
        std::function<bool(const std::string &base)> intact;
    };
    // mkdir's mode is reduced by the umask, so chmod afterwards sets the exact mode, such as 0750
    // or 01777 with the sticky bit.
    auto folderMode = [](mode_t mode) {
        return [mode](const std::string &base) {
            return mkdir((base + "/port").c_str(), 0700) == 0 && chmod((base + "/port").c_str(), mode) == 0;
        };
    };
    auto privateFolderWith = [](std::function<bool(const std::string &port)> what) {
        return [what](const std::string &base) {
            return mkdir((base + "/port").c_str(), 0700) == 0 && what(base + "/port");
        };
    };
    // symlink_status also sees dangling links. For a folder reached through a planted link, any
    // modem or modem.lock appearing there means the port followed that link.
    auto nothingIn = [](const char *folder) {
        return [folder](const std::string &base) {
            return !fs::exists(fs::symlink_status(base + "/" + folder + "/modem")) &&
                !fs::exists(fs::symlink_status(base + "/" + folder + "/modem.lock"));
        };
    };
    const Row rows[] = {
        {"the folder is a link to another folder of the user",
            [](const std::string &base) {
                // If the port followed base/port, its link would appear in base/project, which
                // nothingIn("project") rules out.
                return mkdir((base + "/project").c_str(), 0700) == 0 &&
                    symlink((base + "/project").c_str(), (base + "/port").c_str()) == 0;
            },
            "is a link", nothingIn("project")},
        {"the folder is a link planted by another user",
            [](const std::string &base) {
                return mkdir((base + "/project").c_str(), 0700) == 0 &&
                    symlink((base + "/project").c_str(), (base + "/port").c_str()) == 0 && giveAway(base + "/port");
            },
            "is a link", nothingIn("project")},
        {"the folder belongs to another user",
            [](const std::string &base) {
                return mkdir((base + "/port").c_str(), 0700) == 0 && giveAway(base + "/port");
            },
            "belongs to another user", nothingIn("port")},
        {"the folder is open to the group", folderMode(0750), "open to other users", nothingIn("port")},
        {"the folder is shared, as /tmp is", folderMode(01777), "open to other users", nothingIn("port")},
        {"the folder is a file", [](const std::string &base) { return bool(std::ofstream(base + "/port")); },
            "not a folder", [](const std::string &base) { return fs::is_regular_file(base + "/port"); }},
        {"a file of another user at the port's name", privateFolderWith([](const std::string &port) {
             // "theirs" is 6 bytes. The intact check for this row expects size 6, so the file was
             // neither truncated nor replaced.
             std::ofstream(port + "/modem") << "theirs";
             return giveAway(port + "/modem");
         }),
            "not a data port's link", [](const std::string &base) { return fs::file_size(base + "/port/modem") == 6; }},
        {"a link to the user's own file at the port's name", privateFolderWith([](const std::string &port) {
             // parent_path of base/port is base, so this link leads to "secret". secretIntact then
             // shows the port wrote nothing through it.
             return symlink((fs::path(port).parent_path() / "secret").c_str(), (port + "/modem").c_str()) == 0;
         }),
            "not a data port's link", [](const std::string &base) { return fs::is_symlink(base + "/port/modem"); }},
        {"another user's link to a terminal at the port's name", privateFolderWith([](const std::string &port) {
             // Unlike the stale link the next test expects to be replaced, this one is owned by
             // another user and must stay.
             return symlink("/dev/pts/0", (port + "/modem").c_str()) == 0 && giveAway(port + "/modem");
         }),
            "not a data port's link", [](const std::string &base) { return fs::is_symlink(base + "/port/modem"); }},
        {"another user's lock file", privateFolderWith([](const std::string &port) {
             std::ofstream(port + "/modem.lock") << "theirs";
             return giveAway(port + "/modem.lock");
         }),
            "not a lock file of this user",
            [](const std::string &base) {
                // The lock stays 6 bytes, and no link may have been made beside it either.
                return fs::file_size(base + "/port/modem.lock") == 6 &&
                    !fs::exists(fs::symlink_status(base + "/port/modem"));
            }},
        {"the user's own file at the lock file's name", privateFolderWith([](const std::string &port) {
             // The user's own lock file holding "mine" (4 bytes) is refused. Compare the empty
             // lock file that the next test's stale row accepts.
             return bool(std::ofstream(port + "/modem.lock") << "mine");
         }),
            "not a lock file of this user",
            [](const std::string &base) { return fs::file_size(base + "/port/modem.lock") == 4; }},
        {"a link at the lock file's name", privateFolderWith([](const std::string &port) {
             return symlink((fs::path(port).parent_path() / "secret").c_str(), (port + "/modem.lock").c_str()) == 0;
         }),
            "not a lock file of this user",
            [](const std::string &base) { return fs::is_symlink(base + "/port/modem.lock"); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // gtest already ran SetUp once, so the first row discards that folder and every row gets
        // its own.
        TearDown();
        SetUp();
        if (!r.plant(base_)) {
            // errno comes from the plant step that failed; without root, lchown is the usual one
            // to fail.
            ADD_FAILURE() << "cannot plant it: " << std::strerror(errno) << " (the tests expect to run as root)";
            continue;
        }
        std::string error;
        {
            // The port lives only inside this block, so its destructor has run before the intact
            // checks below.
            DataPort port(base_ + "/port/modem", nullptr);
            EXPECT_FALSE(port.open(error)) << "the port was made at " << base_ + "/port/modem";
            EXPECT_NE(error.find(r.why), std::string::npos) << error;
        } // the port's end removes nothing it did not make
        EXPECT_TRUE(r.intact(base_));
        EXPECT_TRUE(secretIntact());
    }
}

// Where the port may be made: a missing folder is made private; a link to a terminal that a
// killed service left is replaced. At its end the port removes its link and lock, nothing else.
TEST_F(DataPortFolderTest, PrivateFolderAndStaleLinkAreUsed)
{
    struct Row {
        const char *name;
        // A null before means base/port is not made, so the port itself must create the folder.
        std::function<bool(const std::string &port)> before; // in base/port, which exists (0700)
    };
    const Row rows[] = {
        {"a missing folder", nullptr},
        {"an empty private folder", [](const std::string &) { return true; }},
        {"the link and lock a killed service left",
            [](const std::string &port) {
                // A dangling link to a terminal number and an empty lock file, both the user's
                // own, as a killed service would leave them.
                return symlink("/dev/pts/999", (port + "/modem").c_str()) == 0 &&
                    bool(std::ofstream(port + "/modem.lock"));
            }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const std::string folder = base_ + "/port";
        if (r.before) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_TRUE(r.before(folder));
        }
        {
            DataPort port(folder + "/modem", nullptr);
            std::string error;
            ASSERT_TRUE(port.open(error)) << error;
            // The stale link now leads to this port's own terminal.
            EXPECT_EQ(linkTarget(folder + "/modem"), port.slavePath());
            struct stat st {};
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            // Masking with 07777 also catches setuid, setgid and sticky bits, so the folder must
            // be exactly 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, geteuid());
            // Opening through the link proves it reaches a working terminal. O_NOCTTY keeps the
            // test process from taking it as its controlling terminal.
            const int dialer = ::open((folder + "/modem").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(dialer, 0) << "the link does not lead to a terminal";
            close(dialer);
        }
        // After the port's end the folder still exists (the iterator needs it) but must be empty:
        // link and lock gone, nothing else added.
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename());
        EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
    }
}

// Something put in place of the port's link or lock file while the service runs is not the
// service's: the next terminal is not put over it, and the service's end does not remove it.
TEST_F(DataPortFolderTest, ReplacedLinkOrLockIsLeftAlone)
{
    struct Row {
        const char *name;
        const char *path; // in base/port
        std::function<void(const std::string &path, const std::string &base)> replace;
        // portLost is true when replacing the path makes the port give up. Replacing only the lock
        // leaves the port working.
        bool portLost;
    };
    const Row rows[] = {
        {"the link re-pointed to the user's file", "modem",
            [](const std::string &path, const std::string &base) {
                // create_symlink fails if the name is taken, so the old link is removed first.
                fs::remove(path);
                fs::create_symlink(base + "/secret", path);
            },
            true},
        {"the link re-pointed to another terminal", "modem",
            [](const std::string &path, const std::string &) {
                fs::remove(path);
                fs::create_symlink("/dev/pts/9999", path);
            },
            true},
        {"a file in the link's place", "modem",
            [](const std::string &path, const std::string &) {
                fs::remove(path);
                // 6 bytes, checked after the port's end.
                std::ofstream(path) << "theirs";
            },
            true},
        {"another lock file in the lock's place", "modem.lock",
            [](const std::string &path, const std::string &) {
                fs::remove(path);
                std::ofstream(path) << "theirs";
            },
            false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const std::string folder = base_ + "/port", path = folder + "/" + r.path;
        std::string said;
        {
            // Every line the port reports is collected in said, where the refusal text is looked
            // for.
            DataPort port(folder + "/modem", [&](const std::string &line) { said += line + "\n"; });
            std::string error;
            ASSERT_TRUE(port.open(error)) << error;
            r.replace(path, base_);
            // Records what a replaced link leads to before renew, so a renew that re-points it
            // shows up. It is empty when the path is a regular file.
            const std::string what = fs::is_symlink(path) ? linkTarget(path) : "";
            // A dialer came and went: the port is renewed.
            EXPECT_EQ(port.renew(), !r.portLost);
            EXPECT_EQ(port.lost(), r.portLost);
            if (r.portLost) {
                // A lost port has given up its master side (-1) and will not renew again.
                EXPECT_EQ(port.masterFd(), -1);
                EXPECT_NE(said.find("leaving it alone"), std::string::npos) << said;
                EXPECT_FALSE(port.renew()) << "a lost port came back";
            }
            if (!what.empty()) {
                EXPECT_EQ(linkTarget(path), what) << "the link was put back over what stood there";
            }
        }
        // The replacement must survive the port's destructor. symlink_status counts a dangling
        // link too.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "removed at the port's end";
        if (fs::is_regular_file(fs::symlink_status(path))) {
            // The file planted in place of the link or lock still holds its 6 bytes.
            EXPECT_EQ(fs::file_size(path), 6u);
        }
        // No write reached "secret" through a re-pointed link.
        EXPECT_TRUE(secretIntact());
    }
}

} // namespace
} // namespace v92::lorvex
