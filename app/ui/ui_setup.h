#pragma once

#include <QUrl>

class QGuiApplication;
class QQmlEngine;

namespace velmora {

// What every program that shows the app's QML needs once its QGuiApplication
// exists: the bundled fonts (Inter as the application font, the icon font), the
// Basic style that our controls customise, English (United States) as the
// only locale.
void prepareApplicationLook(QGuiApplication& application);

// Lets `engine` import the app's QML module from the resources.
void prepareQmlEngine(QQmlEngine& engine);

// The root view VelmoraApp.
QUrl velmoraAppUrl();

} // namespace velmora
