// An empty Qt Quick window of the app's size, built with the same compiler, flags and
// Qt as velmora-vpn: the floor that app_window measures the app's start and memory
// against. Built a second time with Qt WebEngine set up as the app does it before its
// application exists, to tell what that part of the app's start costs.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#ifdef VELMORA_WITH_WEBENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

int main(int argc, char** argv) {
#ifdef VELMORA_WITH_WEBENGINE
    QtWebEngineQuick::initialize();
#endif
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 1180; height: 780; visible: true; color: \"black\" }");
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
