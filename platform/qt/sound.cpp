// Sound playback through the desktop's event sounds: libcanberra, the freedesktop event-sound
// library, which plays to the desktop's sound server as every other program's event sounds do.
// It is loaded on the first sound a program plays, not at start (most runs play none, or late),
// and it costs a tenth of the memory and threads of a media framework for the same sounds.
//
// Names resolve as Windows resolves them, mapped onto this desktop:
//  - a sound alias (the names of Windows' sound events, such as SystemAsterisk) plays the
//    matching sound of the freedesktop sound theme;
//  - a file name is looked up as given, then in the program's folder (where the programs
//    install their own sounds) and the current folder;
//  - when neither is found, the desktop's default sound (the theme's "bell") plays.
// A new sound cuts off the one still playing. Where no sound can be heard (no audio device, no
// sound server, the library missing), one line on stderr says so, once.
#include "mmsystem.h"
#include "program_folders.h"
#include "seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace v92::platform {
namespace {

testing::SoundRecorder &recorder()
{
    static testing::SoundRecorder r;
    return r;
}

const std::map<QString, QString> &aliases()
{
    static const std::map<QString, QString> table = {
        {"systemdefault", "bell"},
        {"systemasterisk", "dialog-information"},
        {"systemexclamation", "dialog-warning"},
        {"systemhand", "dialog-error"},
        {"systemquestion", "dialog-question"},
        {"systemstart", "service-login"},
        {"systemexit", "service-logout"},
        {"mailbeep", "message-new-instant"},
    };
    return table;
}

// What a name plays: a file, and for a sound of the theme its event name.
struct Sound {
    QString path; // empty: nothing plays
    QString event;
};

Sound themeSound(const QString &name)
{
    for (const QString &ext : {QStringLiteral(".oga"), QStringLiteral(".ogg"), QStringLiteral(".wav")}) {
        QString path = QStringLiteral("/usr/share/sounds/freedesktop/stereo/") + name + ext;
        if (QFileInfo::exists(path))
            return {path, name};
    }
    return {};
}

QString findFile(const QString &name)
{
    // Windows paths with backslashes are accepted too.
    QString path = name;
    path.replace('\\', '/');
    if (QFileInfo(path).isAbsolute())
        return QFileInfo::exists(path) ? path : QString{};
    QStringList folders = soundFolders();
    folders << QDir::currentPath();
    for (const QString &dir : folders) {
        QString candidate = QDir(dir).filePath(path);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

Sound resolve(const QString &name, DWORD flags)
{
    const Sound none;
    if (!(flags & SND_FILENAME)) {
        auto it = aliases().find(name.toLower());
        if (it != aliases().end())
            if (Sound sound = themeSound(it->second); !sound.path.isEmpty())
                return sound;
        if (flags & SND_ALIAS)
            return (flags & SND_NODEFAULT) ? none : themeSound(QStringLiteral("bell"));
    }
    if (QString path = findFile(name); !path.isEmpty())
        return {path, {}};
    return (flags & SND_NODEFAULT) ? none : themeSound(QStringLiteral("bell"));
}

// The library and the one context the program plays its sounds through. Every sound has the same
// id, so a new one cancels the one before.
class EventSounds {
public:
    ~EventSounds()
    {
        if (context_ != nullptr)
            destroy_(context_); // stops a sound still playing, as the program's end does
    }

    // Starts the sound; with `wait`, returns when it has finished. False when it cannot play.
    bool play(const Sound &sound, bool wait)
    {
        if (!load())
            return false;
        cancel_(context_, SOUND_ID);
        ca_proplist *props = nullptr;
        if (proplistCreate_(&props) != CA_SUCCESS)
            return false;
        proplistSets_(props, CA_PROP_MEDIA_FILENAME, sound.path.toLocal8Bit().constData());
        if (!sound.event.isEmpty())
            proplistSets_(props, CA_PROP_EVENT_ID, sound.event.toLocal8Bit().constData());
        Finish finish;
        const int result = playFull_(context_, SOUND_ID, props, wait ? onFinished : nullptr, wait ? &finish : nullptr);
        proplistDestroy_(props);
        if (result != CA_SUCCESS) {
            if (result == CA_ERROR_NODRIVER || result == CA_ERROR_NOTAVAILABLE || result == CA_ERROR_DISCONNECTED ||
                result == CA_ERROR_ACCESS)
                sayOnce(std::string("no audio output (") + strerror_(result) + ")");
            return false;
        }
        if (wait) {
            std::unique_lock lock(finish.mutex);
            finish.changed.wait(lock, [&] { return finish.done; });
        }
        return true;
    }

    void stop()
    {
        if (context_ != nullptr)
            cancel_(context_, SOUND_ID);
    }

private:
    static constexpr uint32_t SOUND_ID = 1;

    struct Finish {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // On the library's thread, when the sound has ended, was cut off or failed.
    static void onFinished(ca_context *, uint32_t, int, void *userdata)
    {
        auto *finish = static_cast<Finish *>(userdata);
        std::lock_guard lock(finish->mutex);
        finish->done = true;
        finish->changed.notify_all();
    }

    void sayOnce(const std::string &why)
    {
        if (said_)
            return;
        said_ = true;
        std::fprintf(
            stderr, "%s: %s; sounds are not heard\n", qPrintable(QCoreApplication::applicationName()), why.c_str());
    }

    template <class Fn> bool resolveSymbol(Fn &fn, const char *name)
    {
        fn = reinterpret_cast<Fn>(dlsym(library_, name));
        return fn != nullptr;
    }

    bool load()
    {
        if (context_ != nullptr)
            return true;
        if (tried_)
            return false;
        tried_ = true;
        library_ = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            sayOnce("the event-sound library libcanberra is not installed");
            return false;
        }
        const bool complete = resolveSymbol(create_, "ca_context_create") &&
            resolveSymbol(destroy_, "ca_context_destroy") && resolveSymbol(changeProps_, "ca_context_change_props") &&
            resolveSymbol(playFull_, "ca_context_play_full") && resolveSymbol(cancel_, "ca_context_cancel") &&
            resolveSymbol(proplistCreate_, "ca_proplist_create") && resolveSymbol(proplistSets_, "ca_proplist_sets") &&
            resolveSymbol(proplistDestroy_, "ca_proplist_destroy") && resolveSymbol(strerror_, "ca_strerror");
        if (!complete || create_(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            sayOnce("the event-sound library libcanberra cannot be used");
            return false;
        }
        // The sound server shows the sounds as this program's.
        changeProps_(context_, CA_PROP_APPLICATION_NAME, qPrintable(QCoreApplication::applicationName()), nullptr);
        return true;
    }

    void *library_ = nullptr;
    ca_context *context_ = nullptr;
    bool tried_ = false;
    bool said_ = false;
    decltype(&ca_context_create) create_ = nullptr;
    decltype(&ca_context_destroy) destroy_ = nullptr;
    decltype(&ca_context_change_props) changeProps_ = nullptr;
    decltype(&ca_context_play_full) playFull_ = nullptr;
    decltype(&ca_context_cancel) cancel_ = nullptr;
    decltype(&ca_proplist_create) proplistCreate_ = nullptr;
    decltype(&ca_proplist_sets) proplistSets_ = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy_ = nullptr;
    decltype(&ca_strerror) strerror_ = nullptr;
};

EventSounds &eventSounds()
{
    static EventSounds sounds;
    return sounds;
}

} // namespace
} // namespace v92::platform

BOOL PlaySoundA(LPCSTR pszSound, HINSTANCE /*hmod*/, DWORD fdwSound)
{
    using namespace v92::platform;
    if (recorder()) {
        recorder()({pszSound != nullptr ? pszSound : "", fdwSound});
        return TRUE;
    }
    if (QCoreApplication::instance() == nullptr)
        return FALSE;
    if (pszSound == nullptr) {
        eventSounds().stop(); // a null name stops the sound
        return TRUE;
    }
    const Sound sound = resolve(QString::fromLocal8Bit(pszSound), fdwSound);
    // Where no one can hear (no audio device, a run without a display), V92_SOUND_LOG
    // makes each request visible.
    if (qEnvironmentVariableIsSet("V92_SOUND_LOG"))
        std::fprintf(stderr, "sound: \"%s\" flags 0x%x -> %s\n", pszSound, static_cast<unsigned>(fdwSound),
            sound.path.isEmpty() ? "(nothing)" : qPrintable(sound.path));
    if (sound.path.isEmpty()) {
        eventSounds().stop();
        return FALSE;
    }
    return eventSounds().play(sound, !(fdwSound & SND_ASYNC)) ? TRUE : FALSE;
}

namespace v92::platform::testing {
SoundRecorder setSoundRecorder(SoundRecorder r) { return std::exchange(recorder(), std::move(r)); }
std::string resolveSound(const std::string &name, uint32_t flags)
{
    return resolve(QString::fromStdString(name), flags).path.toStdString();
}
} // namespace v92::platform::testing
