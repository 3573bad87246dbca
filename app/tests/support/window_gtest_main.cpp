// GoogleTest entry point for the tests that show the app's window: a GUI application
// with the app's look (its fonts, style and locale) and its QML module, offscreen unless
// another platform (a display under Xvfb, say) is asked for.
#include "ui/ui_setup.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
