#include "window_driver.h"

#include <QQueue>
#include <QTest>

namespace velmora::testing {

namespace {

bool isShown(const QQuickItem& item) {
    return item.isVisible() && item.width() > 0 && item.height() > 0 && item.opacity() > 0;
}

// A route stack in a transition takes no input: a click on its screens then is lost.
bool isInTransition(const QQuickItem& item) {
    for (const QQuickItem* above = item.parentItem(); above; above = above->parentItem()) {
        if (above->inherits("QQuickStackView") && above->property("busy").toBool()) {
            return true;
        }
    }
    return false;
}

} // namespace

WindowDriver::WindowDriver(QQuickWindow& window)
    : window_(&window) {}

bool WindowDriver::show() {
    // Typing reaches only the focused item of the active window.
    window_->show();
    window_->requestActivate();
    return QTest::qWaitForWindowExposed(window_.data()) &&
           QTest::qWaitForWindowActive(window_.data());
}

QQuickItem* WindowDriver::find(const QString& name) const {
    if (!window_) {
        return nullptr;
    }
    QQueue<QQuickItem*> pending;
    pending.enqueue(window_->contentItem());
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.dequeue();
        if (!isShown(*item)) {
            continue; // nothing under a hidden item is shown either
        }
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            pending.enqueue(child);
        }
    }
    return nullptr;
}

QStringList WindowDriver::shownNames() const {
    QStringList names;
    QQueue<QQuickItem*> pending;
    pending.enqueue(window_ ? window_->contentItem() : nullptr);
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.dequeue();
        if (!item || !isShown(*item)) {
            continue;
        }
        if (!item->objectName().isEmpty()) {
            names.append(item->objectName());
        }
        for (QQuickItem* child : item->childItems()) {
            pending.enqueue(child);
        }
    }
    return names;
}

QQuickItem* WindowDriver::waitFor(const QString& name, std::chrono::milliseconds within) {
    waitUntil([&] { return find(name) != nullptr; }, within);
    return find(name);
}

bool WindowDriver::click(const QString& name, std::chrono::milliseconds within) {
    const auto clickable = [&] {
        const QQuickItem* item = find(name);
        return item && item->isEnabled() && !isInTransition(*item);
    };
    if (!waitUntil(clickable, within)) {
        return false;
    }
    const QQuickItem* item = find(name);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window_->size()).contains(centre)) {
        return false; // a user could not reach it either
    }
    QTest::mouseClick(window_.data(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool WindowDriver::typeInto(const QString& name, const QString& text) {
    if (!click(name)) {
        return false;
    }
    QQuickItem* field = find(name);
    if (!waitUntil([&] { return field && field->hasActiveFocus(); })) {
        return false;
    }
    for (const QChar character : text) {
        if (character.unicode() > 0x7f) {
            return false; // QTest types ASCII into a window
        }
        QTest::keyClick(window_.data(), char(character.unicode()));
    }
    return true;
}

QString WindowDriver::text(const QString& name) const {
    const QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
}

bool WindowDriver::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
    return QTest::qWaitFor(done, int(within.count()));
}

} // namespace velmora::testing
