// The peer of the floors' round trips: answers every frame with itself, on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace v92::bench {

class EchoServer {
public:
    explicit EchoServer(std::string path);
    ~EchoServer();
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;

    bool listening() const { return listener_ >= 0; }
    const std::string &path() const { return path_; }

private:
    void serve();

    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace v92::bench
