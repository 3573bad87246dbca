#pragma once

// Drives a loaded QML window the way a user does: items are found by their objectName
// among what is shown (screens, dialogs and popups alike), clicked at their centre with
// the mouse once they have settled, and typed into with the keyboard, while the event
// loop runs.
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace velmora::testing {

class WindowDriver {
public:
    // How long a step waits for what it needs before it gives up: only a failing test
    // waits this long.
    static constexpr std::chrono::milliseconds kPatience{10000};
    // Which of the items of one name is meant.
    using Accept = std::function<bool(QQuickItem*)>;

    explicit WindowDriver(QQuickWindow& window);

    QQuickWindow* window() const { return window_; }

    // Shows the window and waits until the platform has exposed and activated it.
    bool show();

    // The first shown item named `name` that `accept` takes (any, without it), searched
    // breadth-first from `under` or else from the window's root, popups included; null
    // when there is none.
    QQuickItem* find(const QString& name, const Accept& accept = {},
                     QQuickItem* under = nullptr) const;

    // Every shown item whose name starts with `prefix`, breadth-first, from `under` or
    // else from the window's root.
    QList<QQuickItem*> named(const QString& prefix, QQuickItem* under = nullptr) const;

    // The names of every shown named item: what a failure message shows.
    QStringList shownNames() const;

    // `find` once it succeeds, or null after `within`.
    QQuickItem* waitFor(const QString& name, std::chrono::milliseconds within = kPatience,
                        const Accept& accept = {}) const;

    // Waits for the item to be shown, enabled, out of any screen transition and at rest
    // (an entering dialog moves and grows), then clicks its centre.
    bool click(QQuickItem* item, std::chrono::milliseconds within = kPatience) const;
    // The same for the item named `name`, looked up again while it is waited for.
    bool click(const QString& name, std::chrono::milliseconds within = kPatience) const;

    // Clicks the field named `name` and types `text` (ASCII) into it.
    bool typeInto(const QString& name, const QString& text) const;

    // A key press and release on the window, as the keyboard sends it.
    void press(Qt::Key key) const;

    // Presses Tab, as a user moves through the window, until the item named `name` has
    // the keyboard focus; false when `pressesAtMost` presses do not get there.
    bool tabTo(const QString& name, int pressesAtMost = 60) const;

    // The item's "text" property, empty when there is no such item.
    QString text(const QString& name) const;

    // Runs the event loop until `done` holds or `within` passes.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds within = kPatience);

private:
    QQuickItem* root() const;
    bool clickable(const QQuickItem* item) const;
    // Clicks what `locate` gives once it has been clickable in one place for a while.
    bool clickWhenReady(const std::function<QQuickItem*()>& locate,
                        std::chrono::milliseconds within) const;

    QPointer<QQuickWindow> window_;
};

} // namespace velmora::testing
