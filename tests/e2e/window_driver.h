#pragma once

// Drives a loaded QML window the way a user does: items are found by their objectName
// among what is shown (screens, dialogs and popups alike), clicked at their centre with
// the mouse and typed into with the keyboard, while the event loop runs.
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <chrono>
#include <functional>

namespace velmora::testing {

class WindowDriver {
public:
    static constexpr std::chrono::milliseconds kPatience{5000};

    explicit WindowDriver(QQuickWindow& window);

    // Shows the window and waits until the platform has exposed and activated it.
    bool show();

    // The first shown item named `name`, searched breadth-first from the window's root
    // item, or null.
    QQuickItem* find(const QString& name) const;

    // The names of every shown named item, breadth-first: what a failure message shows.
    QStringList shownNames() const;

    // `find` once it succeeds, or null after `within`.
    QQuickItem* waitFor(const QString& name, std::chrono::milliseconds within = kPatience);

    // Waits for the item named `name` to be shown, enabled and out of any screen
    // transition, then clicks its centre.
    bool click(const QString& name, std::chrono::milliseconds within = kPatience);

    // Clicks the field named `name` and types `text` (ASCII) into it.
    bool typeInto(const QString& name, const QString& text);

    // The item's "text" property, empty when there is no such item.
    QString text(const QString& name) const;

    // Runs the event loop until `done` holds or `within` passes.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds within = kPatience);

private:
    QPointer<QQuickWindow> window_;
};

} // namespace velmora::testing
