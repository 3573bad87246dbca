// An empty Qt Quick window of the app's size, built with the same compiler, flags and
// Qt as velmora-vpn and with the same graphics set-up (the app's prepareWebView()): the
// floor that app_window measures the app's start and memory against. Built a second time
// with Qt WebEngine loaded at start (QtWebEngineQuick::initialize()), to tell what the
// app saves by loading it only with its marketplace screen.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#ifdef VELMORA_WITH_WEBENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

int main(int argc, char** argv) {
#ifdef VELMORA_WITH_WEBENGINE
    QtWebEngineQuick::initialize();
#else
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 1180; height: 780; visible: true; color: \"black\" }");
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
