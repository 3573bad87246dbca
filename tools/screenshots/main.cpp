// Renders every screen and state of the app's shell offscreen against the
// stand-in service and writes one PNG per state:
//
//   velmora-screenshots [output directory, default build/screenshots]
//
// The scenes (scenes.h) drive the app; this tool grabs the window at each state,
// after the transitions have settled.
#include "scenes.h"
#include "ui/ui_setup.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

bool saveWindow(const QString& directory, QQuickWindow& window, const QString& name) {
    const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
    if (!window.grabWindow().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    velmora::screens::prepareSceneProcess();
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    const QString directory =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELMORA_SCREENSHOT_DIRECTORY);
    QDir().mkpath(directory);
    const int failures =
        velmora::screens::playScenes([&directory](QQuickWindow& window, const QString& name) {
            return saveWindow(directory, window, name);
        });
    return failures == 0 ? 0 : 1;
}
