#include "platform/app_paths.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcPaths, "velmora.paths")

} // namespace

// AppDataLocation would depend on the names main() gives QCoreApplication, and
// tests and tools that never set them would land in another directory. The
// generic data location with our two names appended is the same directory on
// macOS (~/Library/Application Support) and Linux ($XDG_DATA_HOME), whoever asks.
QString AppPaths::applicationSupportDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = QDir(base).filePath(QStringLiteral("Velmora/Velmora VPN"));
    if (!QDir().mkpath(path)) {
        qCWarning(lcPaths) << "Could not create the application support directory" << path;
    }
    return path;
}

} // namespace velmora
