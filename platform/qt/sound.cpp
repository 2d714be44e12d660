// Sound playback. Names resolve as Windows resolves them, mapped onto this desktop:
//  - a sound alias (the names of Windows' sound events, such as SystemAsterisk) plays the
//    matching sound of the freedesktop sound theme;
//  - a file name is looked up as given, then in the program's folder (where the programs
//    install their own sounds) and the current folder;
//  - when neither is found, the desktop's default sound (the theme's "bell") plays.
// One player serves the process: a new sound cuts off the one still playing.
#include "mmsystem.h"
#include "seams.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <utility>

#include <cstdio>
#include <map>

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

QString themeSound(const QString &name)
{
    for (const QString &ext : {QStringLiteral(".oga"), QStringLiteral(".ogg"), QStringLiteral(".wav")}) {
        QString path = QStringLiteral("/usr/share/sounds/freedesktop/stereo/") + name + ext;
        if (QFileInfo::exists(path))
            return path;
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
    for (const QString &dir : {QCoreApplication::applicationDirPath(), QDir::currentPath()}) {
        QString candidate = QDir(dir).filePath(path);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QString resolve(const QString &name, DWORD flags)
{
    if (!(flags & SND_FILENAME)) {
        auto it = aliases().find(name.toLower());
        if (it != aliases().end())
            if (QString path = themeSound(it->second); !path.isEmpty())
                return path;
        if (flags & SND_ALIAS)
            return (flags & SND_NODEFAULT) ? QString{} : themeSound(QStringLiteral("bell"));
    }
    if (QString path = findFile(name); !path.isEmpty())
        return path;
    return (flags & SND_NODEFAULT) ? QString{} : themeSound(QStringLiteral("bell"));
}

// Wave files play through Qt's own decoder; other sounds (the theme's Ogg files) through the
// media framework.
struct Player {
    QSoundEffect wave;
    QMediaPlayer player;
    QAudioOutput output;
    Player() { player.setAudioOutput(&output); }
    void stop()
    {
        wave.stop();
        player.stop();
    }
};

Player &player()
{
    static auto *p = new Player; // lives as long as the process, like the system's mixer
    return *p;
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
    auto &p = player();
    p.stop();
    if (pszSound == nullptr)
        return TRUE; // a null name stops the sound
    const QString path = resolve(QString::fromLocal8Bit(pszSound), fdwSound);
    // Where no one can hear (no audio device, a run without a display), V92_SOUND_LOG
    // makes each request visible.
    if (qEnvironmentVariableIsSet("V92_SOUND_LOG"))
        std::fprintf(stderr, "sound: \"%s\" flags 0x%x -> %s\n", pszSound, static_cast<unsigned>(fdwSound),
            path.isEmpty() ? "(nothing)" : qPrintable(path));
    if (path.isEmpty())
        return FALSE;
    if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
        p.wave.setSource(QUrl::fromLocalFile(path));
        p.wave.play();
        if (!(fdwSound & SND_ASYNC)) {
            QEventLoop wait;
            QObject::connect(&p.wave, &QSoundEffect::playingChanged, &wait, [&] {
                if (!p.wave.isPlaying())
                    wait.quit();
            });
            QObject::connect(&p.wave, &QSoundEffect::statusChanged, &wait, [&] {
                if (p.wave.status() == QSoundEffect::Error)
                    wait.quit();
            });
            if (p.wave.isPlaying() || p.wave.status() == QSoundEffect::Loading)
                wait.exec();
        }
        return TRUE;
    }
    p.player.setSource(QUrl::fromLocalFile(path));
    p.player.play();
    if (!(fdwSound & SND_ASYNC)) {
        QEventLoop wait;
        QObject::connect(&p.player, &QMediaPlayer::playbackStateChanged, &wait, [&] {
            if (p.player.playbackState() == QMediaPlayer::StoppedState)
                wait.quit();
        });
        QObject::connect(&p.player, &QMediaPlayer::errorOccurred, &wait, [&] { wait.quit(); });
        if (p.player.playbackState() != QMediaPlayer::StoppedState)
            wait.exec();
    }
    return TRUE;
}

namespace v92::platform::testing {
SoundRecorder setSoundRecorder(SoundRecorder r) { return std::exchange(recorder(), std::move(r)); }
std::string resolveSound(const std::string &name, uint32_t flags)
{
    return resolve(QString::fromStdString(name), flags).toStdString();
}
} // namespace v92::platform::testing
