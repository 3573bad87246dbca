#pragma once

#include <QUrl>

class QGuiApplication;
class QQmlEngine;
class QQuickWindow;

namespace velmora {

// Which bundled fonts prepareApplicationLook registers: all of them, or only the face
// the first screen draws in, the others following registerOtherFontsAfterFirstFrame().
enum class FontLoading { all, firstScreenFirst };

// What every program that shows the app's QML needs once its QGuiApplication
// exists: the bundled fonts (Inter as the application font, the icon font), the
// Basic style that our controls customise, English (United States) as the
// only locale.
void prepareApplicationLook(QGuiApplication& application, FontLoading fonts = FontLoading::all);

// Registers the fonts prepareApplicationLook(firstScreenFirst) left out once `window`
// has shown its first frame, so that the frame does not wait for faces it does not use.
void registerOtherFontsAfterFirstFrame(QQuickWindow& window);

// What the in-app web view (the marketplace screen, Qt WebEngine) needs before the
// QGuiApplication exists: OpenGL contexts shared between threads, and Qt Quick on
// OpenGL unless another graphics interface was chosen. Qt WebEngine itself is loaded
// only when a screen that uses it is first shown.
void prepareWebView();

// Lets `engine` import the app's QML module from the resources.
void prepareQmlEngine(QQmlEngine& engine);

// The root view VelmoraApp.
QUrl velmoraAppUrl();

} // namespace velmora
