// An empty Qt Quick window of the app's size, built with the same compiler, flags and
// Qt as velmora-vpn and with the same graphics set-up (the app's prepareWebView()): the
// floor that app_window measures the app's start and memory against. Built a second time
// with Qt WebEngine loaded at start (QtWebEngineQuick::initialize()), to tell what the
// app saves by loading it only with its marketplace screen, and a third time as the least
// a first screen like the app's needs (Qt Quick Controls' application window, a route
// stack and one line of text), to tell what of the app's start is the toolkit's.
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
#ifdef VELMORA_WITH_CONTROLS_AND_TEXT
    engine.loadData("import QtQuick\n"
                    "import QtQuick.Controls.Basic\n"
                    "ApplicationWindow {\n"
                    "    width: 1180; height: 780; visible: true; color: \"black\"\n"
                    "    StackView {\n"
                    "        anchors.fill: parent\n"
                    "        initialItem: Text { text: \"Loading proxy locations...\";\n"
                    "                            color: \"white\"; font.bold: true }\n"
                    "    }\n"
                    "}");
#else
    engine.loadData("import QtQuick\n"
                    "Window { width: 1180; height: 780; visible: true; color: \"black\" }");
#endif
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
