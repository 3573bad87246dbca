#include "ui/frame_watch.h"

#include <memory>

namespace velmora {

void afterNextFrame(QQuickWindow& window, QObject* receiver, std::function<void()> then) {
    auto once = std::make_shared<QMetaObject::Connection>();
    // Queued: a threaded render loop tells of its frames from its own thread.
    *once = QObject::connect(
        &window, &QQuickWindow::frameSwapped, receiver,
        [once, then = std::move(then)] {
            if (!QObject::disconnect(*once)) {
                return; // a second frame swapped before the first one's call came through
            }
            then();
        },
        Qt::QueuedConnection);
}

FrameWatch::FrameWatch(QObject* parent)
    : QObject(parent) {}

QQuickWindow* FrameWatch::window() const {
    return window_;
}

void FrameWatch::setWindow(QQuickWindow* window) {
    if (window_ == window) {
        return;
    }
    window_ = window;
    Q_EMIT windowChanged();
    if (!window || frameShown_) {
        return;
    }
    afterNextFrame(*window, this, [this, window = QPointer<QQuickWindow>(window)] {
        if (frameShown_ || window != window_) {
            return;
        }
        frameShown_ = true;
        Q_EMIT shown();
    });
}

bool FrameWatch::frameShown() const {
    return frameShown_;
}

} // namespace velmora
