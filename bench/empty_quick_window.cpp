// An empty Qt Quick window of the app's size, built with the same compiler, flags and
// Qt as velmora-vpn: the floor that app_window measures the app's start and memory
// against.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 1180; height: 780; visible: true; color: \"black\" }");
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
