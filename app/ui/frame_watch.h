#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velmora {

// Calls `then` on `receiver`'s thread once `window` has put its next frame on screen.
// QQuickWindow::frameSwapped comes from the render thread when the scene graph renders
// on a thread of its own; this hands it over to the thread the window's users live in.
void afterNextFrame(QQuickWindow& window, QObject* receiver, std::function<void()> then);

// Tells QML, on the GUI thread, that `window` has shown its next frame after the watch
// was given the window — once. A handler of the window's own frameSwapped would run
// script on the render thread.
class FrameWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool frameShown READ frameShown NOTIFY shown)

public:
    explicit FrameWatch(QObject* parent = nullptr);

    QQuickWindow* window() const;
    void setWindow(QQuickWindow* window);
    bool frameShown() const;

Q_SIGNALS:
    void windowChanged();
    void shown();

private:
    QPointer<QQuickWindow> window_;
    bool frameShown_ = false;
};

} // namespace velmora
