#include "window_driver.h"

#include <QElapsedTimer>
#include <QQueue>
#include <QTest>

namespace velmora::testing {

namespace {

// How long an item must keep its place before it counts as at rest.
constexpr std::chrono::milliseconds kRest{100};

// Nothing under a hidden or fully transparent item is shown either.
bool showsItsTree(const QQuickItem& item) {
    return item.isVisible() && item.opacity() > 0;
}

bool hasArea(const QQuickItem& item) {
    return item.width() > 0 && item.height() > 0;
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

bool isOpaqueUpToTheRoot(const QQuickItem& item) {
    for (const QQuickItem* at = &item; at; at = at->parentItem()) {
        if (at->opacity() <= 0) {
            return false;
        }
    }
    return true;
}

QRectF sceneRect(const QQuickItem& item) {
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// Hands every shown item under `top` to `take`, breadth-first, until `take` answers false.
template <typename Take> void walkShown(QQuickItem* top, Take take) {
    QQueue<QQuickItem*> pending;
    pending.enqueue(top);
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.dequeue();
        if (!item || !showsItsTree(*item)) {
            continue;
        }
        if (!take(item)) {
            return;
        }
        for (QQuickItem* child : item->childItems()) {
            pending.enqueue(child);
        }
    }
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

QQuickItem* WindowDriver::root() const {
    // The popups' overlay sits beside the content item, under the window's root.
    QQuickItem* top = window_ ? window_->contentItem() : nullptr;
    while (top && top->parentItem()) {
        top = top->parentItem();
    }
    return top;
}

QQuickItem* WindowDriver::find(const QString& name, const Accept& accept, QQuickItem* under) const {
    QQuickItem* found = nullptr;
    walkShown(under ? under : root(), [&](QQuickItem* item) {
        if (item->objectName() == name && hasArea(*item) && (!accept || accept(item))) {
            found = item;
        }
        return found == nullptr;
    });
    return found;
}

QList<QQuickItem*> WindowDriver::named(const QString& prefix, QQuickItem* under) const {
    QList<QQuickItem*> found;
    walkShown(under ? under : root(), [&](QQuickItem* item) {
        if (!item->objectName().isEmpty() && item->objectName().startsWith(prefix) &&
            hasArea(*item)) {
            found.append(item);
        }
        return true;
    });
    return found;
}

QStringList WindowDriver::shownNames() const {
    QStringList names;
    for (const QQuickItem* item : named(QString())) {
        names.append(item->objectName());
    }
    return names;
}

QQuickItem* WindowDriver::waitFor(const QString& name, std::chrono::milliseconds within,
                                  const Accept& accept) const {
    QQuickItem* found = nullptr;
    waitUntil([&] { return (found = find(name, accept)) != nullptr; }, within);
    return found;
}

bool WindowDriver::clickable(const QQuickItem* item) const {
    return item && item->window() == window_ && item->isVisible() && hasArea(*item) &&
           isOpaqueUpToTheRoot(*item) && item->isEnabled() && !isInTransition(*item);
}

bool WindowDriver::clickWhenReady(const std::function<QQuickItem*()>& locate,
                                  std::chrono::milliseconds within) const {
    QPointer<QQuickItem> target;
    QRectF place;
    QElapsedTimer still;
    const bool ready = waitUntil(
        [&] {
            QQuickItem* now = locate();
            if (!clickable(now)) {
                still.invalidate();
                return false;
            }
            if (!still.isValid() || now != target || sceneRect(*now) != place) {
                target = now;
                place = sceneRect(*now);
                still.start();
                return false;
            }
            return still.elapsed() >= kRest.count();
        },
        within);
    if (!ready || !target) {
        return false;
    }
    const QPointF centre = place.center();
    if (!QRectF(QPointF(0, 0), window_->size()).contains(centre)) {
        return false; // a user could not reach it either
    }
    QTest::mouseClick(window_.data(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool WindowDriver::click(QQuickItem* item, std::chrono::milliseconds within) const {
    const QPointer<QQuickItem> held = item;
    return item && clickWhenReady([&] { return held.data(); }, within);
}

bool WindowDriver::click(const QString& name, std::chrono::milliseconds within) const {
    // Of two screens with the item (one leaving, one entering), the one that takes input.
    const Accept takesInput = [&](QQuickItem* item) {
        return clickable(item);
    };
    return clickWhenReady([&] { return find(name, takesInput); }, within);
}

bool WindowDriver::typeInto(const QString& name, const QString& text) const {
    if (!click(name)) {
        return false;
    }
    if (!waitUntil([&] {
            const QQuickItem* field = find(name);
            return field && field->hasActiveFocus();
        })) {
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

void WindowDriver::press(Qt::Key key) const {
    QTest::keyClick(window_.data(), key);
}

bool WindowDriver::tabTo(const QString& name, int pressesAtMost) const {
    const auto focused = [&] {
        const QQuickItem* item = find(name);
        return item && item->hasActiveFocus();
    };
    for (int presses = 0; presses < pressesAtMost && !focused(); ++presses) {
        press(Qt::Key_Tab);
    }
    return focused();
}

QString WindowDriver::text(const QString& name) const {
    const QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
}

bool WindowDriver::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
    return QTest::qWaitFor(done, int(within.count()));
}

} // namespace velmora::testing
