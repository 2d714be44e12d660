// A helper the fault tests start as a process of its own:
//   write-profiles                 saves two profiles in turn, for ever (to be killed mid-save),
//                                  and writes a line to stdout after each save
//   fake-service SOCKET REPORT     a service that is not ours: takes connections, answers as the
//                                  real one would, and writes to REPORT any access code it is sent
//   run [--as-nobody] [--nofile N] [--full-store DIR] -- PROGRAM ARGS...
//                                  runs PROGRAM as another user, with few descriptors, or with the
//                                  registry store's folder on a filesystem that is full
#include "codec.h"
#include "io.h"
#include "line_model.h"
#include "profile_store.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace v92::lorvex;

namespace {

constexpr uid_t kNobody = 65534;

int writeProfiles()
{
    RegistryProfileStore store;
    const std::vector<uint8_t> blocks[2] = {LineModel(1).profileBlock(), LineModel(2).profileBlock()};
    // Whoever kills us watches these lines, so that its kill lands in the saves themselves
    // however long starting up took.
    for (unsigned i = 0;; ++i) {
        if (!store.save(blocks[i % 2]).ok)
            return 1;
        char line[32];
        const int n = std::snprintf(line, sizeof line, "saved %u\n", i + 1);
        if (write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n)
            return 1;
    }
}

void serveFake(int fd, const std::string &report)
{
    FrameReader reader;
    proto::Frame f;
    while (reader.next(fd, -1, f) == ReadStatus::Ok) {
        std::vector<uint8_t> out;
        switch (f.type) {
        case proto::Msg::Hello: {
            const auto h = f.as<proto::Hello>();
            proto::appendFrame(
                out, proto::Msg::HelloReply, proto::HelloReply{proto::kVersion, 0, h.session ? h.session : 77});
            break;
        }
        case proto::Msg::Enum:
            proto::appendFrame(out, proto::Msg::EnumReply, proto::EnumReply{1});
            break;
        case proto::Msg::Open: {
            const auto o = f.as<proto::Open>();
            if (o.accessCode[0])
                std::ofstream(report, std::ios::app)
                    << "access code received: " << proto::getText(o.accessCode) << "\n";
            proto::appendFrame(out, proto::Msg::OpenReply, proto::OpenReply{7});
            break;
        }
        default:
            proto::appendFrame(out, proto::Msg::Result, proto::Result{1});
            break;
        }
        if (!writeAll(fd, out, 2000))
            break;
    }
    close(fd);
}

int fakeService(const std::string &path, const std::string &report)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0)
        return 1;
    chmod(path.c_str(), 0666); // anyone may connect: it is bait
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread(serveFake, fd, report).detach();
    }
}

// Puts the store's folder on a filesystem of its own that has no room left for a write:
// the store file, and the room a reader needs for its shared-memory index, no more.
bool fillStoreFolder(const std::string &dir)
{
    const std::string file = dir + "/registry.sqlite";
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const size_t size = (bytes.size() + 4095) / 4096 * 4096 + 36 * 1024;
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    if (mount("v92full", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return false;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return true;
}

int run(int argc, char **argv)
{
    int i = 2;
    bool asNobody = false;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string arg = argv[i];
        if (arg == "--as-nobody") {
            asNobody = true;
        } else if (arg == "--nofile" && i + 1 < argc) {
            const rlimit r{std::strtoul(argv[i + 1], nullptr, 10), std::strtoul(argv[i + 1], nullptr, 10)};
            if (setrlimit(RLIMIT_NOFILE, &r) != 0)
                return 125;
            ++i;
        } else if (arg == "--full-store" && i + 1 < argc) {
            if (!fillStoreFolder(argv[++i]))
                return 124;
        } else {
            return 126;
        }
    }
    if (i + 1 >= argc)
        return 126;
    if (asNobody &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0))
        return 123;
    execv(argv[i + 1], argv + i + 1);
    return 127;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write-profiles")
        return writeProfiles();
    if (mode == "fake-service" && argc == 4)
        return fakeService(argv[2], argv[3]);
    if (mode == "run")
        return run(argc, argv);
    std::fprintf(stderr, "lorvex_test_helper: unknown use\n");
    return 2;
}
