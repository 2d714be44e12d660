// The floors vek is measured against: bare Qt programs doing the same work as vek, and nothing
// more. The benchmark runs them beside vek.
//
//   vek_bench_floor rest SOCKET    a hidden widget that once a second sets its label (the same
//                                  text, as vek's status at rest) and makes one round trip on SOCKET
//   vek_bench_floor shown SOCKET   the same widget shown, its label counting down each second
//   vek_bench_floor dialog         an empty dialog, shown
//
// With V92_READY_FD set, it writes "ready" there the first time it waits for input, as vek does.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

void tellReadyOnce()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("V92_READY_FD", &ok);
    if (!ok)
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [fd, connection] {
            QObject::disconnect(*connection);
            [[maybe_unused]] const auto n = ::write(fd, "ready\n", 6);
            ::close(fd);
        });
}

int connectTo(const char *path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request and its answer, the size of a modem query's frames.
bool roundTrip(int fd)
{
    char frame[24] = "hold state?";
    return ::send(fd, frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame) &&
        ::recv(fd, frame, sizeof frame, MSG_WAITALL) == static_cast<ssize_t>(sizeof frame);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    tellReadyOnce();

    if (mode == "dialog") {
        QDialog dialog;
        dialog.show();
        return QApplication::exec();
    }
    if ((mode != "rest" && mode != "shown") || argc < 3) {
        std::fprintf(stderr, "usage: vek_bench_floor rest|shown SOCKET | dialog\n");
        return 2;
    }
    const int fd = connectTo(argv[2]);
    if (fd < 0) {
        std::fprintf(stderr, "vek_bench_floor: cannot connect to %s\n", argv[2]);
        return 1;
    }
    QWidget window;
    auto *label = new QLabel(QStringLiteral("No Waiting Calls"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    const bool shown = mode == "shown";
    int left = 900;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (shown)
            label->setText(QStringLiteral("Time Remaining: %1:%2").arg(left / 60, 2).arg(left % 60, 2, 10, QChar('0')));
        else
            label->setText(QStringLiteral("No Waiting Calls"));
        --left;
        if (!roundTrip(fd))
            QApplication::exit(1);
    });
    tick.start(1000);
    if (shown)
        window.show();
    return QApplication::exec();
}
