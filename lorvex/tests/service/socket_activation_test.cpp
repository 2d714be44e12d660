// lorvexd started by the service manager: the user's lorvexd.socket listens where the programs
// look for the service, and the first program that connects starts lorvexd with that socket
// handed over (LISTEN_PID, LISTEN_FDS, LISTEN_FDNAMES, descriptors from 3 on).
#include "socket_activation.h"

#include "processes.h"
#include "test_service.h"

#include <lorvex.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char **environ;

namespace v92::lorvex {
namespace {

using namespace std::chrono_literals;

struct ListenCase {
    const char *pid; // "self": this process's id
    const char *fds;
    const char *names;
    int count;
    bool error;
};

TEST(ListenEnvironment, ReadsWhatTheServiceManagerSays)
{
    const ListenCase cases[] = {
        {nullptr, nullptr, nullptr, 0, false},     // started by hand
        {"self", "1", nullptr, 1, false},          // one socket, unnamed
        {"self", "1", "lorvexd.socket", 1, false}, // named as the unit is
        {"self", "2", "a:b", 2, false},            // two of them
        {"self", "0", nullptr, 0, false},          // none after all
        {"1", "1", "lorvexd.socket", 0, false},    // meant for another process (a parent's)
        {"self", nullptr, nullptr, 0, false},      // no count
        {"self", "1", "a:b", 0, true},             // names that do not match the count
        {"self", "x", nullptr, 0, true},           // a count that is no number
        {"self", "-1", nullptr, 0, true},          //
        {"self", "99999999999", nullptr, 0, true}, // beyond any descriptor
        {"twelve", "1", nullptr, 0, true},         // a process id that is none
        {"0", "1", nullptr, 0, true},              //
    };
    const std::string self = std::to_string(getpid());
    for (const ListenCase &c : cases) {
        const char *pid = c.pid && std::strcmp(c.pid, "self") == 0 ? self.c_str() : c.pid;
        const ListenEnvironment env = readListenEnvironment(pid, c.fds, c.names, getpid());
        const std::string what =
            std::string(c.pid ? c.pid : "-") + " " + (c.fds ? c.fds : "-") + " " + (c.names ? c.names : "-");
        EXPECT_EQ(env.count, c.count) << what;
        EXPECT_EQ(!env.error.empty(), c.error) << what << ": " << env.error;
        if (c.names && !c.error && c.count > 0) {
            EXPECT_EQ(env.names.size(), static_cast<size_t>(c.count)) << what;
        }
    }
}

// The user's runtime folder with the socket's folder as the service manager makes it (0700),
// and the programs looking for the service where they look by default.
class HandedSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = dir_ + "/run";
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((runtime_ + "/lorvex").c_str(), 0700), 0);
        socket_ = runtime_ + "/lorvex/modem.sock";
        log_ = dir_ + "/lorvexd.log";
        unsetenv("LORVEX_SOCKET"); // the programs look where they look by default
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        for (pid_t p : started_)
            if (kill(p, 0) == 0)
                proc::stopProcess(p, SIGTERM);
        for (int fd : fds_)
            close(fd);
        unsetenv("XDG_RUNTIME_DIR");
    }

    // A UNIX stream socket bound at `path`; listening unless told otherwise.
    int socketAt(const std::string &path, bool listening = true)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
        if (listening) {
            EXPECT_EQ(listen(fd, 16), 0);
        }
        fds_.push_back(fd);
        return fd;
    }

    // Starts `args` as the service manager starts a socket-activated service: `handed` as
    // descriptors 3, 4..., LISTEN_FDS (their count unless `fdsText` says otherwise), their names,
    // and LISTEN_PID naming the new process (or process 1 with `forAnother`). Its output goes to
    // the log.
    pid_t launch(const std::vector<std::string> &args, const std::vector<int> &handed, std::string fdsText = {},
        bool forAnother = false)
    {
        // Everything is made before the fork: the child only moves descriptors and writes its
        // process id into the room left for it.
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "LISTEN_", 7) != 0)
                env.emplace_back(*e);
        env.push_back("LISTEN_FDS=" + (fdsText.empty() ? std::to_string(handed.size()) : fdsText));
        std::string names = "LISTEN_FDNAMES=";
        for (size_t i = 0; i < handed.size(); ++i)
            names += (i ? ":" : "") + std::string("lorvexd.socket");
        env.push_back(names);
        env.push_back(forAnother ? "LISTEN_PID=1" : "LISTEN_PID=" + std::string(11, ' '));
        std::vector<char *> envp, argv;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char *pidRoom = forAnother ? nullptr : envp[envp.size() - 2] + std::strlen("LISTEN_PID=");
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = fork();
        if (pid == 0) {
            if (pidRoom) {
                char digits[12];
                int n = 0;
                for (pid_t self = getpid(); self > 0; self /= 10)
                    digits[n++] = static_cast<char>('0' + self % 10);
                for (int i = 0; i < n; ++i)
                    pidRoom[i] = digits[n - 1 - i];
                pidRoom[n] = '\0';
            }
            // Out of the way of 3, 4... first, then into place.
            int moved[8];
            for (size_t i = 0; i < handed.size() && i < 8; ++i)
                moved[i] = fcntl(handed[i], F_DUPFD, 100);
            for (size_t i = 0; i < handed.size() && i < 8; ++i)
                dup2(moved[i], static_cast<int>(3 + i));
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out);
        close(in);
        started_.push_back(pid);
        return pid;
    }

    std::string log() const { return proc::readFile(log_); }

    proc::TestService folder_{"lorvex-activate"};
    const std::string &dir_ = folder_.dir();
    std::string runtime_, socket_, log_;
    std::vector<pid_t> started_;
    std::vector<int> fds_;
};

// The service manager listens; nothing runs until a program asks for the modem. The library's
// first connection, on its default path, starts lorvexd, which answers on the socket handed over
// and leaves its file to the manager when it stops.
TEST_F(HandedSocketTest, FirstClientStartsTheServiceThroughTheManagersSocket)
{
    if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
        GTEST_SKIP() << "systemd-socket-activate (Debian's systemd package) is not installed";
    const pid_t manager =
        proc::spawn({"/usr/bin/systemd-socket-activate", "--listen=" + socket_, "--fdname=lorvexd.socket", "-E",
                        "XDG_RUNTIME_DIR", "-E", "V92_REGISTRY", LORVEXD_PATH},
            log_);
    ASSERT_GT(manager, 0);
    started_.push_back(manager);
    struct stat st {};
    ASSERT_TRUE(proc::waitUntil([&] { return lstat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); }))
        << "the manager does not listen: " << log();
    // The manager becomes the service once a program connects; until then it is itself.
    std::error_code ec;
    const std::string exe = "/proc/" + std::to_string(manager) + "/exe";
    EXPECT_EQ(std::filesystem::read_symlink(exe, ec).filename(), "systemd-socket-activate")
        << "lorvexd ran before anyone asked: " << log();

    EXPECT_EQ(ModemEnum(), 1u) << "the first program's ModemEnum did not start the service: " << log();
    EXPECT_EQ(std::filesystem::read_symlink(exe, ec).filename(), "lorvexd");
    // Its log comes from a thread of its own, a moment after its answer.
    EXPECT_TRUE(proc::waitUntil([&] {
        return log().find("listening on " + socket_ + " (handed over by the service manager)") != std::string::npos;
    })) << log();
    EXPECT_EQ(proc::runToEnd({LORVEXCTL_PATH, "status"}), 0) << "lorvexctl finds it by default too";

    EXPECT_EQ(proc::stopProcess(manager, SIGTERM), 0) << log();
    EXPECT_TRUE(lstat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        << "the socket's file is the manager's: lorvexd must not remove it";
}

// While the service is away (crashed, restarting) the manager keeps its socket: a program that
// connects meanwhile waits in it and is answered by the service started again on the same socket.
TEST_F(HandedSocketTest, ProgramsWaitInTheSocketWhileTheServiceRestarts)
{
    const int listening = socketAt(socket_);
    pid_t service = launch({LORVEXD_PATH, "--no-data-port"}, {listening});
    ASSERT_TRUE(proc::waitUntil([&] { return log().find("listening on") != std::string::npos; })) << log();
    EXPECT_EQ(ModemEnum(), 1u) << log();
    kill(service, SIGKILL);
    waitpid(service, nullptr, 0);
    started_.clear();

    const pid_t waiting = proc::spawn({LORVEXCTL_PATH, "status"});
    ASSERT_GT(waiting, 0);
    service = launch({LORVEXD_PATH, "--no-data-port"}, {listening});
    EXPECT_EQ(proc::stopProcess(waiting, 0), 0) << "the program that came meanwhile was not answered: " << log();
    EXPECT_EQ(ModemEnum(), 1u) << log();
}

// What the manager hands over must be the one socket lorvexd should listen on; anything else
// stops it with why, and a hand-over meant for another process is left alone.
TEST_F(HandedSocketTest, WhatCannotBeTheServicesSocketIsRefused)
{
    const int listening = socketAt(socket_);
    const int elsewhere = socketAt(dir_ + "/elsewhere.sock");
    const int quiet = socketAt(dir_ + "/quiet.sock", false);
    const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    fds_.push_back(file);
    struct Case {
        std::vector<std::string> options;
        std::vector<int> handed;
        std::string fdsText;
        std::string says;
    };
    const Case cases[] = {
        {{"--socket", dir_ + "/other.sock"}, {listening}, "", "is not the socket the service manager handed over"},
        {{}, {file}, "", "is not a socket"},
        {{}, {quiet}, "", "does not listen"},
        {{}, {listening, elsewhere}, "", "handed over 2 sockets"},
        {{}, {listening}, "many", "LISTEN_FDS is not a number"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(log_);
        std::vector<std::string> args{LORVEXD_PATH, "--no-data-port"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const pid_t pid = launch(args, c.handed, c.fdsText);
        EXPECT_EQ(proc::stopProcess(pid, 0), 1) << c.says;
        started_.pop_back();
        EXPECT_NE(log().find(c.says), std::string::npos) << log();
    }
    // Meant for another process: lorvexd listens where it would have listened anyway.
    std::filesystem::remove(log_);
    const std::string own = dir_ + "/own.sock";
    launch({LORVEXD_PATH, "--no-data-port", "--socket", own}, {listening}, "", true);
    EXPECT_TRUE(proc::waitUntil([&] { return log().find("listening on " + own + "\n") != std::string::npos; }))
        << log();
}

} // namespace
} // namespace v92::lorvex
