#pragma once

// Drives the app's real window the way a user does: finds items by their objectName,
// waits for them to show, clicks their middle and types into whatever has the focus.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <functional>
#include <string>

namespace velmora::testing {

class WindowResidentialDriver {
public:
    explicit WindowResidentialDriver(QQuickWindow* window)
        : window_(window) {}

    QQuickWindow* window() const { return window_; }

    // The first visible item named `name` in the visual tree under `under` (or the whole
    // window, popups included) whose `accept` holds; nullptr when there is none.
    QQuickItem* find(const QString& name, QQuickItem* under = nullptr,
                     const std::function<bool(QQuickItem*)>& accept = {}) const {
        QQuickItem* root = under != nullptr ? under : windowRoot();
        if (!root->isVisible()) {
            return nullptr;
        }
        if (root->objectName() == name && (!accept || accept(root))) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find(name, child, accept)) {
                return found;
            }
        }
        return nullptr;
    }

    // Every visible item under `under` whose name starts with `prefix`, in tree order.
    static QList<QQuickItem*> named(const QString& prefix, QQuickItem* under) {
        QList<QQuickItem*> found;
        if (under == nullptr || !under->isVisible()) {
            return found;
        }
        if (under->objectName().startsWith(prefix)) {
            found.append(under);
        }
        for (QQuickItem* child : under->childItems()) {
            found += named(prefix, child);
        }
        return found;
    }

    // Waits until an item named `name` shows, and returns it.
    QQuickItem* waitFor(const QString& name, std::chrono::milliseconds within = kPatience,
                        const std::function<bool(QQuickItem*)>& accept = {}) const {
        QQuickItem* found = nullptr;
        waitUntil([&] { return (found = find(name, nullptr, accept)) != nullptr; }, within);
        return found;
    }

    // Runs the event loop until `done` holds or `within` passes.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds within = kPatience) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < within.count()) {
            QTest::qWait(10);
        }
        return done();
    }

    // A left click in the middle of `item`, once it is enabled and has settled.
    bool click(QQuickItem* item) const {
        if (item == nullptr || !waitUntil([&] { return item->isEnabled(); })) {
            return false;
        }
        QTest::qWait(300); // lets enter transitions finish, so the item is where it is drawn
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        return true;
    }
    bool click(const QString& name) const { return click(waitFor(name)); }

    // Clicks a text field named `name` and types `text` into it.
    bool type(const QString& name, const QString& text) const {
        QQuickItem* field = waitFor(name);
        if (!click(field) || !waitUntil([&] { return field->hasActiveFocus(); })) {
            return false;
        }
        for (const QChar character : text) {
            QTest::keyClick(window_, character.toLatin1());
        }
        return true;
    }

    static inline constexpr std::chrono::milliseconds kPatience{10000};

private:
    // The popups' overlay sits beside the content item, under the window's root.
    QQuickItem* windowRoot() const {
        QQuickItem* root = window_->contentItem();
        while (root->parentItem() != nullptr) {
            root = root->parentItem();
        }
        return root;
    }

    QQuickWindow* window_;
};

} // namespace velmora::testing
