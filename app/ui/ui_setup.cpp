#include "ui/ui_setup.h"

#include "config/theme.h"
#include "ui/frame_watch.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QResource>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcUi, "velmora.ui", QtWarningMsg)

// The face the splash screen's line is drawn in, and the others.
const char* const kFirstScreenFont = ":/velmora/fonts/Inter-Bold.otf";
const char* const kOtherBundledFonts[] = {
    ":/velmora/fonts/Inter-Regular.otf",  ":/velmora/fonts/Inter-Medium.otf",
    ":/velmora/fonts/Inter-SemiBold.otf", ":/velmora/fonts/Inter-ExtraBold.otf",
    ":/velmora/fonts/Inter-Black.otf",    ":/velmora/fonts/MaterialIcons-Regular.ttf",
};

// Registers a font from the program's own resources. An uncompressed resource is
// handed over as it lies in the mapped program: no copy on the heap, and the font
// engine reads those bytes rather than reading the whole file a second time, as it
// does for a font registered by its path.
int addBundledFont(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
        return QFontDatabase::addApplicationFont(path);
    }
    const auto* bytes = reinterpret_cast<const char*>(resource.data());
    return QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(bytes, static_cast<qsizetype>(resource.size())));
}

void registerBundledFont(const char* font) {
    if (addBundledFont(QString::fromLatin1(font)) < 0) {
        // The platform's default face stands in.
        qCWarning(lcUi) << "Could not load the bundled font" << font;
    }
}

void registerOtherBundledFonts() {
    for (const char* font : kOtherBundledFonts) {
        registerBundledFont(font);
    }
}

} // namespace

void prepareApplicationLook(QGuiApplication& application, FontLoading fonts) {
    registerBundledFont(kFirstScreenFont);
    if (fonts == FontLoading::all) {
        registerOtherBundledFonts();
    }
    QFont font(AppTheme::darkTheme().fontFamily);
    application.setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void registerOtherFontsAfterFirstFrame(QQuickWindow& window) {
    afterNextFrame(window, &window, registerOtherBundledFonts);
}

// What QtWebEngineQuick::initialize() does, without linking Qt WebEngine into the
// program: that would load its libraries (tens of megabytes resident) at every start.
void prepareWebView() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi chosen = QQuickWindow::graphicsApi();
    if (chosen != QSGRendererInterface::OpenGL && chosen != QSGRendererInterface::Vulkan &&
        chosen != QSGRendererInterface::Metal && chosen != QSGRendererInterface::Direct3D11) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
}

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QUrl velmoraAppUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmora/Ui/VelmoraApp.qml"));
}

} // namespace velmora
