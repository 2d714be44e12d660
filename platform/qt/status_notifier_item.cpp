// A StatusNotifierItem of our own on the session bus. Qt's tray icon speaks this protocol too, but
// decides once per run whether a watcher is there (a panel that starts after the program is never
// seen) and only on the window systems that have a desktop theme; this item follows the watcher
// as it comes and goes, and leaves the menu to the program's own right-button handling.
#include "status_notifier_item.h"
#include "session_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QtEndian>

#include <unistd.h>

#include <utility>

namespace v92::platform {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// One picture of the icon: width, height, ARGB32 pixels in network byte order.
struct ItemPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using ItemPixmaps = QList<ItemPixmap>;
struct ItemToolTip {
    QString iconName;
    ItemPixmaps pixmaps;
    QString title;
    QString description;
};

} // namespace v92::platform

Q_DECLARE_METATYPE(v92::platform::ItemPixmap)
Q_DECLARE_METATYPE(v92::platform::ItemToolTip)

namespace v92::platform {

QDBusArgument &operator<<(QDBusArgument &out, const ItemPixmap &p)
{
    out.beginStructure();
    out << p.width << p.height << p.argb;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, ItemPixmap &p)
{
    in.beginStructure();
    in >> p.width >> p.height >> p.argb;
    in.endStructure();
    return in;
}

QDBusArgument &operator<<(QDBusArgument &out, const ItemToolTip &t)
{
    out.beginStructure();
    out << t.iconName << t.pixmaps << t.title << t.description;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, ItemToolTip &t)
{
    in.beginStructure();
    in >> t.iconName >> t.pixmaps >> t.title >> t.description;
    in.endStructure();
    return in;
}

namespace {

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<ItemPixmap>();
        qDBusRegisterMetaType<ItemPixmaps>();
        qDBusRegisterMetaType<ItemToolTip>();
        return true;
    }();
    (void)done;
}

ItemPixmaps pixmapsOf(const QIcon &icon)
{
    ItemPixmaps out;
    for (int size : {16, 22, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        ItemPixmap p{image.width(), image.height(), {}};
        p.argb.resize(image.width() * image.height() * 4);
        auto *to = reinterpret_cast<quint32 *>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *to++ = qToBigEndian(line[x]);
        }
        out << p;
    }
    return out;
}

} // namespace

class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(v92::platform::ItemPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(v92::platform::ItemToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)

public:
    StatusNotifierItem(StatusNotifierItemLook look, std::function<void(ItemClick)> clicked)
        : look_(std::move(look)), clicked_(std::move(clicked)), pixmaps_(pixmapsOf(look_.icon))
    {
        static int serial = 0;
        service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++serial);
    }

    ~StatusNotifierItem() override
    {
        if (bus_.isConnected() && registered_) {
            bus_.unregisterObject(kItemPath);
            bus_.unregisterService(service_);
        }
    }

    bool publish()
    {
        bus_ = desktopBus();
        registered_ = bus_.isConnected() && bus_.registerService(service_) &&
            bus_.registerObject(kItemPath, this,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                    QDBusConnection::ExportAllProperties);
        if (registered_)
            announce();
        return registered_;
    }

    // Tells the watcher of the bus that the item is there (again, for a watcher that restarted).
    void announce()
    {
        auto call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
            kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
        call << service_;
        bus_.asyncCall(call);
    }

    QString Category() const { return QStringLiteral("Communications"); }
    QString Id() const { return look_.id; }
    QString Title() const { return look_.title; }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString IconName() const { return look_.iconName; }
    ItemPixmaps IconPixmap() const { return pixmaps_; }
    QString Empty() const { return {}; }
    ItemToolTip ToolTip() const { return {look_.iconName, {}, look_.tip, {}}; }
    // Not a menu of its own: a right click asks for ContextMenu and the program shows its menu.
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int, int) { clicked_(ItemClick::Primary); }
    void SecondaryActivate(int, int) { clicked_(ItemClick::Secondary); }
    void ContextMenu(int, int) { clicked_(ItemClick::Context); }
    void Scroll(int, const QString &) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItemLook look_;
    std::function<void(ItemClick)> clicked_;
    ItemPixmaps pixmaps_;
    QString service_;
    QDBusConnection bus_{QString()};
    bool registered_ = false;
};

namespace {

const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Asks the watcher whether a host is registered with it. The watcher answers from another program
// (the panel's), so the call waits a little at most.
bool askForHost(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    auto get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

// Follows the watcher and its hosts on the layer's bus: items announce themselves to each new
// watcher, and whoever waits for a notification area hears when items come to show and when they
// stop.
class HostFollower : public QObject {
    Q_OBJECT
public:
    std::function<void()> appeared;
    std::function<void()> gone;
    std::vector<std::weak_ptr<StatusNotifierItem>> items;

    void start()
    {
        if (watcher_ || !desktopBus().isConnected())
            return;
        QDBusConnection bus = desktopBus();
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
            for (auto &weak : items)
                if (auto item = weak.lock())
                    item->announce();
            update(askForHost(desktopBus()));
        });
        connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] { update(false); });
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
            this, SLOT(hostRegistered()));
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostUnregistered"),
            this, SLOT(hostUnregistered()));
        present_ = askForHost(bus);
    }

    void stop()
    {
        watcher_.reset();
        items.clear();
        present_ = false;
    }

private slots:
    void hostRegistered() { update(true); }
    // Another host may still be there.
    void hostUnregistered() { update(askForHost(desktopBus())); }

private:
    void update(bool present)
    {
        const bool was = std::exchange(present_, present);
        if (present && !was && appeared)
            appeared();
        else if (!present && was && gone)
            gone();
    }

    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool present_ = false;
};

HostFollower &follower()
{
    static HostFollower *f = [] {
        auto *made = new HostFollower;
        onDesktopBusForgotten([made] { made->stop(); });
        return made;
    }();
    return *f;
}

} // namespace

bool statusNotifierHostPresent() { return askForHost(desktopBus()); }

void watchForStatusNotifierHost(std::function<void()> appeared, std::function<void()> gone)
{
    follower().appeared = std::move(appeared);
    follower().gone = std::move(gone);
    follower().start();
}

std::shared_ptr<StatusNotifierItem> addStatusNotifierItem(
    const StatusNotifierItemLook &look, std::function<void(ItemClick)> clicked)
{
    registerTypes();
    auto item = std::make_shared<StatusNotifierItem>(look, std::move(clicked));
    if (!item->publish())
        return nullptr;
    follower().items.push_back(item);
    follower().start();
    return item;
}

} // namespace v92::platform

#include "status_notifier_item.moc"
