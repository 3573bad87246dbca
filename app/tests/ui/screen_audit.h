#pragma once

// The checks of the screen audit: what a keyboard user, a screen reader user and a
// user of a small window meet in a window as it is shown now. Each returns what it
// found wrong, naming the item so that a developer can find it.

#include <QList>
#include <QString>

class QQmlEngine;
class QQuickWindow;

namespace velmora::audit {

struct Finding {
    QString kind;   // accessibility, overlap, elided, unreachable, outside window, blank, keyboard
    QString source; // the QML file (and line) that declares the item, if known
    QString item;   // its type, object name and text or accessible name
    QString detail; // what is wrong
};

// The accessibility tree, walked in-process from the window: every visible focusable
// node has a name and a real role, a node reported enabled belongs to an enabled item,
// siblings with one name differ by their descriptions.
QList<Finding> accessibilityFindings(QQuickWindow& window);

// The detail of the finding about a node that reports enabled for a disabled item.
inline constexpr char kReportsEnabled[] = "reports enabled but its item is disabled";

// Whether this Qt reports a disabled Qt Quick item as disabled to a screen reader at
// all (Qt 6.4 does not: its accessible items have no disabled state).
bool reportsDisabledItems(QQmlEngine& engine);

// Texts and controls of the top-most layer: no two overlap unless one is inside the
// other, no text is elided to nothing, everything lies in the window or can be
// scrolled to in its scrolling area.
QList<Finding> layoutFindings(QQuickWindow& window);

// Tab from the current focus round the window: every control that gets the focus is
// shown, inside the window, and named, and the walk comes round to a control it has
// seen. The focus is handed back to where it was.
QList<Finding> keyboardFindings(QQuickWindow& window);

// Lets the window take in a change: events processed, the layouts polished and the
// animations (on the clock, QSG_USE_SIMPLE_ANIMATION_DRIVER) run for `milliseconds`.
void settle(QQuickWindow& window, int milliseconds);

} // namespace velmora::audit
