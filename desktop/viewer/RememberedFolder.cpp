#include "viewer/RememberedFolder.h"

#include <QDir>
#include <QSettings>

namespace tarnwick_desktop {

namespace {

constexpr const char* kKey = "dialogs/lastFolder";

QSettings Settings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "tarnwick", "view"); }

}  // namespace

QString RememberedFolder() {
    const QString folder = Settings().value(kKey).toString();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void RememberFolder(const QString& folder) {
    QSettings settings = Settings();
    settings.setValue(kKey, folder);
}

}  // namespace tarnwick_desktop
