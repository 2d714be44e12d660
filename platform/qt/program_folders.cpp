/*
 * Finds the program's folder, the folders it searches for sounds, and its desktop-entry and
 * display names. Each path starts from programFolder, which a test may redirect; sound lookup
 * prefers the installed share folder when it holds wave files, and the display name comes from the
 * first installed .desktop file that gives one.
 */
#include "program_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace v92::platform {
namespace {
QString &programFolderForTests()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    const QString &forTests = programFolderForTests();
    // An empty test folder means no redirection: the executable's own directory is used.
    return forTests.isEmpty() ? QCoreApplication::applicationDirPath() : forTests;
}

QStringList soundFolders()
{
    const QString programs = programFolder();
    QStringList folders{programs};
    const QString installed = QDir(programs).filePath(QStringLiteral("../share/v92desk/sounds"));
    if (QFileInfo(installed).isDir())
        folders << QDir::cleanPath(installed);
    return folders;
}

QString ownSoundsFolder()
{
    // An empty folder of that name (a test's, a half-removed install) holds no sounds to offer.
    const QStringList folders = soundFolders();
    // Searched from the last folder back, so the installed share folder wins over the program's
    // folder when both hold sounds.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!QDir(*it).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty())
            return *it;
    // The list always holds the program's folder first, so this is never empty.
    return folders.first();
}

QString desktopEntryName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

QString desktopDisplayName()
{
    const QString file = desktopEntryName() + QStringLiteral(".desktop");
    // The prefix's own share/applications is tried before the desktop's standard locations.
    QStringList candidates{QDir(programFolder()).filePath(QStringLiteral("../share/applications/") + file)};
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        candidates << QDir(dir).filePath(file);
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        // The entry is read as INI, so its Name key sits in the Desktop Entry group.
        QSettings entry(candidate, QSettings::IniFormat);
        const QString name = entry.value(QStringLiteral("Desktop Entry/Name")).toString();
        if (!name.isEmpty())
            return name;
    }
    return desktopEntryName();
}

} // namespace v92::platform

namespace v92::platform::testing {
std::string setProgramFolderForTests(std::string folder)
{
    // Returns the folder set before, so a test can put it back; passing an empty string restores
    // the default.
    return std::exchange(programFolderForTests(), QString::fromStdString(folder)).toStdString();
}
} // namespace v92::platform::testing
