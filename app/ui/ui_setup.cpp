#include "ui/ui_setup.h"

#include "config/theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickStyle>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcUi, "velmora.ui", QtWarningMsg)

const char* const kBundledFonts[] = {
    ":/velmora/fonts/Inter-Regular.otf",         ":/velmora/fonts/Inter-Medium.otf",
    ":/velmora/fonts/Inter-SemiBold.otf",        ":/velmora/fonts/Inter-Bold.otf",
    ":/velmora/fonts/Inter-ExtraBold.otf",       ":/velmora/fonts/Inter-Black.otf",
    ":/velmora/fonts/MaterialIcons-Regular.ttf",
};

} // namespace

void prepareApplicationLook(QGuiApplication& application) {
    for (const char* font : kBundledFonts) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0) {
            // The platform's default face stands in.
            qCWarning(lcUi) << "Could not load the bundled font" << font;
        }
    }
    QFont font(AppTheme::darkTheme().fontFamily);
    application.setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QUrl velmoraAppUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmora/Ui/VelmoraApp.qml"));
}

} // namespace velmora
