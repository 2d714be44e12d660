// The desktop's session bus for tests: a private dbus-daemon, and a notification server and a
// StatusNotifierItem watcher of the test's own on it. They live in the test's process on
// connections of their own; the program's calls to them are asynchronous, and the test's calls to
// the program's objects block with the event loop running, so neither side waits on the other.
#include "desktop_bus.h"
#include "session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace v92::platform::testing {

namespace {

// Reads one byte at a time until a newline, within timeoutMs overall. A timeout, end of file or
// read error gives an empty string, discarding any partial line; an interrupted poll is retried
// with the time that remains.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // mkdtemp replaces the X's in place, so the array must be writable; on failure folder_ stays
    // empty and the bus is never started.
    char folder[] = "/tmp/v92-bus-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return;
    folder_ = folder;
    // A session bus with no service files: nothing on this machine is started behind the test's back.
    const std::string config = folder_ + "/bus.conf";
    // The daemon listens on a socket in the private folder and lets any connection own any name
    // and send anywhere, so the test's servers can take well-known names.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder_
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe(out) != 0)
        return;
    // In the child, stdin, stdout and stderr go to /dev/null and the pipe's write end becomes
    // descriptor 3, where --print-address=3 writes the bus address followed by a newline. If exec
    // fails the child exits with 127.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The daemon ends with the test, however the test ends, and never holds the test's output.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(out[1], 3);
        ::close(out[0]);
        if (out[1] != 3)
            ::close(out[1]);
        const std::string configArg = "--config-file=" + config;
        ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--print-address=3", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    // The daemon gets ten seconds to print its address; without one it is stopped and the
    // environment is left as it was.
    address_ = readLine(out[0], 10000);
    ::close(out[0]);
    if (address_.empty()) {
        stop();
        return;
    }
    // The old address is saved so the destructor can restore it, including the case where there
    // was none.
    if (const char *previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    forgetDesktopBus();
}

// Safe to call twice: pid_ is reset after the daemon is reaped, so the second call only repeats
// forgetDesktopBus().
void PrivateSessionBus::stop()
{
    forgetDesktopBus();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
    // The environment was changed only when an address was read, so only then is it restored.
    if (!address_.empty()) {
        if (hadPrevious_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

namespace {

// A connection of the test's own to the bus the environment names, apart from the program's.
QDBusConnection testConnection(const QString &role)
{
    // Qt hands back an existing connection when the name is already in use; the counter gives each
    // call a new name, and so a connection of its own, e.g. "v92-test-notifications-1".
    static int n = 0;
    const QString name = QStringLiteral("v92-test-%1-%2").arg(role).arg(++n);
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), name);
}

// Turns a hint value into text the tests can compare: booleans as true or false, integers in
// decimal, strings as they are, and anything else as its type name in angle brackets.
std::string hintText(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::UChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return std::to_string(v.toLongLong());
    case QMetaType::QString:
        return v.toString().toStdString();
    default:
        return std::string("<") + v.typeName() + ">";
    }
}

NotificationCall named(const char *method)
{
    NotificationCall call;
    call.method = method;
    return call;
}

} // namespace

// Every call is recorded in calls in arrival order. shown holds the ids still open, and next is
// the last id handed out, so ids start at 1.
class NotificationServerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QDBusConnection bus{QString()};
    bool actions = true;
    bool markup = false;
    std::vector<NotificationCall> calls;
    std::vector<uint32_t> shown;
    uint32_t next = 0;

    // Signals go out on this object's own connection, from the path and interface the slots are
    // exported under.
    void emitSignal(const char *name, const QList<QVariant> &args)
    {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        signal.setArguments(args);
        bus.send(signal);
    }

public slots:
    // body is always offered; actions and body-markup only as the test configured.
    QStringList GetCapabilities()
    {
        calls.push_back(named("GetCapabilities"));
        QStringList caps{QStringLiteral("body")};
        if (actions)
            caps << QStringLiteral("actions");
        if (markup)
            caps << QStringLiteral("body-markup");
        return caps;
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actionList, const QVariantMap &hints, int timeout)
    {
        NotificationCall call = named("Notify");
        call.replacesId = replacesId;
        call.appName = appName.toStdString();
        call.appIcon = appIcon.toStdString();
        call.summary = summary.toStdString();
        call.body = body.toStdString();
        for (const QString &a : actionList)
            call.actions.push_back(a.toStdString());
        for (auto it = hints.begin(); it != hints.end(); ++it)
            call.hints[it.key().toStdString()] = hintText(it.value());
        call.timeout = timeout;
        // An id is reused only while it is still shown. With nothing shown, replacesId 0 gets id
        // 1; a later call with replacesId 1 gets 1 again and shown is unchanged; once 1 is closed,
        // replacesId 1 gets a new id.
        const bool replaces = std::find(shown.begin(), shown.end(), replacesId) != shown.end();
        call.id = replaces ? replacesId : ++next;
        if (!replaces)
            shown.push_back(call.id);
        calls.push_back(call);
        return call.id;
    }

    void CloseNotification(uint id)
    {
        NotificationCall call = named("CloseNotification");
        call.id = id;
        calls.push_back(call);
        // The call is recorded even for an unknown id; close() then emits nothing for it.
        close(id, 3);
    }

    // In QtDBus the reference parameters become the method's extra out arguments, after the
    // returned name.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("v92desk tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("v92-test-notifications");
    }

public:
    // Unknown or already closed ids are ignored, so NotificationClosed goes out at most once per
    // shown id.
    void close(uint id, uint reason)
    {
        auto it = std::find(shown.begin(), shown.end(), id);
        if (it == shown.end())
            return;
        shown.erase(it);
        emitSignal("NotificationClosed", {QVariant::fromValue(id), QVariant::fromValue(reason)});
    }
};

struct TestNotificationServer::Impl {
    NotificationServerObject object;
    bool registered = false;
};

// registered is true only when the connection is up, the object is exported and the well-known
// name was taken.
TestNotificationServer::TestNotificationServer(bool offersActions, bool offersMarkup) : impl_(std::make_unique<Impl>())
{
    impl_->object.actions = offersActions;
    impl_->object.markup = offersMarkup;
    impl_->object.bus = testConnection(QStringLiteral("notifications"));
    QDBusConnection &bus = impl_->object.bus;
    impl_->registered = bus.isConnected() &&
        bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &impl_->object, QDBusConnection::ExportAllSlots) &&
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// The name and object are given up before the connection closes, so the bus sees the service
// leave.
TestNotificationServer::~TestNotificationServer()
{
    QDBusConnection &bus = impl_->object.bus;
    if (bus.isConnected()) {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(bus.name());
    }
}

bool TestNotificationServer::registered() const { return impl_->registered; }

std::vector<NotificationCall> TestNotificationServer::calls() const { return impl_->object.calls; }

// The calls of one method, in the order they arrived.
std::vector<NotificationCall> TestNotificationServer::calls(const std::string &method) const
{
    std::vector<NotificationCall> out;
    for (const auto &c : impl_->object.calls)
        if (c.method == method)
            out.push_back(c);
    return out;
}

// ActionInvoked is emitted first; when closes is set, NotificationClosed follows with reason 2.
void TestNotificationServer::invokeAction(uint32_t id, const std::string &key, bool closes)
{
    impl_->object.emitSignal("ActionInvoked", {QVariant::fromValue(uint(id)), QString::fromStdString(key)});
    if (closes)
        impl_->object.close(id, 2);
}

std::vector<uint32_t> TestNotificationServer::shown() const { return impl_->object.shown; }

// The watcher answers from a thread of its own: the program asks it whether a host is registered
// and waits for the answer, as it would for a panel's.
class StatusNotifierWatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    explicit StatusNotifierWatcherObject(bool host) : host_(host) {}

    QStringList items() const
    {
        // The slots run on the watcher's thread while the test thread reads items, hence the lock.
        std::lock_guard lock(mutex_);
        return items_;
    }
    QStringList RegisteredStatusNotifierItems() const { return items(); }
    bool IsStatusNotifierHostRegistered() const { return host_; }
    int ProtocolVersion() const { return 0; }

    // A host registering or unregistering, as a panel starting or going does; on the watcher's thread.
    void setHost(bool host)
    {
        // The lambda runs on the thread the object lives in, so the signals go out from there.
        // Setting the value it already holds emits nothing.
        QMetaObject::invokeMethod(this, [this, host] {
            if (host_.exchange(host) == host)
                return;
            if (host)
                emit StatusNotifierHostRegistered();
            else
                emit StatusNotifierHostUnregistered();
        });
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // An item names its bus name, or only its path: then the caller is the service.
        const QString sender = message().service();
        // The sender ":1.42" registering "/Item" gives ":1.42/Item"; registering ":1.42" gives
        // ":1.42/StatusNotifierItem". A duplicate is not added again.
        const QString item =
            service.startsWith(QLatin1Char('/')) ? sender + service : service + QStringLiteral("/StatusNotifierItem");
        std::lock_guard lock(mutex_);
        if (!items_.contains(item))
            items_ << item;
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    mutable std::mutex mutex_;
    QStringList items_;
    std::atomic<bool> host_;
};

struct TestStatusNotifierWatcher::Impl {
    // The object is created with new and deleted on its own thread by the destructor, never by
    // Impl.
    explicit Impl(bool host) : object(*new StatusNotifierWatcherObject(host)) {}

    QDBusConnection bus{QString()};
    QThread thread;
    StatusNotifierWatcherObject &object; // goes in its own thread, as what the bus hangs on it does
    bool registered = false;

    // The items whose programs are still on the bus, as a watcher forgets those that left.
    QStringList liveItems() const
    {
        // The part before the first slash is the bus name; an item counts only while that name is
        // still registered.
        QStringList live;
        for (const QString &item : object.items())
            if (bus.interface()->isServiceRegistered(item.left(item.indexOf(QLatin1Char('/')))).value())
                live << item;
        return live;
    }

    // Calls the first live item, splitting it into bus name and object path. With no live item it
    // returns a default message, which is not a ReplyMessage, so callers treat it as a failure.
    // The call times out after 5000 ms.
    QDBusMessage call(const QString &interface, const QString &method, const QList<QVariant> &args) const
    {
        const QStringList items = liveItems();
        if (items.isEmpty())
            return {};
        const QString item = items.first();
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        auto message = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash), interface, method);
        message.setArguments(args);
        // The item lives in this process: wait with the event loop running, or it never answers.
        return bus.call(message, QDBus::BlockWithGui, 5000);
    }
};

TestStatusNotifierWatcher::TestStatusNotifierWatcher(bool hostRegistered)
    : impl_(std::make_unique<Impl>(hostRegistered))
{
    impl_->bus = testConnection(QStringLiteral("watcher"));
    QDBusConnection &bus = impl_->bus;
    // Exported before it moves: what the bus hangs on it moves along.
    const bool exported = bus.isConnected() &&
        bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &impl_->object,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties);
    // The thread starts before the object moves, so queued calls sent to the object are handled
    // there.
    impl_->thread.start();
    impl_->object.moveToThread(&impl_->thread);
    // The well-known name is taken only after export, so nobody finds the name before the object
    // is there.
    impl_->registered = exported && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher()
{
    QDBusConnection &bus = impl_->bus;
    if (bus.isConnected()) {
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(bus.name());
    }
    // The object is deleted on its own thread while that thread still runs an event loop. This
    // must come before quit(): after quit the blocking call would never be handled and the
    // destructor would hang.
    StatusNotifierWatcherObject *object = &impl_->object;
    QMetaObject::invokeMethod(
        object, [object] { delete object; }, Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

void TestStatusNotifierWatcher::setHostRegistered(bool registered) { impl_->object.setHost(registered); }

bool TestStatusNotifierWatcher::registered() const { return impl_->registered; }

std::vector<std::string> TestStatusNotifierWatcher::items() const
{
    std::vector<std::string> out;
    for (const QString &item : impl_->liveItems())
        out.push_back(item.toStdString());
    return out;
}

// Fetches one StatusNotifierItem property from the first live item as text; a missing item or a
// failed call gives an empty string.
std::string TestStatusNotifierWatcher::itemProperty(const std::string &name) const
{
    const QDBusMessage reply = impl_->call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromStdString(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    // An object path is returned as its path string.
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path().toStdString();
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // The tooltip: (icon name, pixmaps, title, description).
        const auto arg = value.value<QDBusArgument>();
        // A structure with any other signature is reported as that signature in angle brackets.
        if (arg.currentSignature() != QLatin1String("(sa(iiay)ss)"))
            return "<" + arg.currentSignature().toStdString() + ">";
        QString iconName, title, description;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        // The pixmaps are read only to step past them; only the title is returned.
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> description;
        arg.endStructure();
        return title.toStdString();
    }
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? "true" : "false";
    return value.toString().toStdString();
}

// x and y are sent as two int arguments; true only when a proper reply comes back.
bool TestStatusNotifierWatcher::callItem(const std::string &method, int x, int y)
{
    const QDBusMessage reply =
        impl_->call(QStringLiteral("org.kde.StatusNotifierItem"), QString::fromStdString(method), {x, y});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace v92::platform::testing

#include "desktop_bus_testing.moc"
