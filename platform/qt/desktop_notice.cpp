// Desktop notices through the freedesktop notification service (org.freedesktop.Notifications on
// the session bus). Every call is asynchronous: the window thread never waits for the desktop.
#include "desknotice.h"
#include "images.h"
#include "program_folders.h"
#include "session_bus.h"
#include "window.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPointer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace v92::platform {

// A picture sent with the notice itself (the "image-data" hint, iiibiiay): for a program whose
// icon the desktop's theme does not know (run from its build, not installed).
struct NoticeImage {
    QImage rgba; // Format_RGBA8888
};

} // namespace v92::platform

Q_DECLARE_METATYPE(v92::platform::NoticeImage)

namespace v92::platform {

QDBusArgument &operator<<(QDBusArgument &out, const NoticeImage &image)
{
    const QImage &i = image.rgba;
    out.beginStructure();
    out << i.width() << i.height() << static_cast<int>(i.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char *>(i.constBits()), static_cast<int>(i.sizeInBytes()));
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, NoticeImage &)
{
    return in; // only ever sent
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr uchar kUrgencyCritical = 2;

// A caption as the user reads it: the mnemonic marks go, a doubled one stays as one '&'.
QString withoutMnemonic(const std::string &text)
{
    QString out;
    const QString in = QString::fromLocal8Bit(text.c_str());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&') && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

// A notice of one window, from its showing until it is withdrawn or the desktop closed it.
struct Notice {
    HWND hwnd = 0;
    QString summary;
    QString body;
    bool sound = false;
    std::vector<int> buttons;
    uint id = 0;             // what the service gave back: the only notice its signals may act on
    bool sending = false;    // a Notify is on its way
    bool resend = false;     // it changed meanwhile: show it again once the id is known
    bool withdrawn = false;  // withdrawn while a Notify was on its way: close it once the id is known
    QStringList sentActions; // what the notice shown offers
};

} // namespace

class Notices : public QObject {
    Q_OBJECT
public:
    Notices()
    {
        onDesktopBusForgotten([this] { forget(); });
        // A window that goes takes its notice with it: its actions would have nothing to act on.
        addDestroyObserver([this](HWND hwnd) { withdraw(hwnd); });
    }

    void show(const DESKTOPNOTICEA &request)
    {
        Notice &n = notices[request.hWnd];
        if (n.withdrawn) // a new notice while the old one's id is still on its way: replace that one
            n.withdrawn = false;
        n.hwnd = request.hWnd;
        n.summary = QString::fromLocal8Bit(request.pszSummary != nullptr ? request.pszSummary : "");
        n.body = QString::fromLocal8Bit(request.pszBody != nullptr ? request.pszBody : "");
        n.sound = request.bSound != FALSE;
        n.buttons.assign(request.pButtonIds, request.pButtonIds + request.cButtons);
        followButtons(n);
        send(n);
    }

    void withdraw(HWND hwnd)
    {
        auto it = notices.find(hwnd);
        if (it == notices.end())
            return;
        Notice &n = it->second;
        if (n.sending) {
            n.withdrawn = true;
            return;
        }
        close(n.id);
        notices.erase(it);
    }

private:
    std::map<HWND, Notice> notices;
    bool watching = false;
    bool capabilitiesKnown = false;
    bool capabilitiesAsked = false;
    QStringList capabilities;
    std::unique_ptr<QDBusServiceWatcher> serviceWatcher;

    void forget()
    {
        notices.clear();
        watching = false;
        capabilitiesKnown = capabilitiesAsked = false;
        capabilities.clear();
        serviceWatcher.reset();
    }

    // The service's signals are taken only from the bus name's present owner, and each acts only
    // on a notice id that owner gave us.
    void watch()
    {
        if (watching)
            return;
        watching = true;
        QDBusConnection bus = desktopBus();
        bus.connect(
            kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
            SLOT(onNotificationClosed(uint, uint)));
        // A service that starts or restarts may offer other things.
        serviceWatcher = std::make_unique<QDBusServiceWatcher>(kService, bus, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(serviceWatcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
            capabilitiesKnown = capabilitiesAsked = false;
            for (auto &[hwnd, n] : notices)
                n.id = 0; // ids of the old service mean nothing to the new one
        });
    }

    void askCapabilities()
    {
        if (capabilitiesAsked)
            return;
        capabilitiesAsked = true;
        const auto call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(desktopBus().asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<QStringList> reply = *w;
            capabilities = reply.isValid() ? reply.value() : QStringList();
            capabilitiesKnown = true;
            for (auto &[hwnd, n] : notices)
                send(n);
        });
    }

    QStringList actionsOf(const Notice &n) const
    {
        QStringList actions;
        if (!capabilities.contains(QStringLiteral("actions")))
            return actions;
        for (int id : n.buttons) {
            const HWND button = GetDlgItem(n.hwnd, id);
            if (button == 0 || !IsWindowEnabled(button))
                continue;
            Window *w = findWindow(button);
            actions << QString::number(id) << withoutMnemonic(w != nullptr ? w->text : std::string());
        }
        return actions;
    }

    QString bodyOf(const Notice &n) const
    {
        if (!capabilities.contains(QStringLiteral("body-markup")))
            return n.body;
        // What the window shows as text must not turn into markup (a caller's name is the
        // caller's to choose).
        return n.body.toHtmlEscaped();
    }

    void send(Notice &n)
    {
        if (n.withdrawn)
            return;
        if (!desktopBus().isConnected())
            return;
        watch();
        if (!capabilitiesKnown) {
            askCapabilities();
            return;
        }
        if (n.sending) {
            n.resend = true;
            return;
        }
        const QString icon = desktopEntryName();
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
        hints.insert(QStringLiteral("desktop-entry"), icon);
        if (QIcon::hasThemeIcon(icon)) {
            hints.insert(QStringLiteral("image-path"), icon);
        } else if (Window *w = findWindow(n.hwnd); w != nullptr && w->icon != 0) {
            static const QMetaType registered = qDBusRegisterMetaType<NoticeImage>();
            (void)registered;
            const QImage picture = iconOf(w->icon).pixmap(48, 48).toImage().convertToFormat(QImage::Format_RGBA8888);
            if (!picture.isNull())
                hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NoticeImage{picture}));
        }
        if (n.sound)
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("phone-incoming-call"));
        else
            hints.insert(QStringLiteral("suppress-sound"), true);
        n.sentActions = actionsOf(n);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        call << desktopDisplayName() << n.id << icon << n.summary << bodyOf(n) << n.sentActions << hints
             << int32_t(0); // stays until it is withdrawn: the window's own state says when
        n.sending = true;
        n.resend = false;
        const HWND hwnd = n.hwnd;
        auto *watcher = new QDBusPendingCallWatcher(desktopBus().asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, hwnd](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            auto it = notices.find(hwnd);
            if (it == notices.end())
                return;
            Notice &n = it->second;
            n.sending = false;
            n.id = reply.isValid() ? reply.value() : 0;
            if (n.withdrawn) {
                close(n.id);
                notices.erase(it);
            } else if (n.resend) {
                send(n);
            }
        });
    }

    void close(uint id)
    {
        if (id == 0 || !desktopBus().isConnected())
            return;
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        desktopBus().asyncCall(call);
    }

    // The notice offers what the buttons offer: an enabled or disabled button shows it again.
    void followButtons(const Notice &n)
    {
        for (int id : n.buttons)
            if (Window *w = findWindow(GetDlgItem(n.hwnd, id)); w != nullptr && w->widget)
                w->widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            const HWND button = findHandle(qobject_cast<QWidget *>(watched));
            for (auto &[hwnd, n] : notices)
                if (GetParent(button) == hwnd && actionsOf(n) != n.sentActions)
                    send(n);
        }
        return false;
    }

    Notice *noticeWithId(uint id)
    {
        for (auto &[hwnd, n] : notices)
            if (id != 0 && n.id == id && !n.withdrawn)
                return &n;
        return nullptr;
    }

private slots:
    void onActionInvoked(uint id, const QString &key)
    {
        Notice *n = noticeWithId(id);
        if (n == nullptr)
            return;
        // Only a key the notice offered, exactly as offered: " 3", "+3" or "03" read as numbers would
        // be button 3, but the notice never offered them.
        bool offered = false;
        for (qsizetype i = 0; i + 1 < n->sentActions.size() && !offered; i += 2)
            offered = n->sentActions[i] == key;
        if (!offered)
            return;
        const int buttonId = key.toInt();
        // As a click does: only an enabled button of the window, and with the message it sends.
        const HWND button = GetDlgItem(n->hwnd, buttonId);
        if (button == 0 || !IsWindowEnabled(button))
            return;
        SendMessage(
            n->hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED), static_cast<LPARAM>(button));
    }

    void onNotificationClosed(uint id, uint /*reason*/)
    {
        // Closed by the user or the desktop: it is not brought back.
        for (auto it = notices.begin(); it != notices.end(); ++it)
            if (id != 0 && it->second.id == id && !it->second.sending) {
                notices.erase(it);
                return;
            }
    }
};

namespace {

Notices &notices()
{
    static Notices *n = new Notices; // lives as long as the program: its calls may outlast any scope
    return *n;
}

} // namespace
} // namespace v92::platform

#include "desktop_notice.moc"

BOOL ShowDesktopNoticeA(const DESKTOPNOTICEA *pNotice)
{
    using namespace v92::platform;
    if (pNotice == nullptr || (pNotice->cButtons != 0 && pNotice->pButtonIds == nullptr) ||
        findWindow(pNotice->hWnd) == nullptr)
        return FALSE;
    notices().show(*pNotice);
    return TRUE;
}

BOOL WithdrawDesktopNotice(HWND hWnd)
{
    v92::platform::notices().withdraw(hWnd);
    return TRUE;
}
