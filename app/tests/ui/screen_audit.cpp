#include "screen_audit.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <memory>

namespace velmora::audit {

namespace {

// A pixel either way is the rounding of fractional layouts, not a fault.
constexpr qreal kTolerance = 1.0;

// ---- Naming an item so that a developer can find it ----

QString typeName(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    // Types made from QML files read "Name_QMLTYPE_12"; the number says nothing.
    if (const qsizetype cut = name.indexOf(QStringLiteral("_QMLTYPE_")); cut > 0) {
        name.truncate(cut);
    }
    if (const qsizetype cut = name.indexOf(QStringLiteral("_QML_")); cut > 0) {
        name.truncate(cut);
    }
    return name;
}

// The name a screen reader hears. Qt Quick Controls name a button after its text
// only once a reader has switched the accessibility on (QAccessible::isActive()),
// which the offscreen platform never reports; the name the reader would hear is
// that text.
//
// A password field loses its name in this Qt once the accessibility is switched on
// after the field was made (a reader started after the app); a reader then announces
// the field as a password field with its description, so that is what it is known by.
QString nameOf(QAccessibleInterface* node) {
    const QString name = node->text(QAccessible::Name);
    QObject* object = node->object();
    if (name.isEmpty() && !QAccessible::isActive() && object &&
        object->inherits("QQuickAbstractButton")) {
        return object->property("text").toString();
    }
    if (name.isEmpty() && node->state().passwordEdit) {
        return node->text(QAccessible::Description);
    }
    return name;
}

QString accessibleName(QObject* object) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    return node ? nameOf(node) : QString();
}

// What identifies the item to a reader of the findings. What is typed into a field
// is never shown: it may be a password or an address.
QString shownText(QQuickItem* item) {
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        const QString placeholder = item->property("placeholderText").toString();
        return placeholder.isEmpty() ? accessibleName(item) : placeholder;
    }
    // A glyph of the icon font says nothing; its name does.
    if (const QString icon = item->property("name").toString();
        item->inherits("QQuickText") && !icon.isEmpty()) {
        return QStringLiteral("icon ") + icon;
    }
    const QString text = item->property("text").toString();
    return text.isEmpty() ? accessibleName(item) : text;
}

// The place a QML object is declared, as the engine gives it in its own messages.
QQmlError declaration(QObject* object) {
    QQmlEngine* engine = qmlEngine(object);
    if (!engine) {
        return {};
    }
    QQmlError found;
    const QMetaObject::Connection heard =
        QObject::connect(engine, &QQmlEngine::warnings, [&found](const QList<QQmlError>& errors) {
            if (!errors.isEmpty()) {
                found = errors.first();
            }
        });
    const bool printed = engine->outputWarningsToStandardError();
    engine->setOutputWarningsToStandardError(false);
    qmlInfo(object) << "where";
    engine->setOutputWarningsToStandardError(printed);
    QObject::disconnect(heard);
    return found;
}

QString sourcePath(const QUrl& url) {
    QString path = url.toString();
    const QString module = QStringLiteral("/Velmora/Ui/");
    if (const qsizetype at = path.indexOf(module); at >= 0) {
        return QStringLiteral("app/ui/qml/") + path.mid(at + module.size());
    }
    return url.isLocalFile() ? url.toLocalFile() : path;
}

// Parts that Qt's own style files declare (a button's label, a field's placeholder)
// are told by the nearest item of ours that holds them.
QString sourceOf(QQuickItem* item) {
    for (QQuickItem* holder = item; holder; holder = holder->parentItem()) {
        const QQmlError at = declaration(holder);
        if (!at.url().isValid() || at.url().toString().contains(QStringLiteral("qt-project.org"))) {
            continue;
        }
        return QStringLiteral("%1:%2").arg(sourcePath(at.url())).arg(at.line());
    }
    return QStringLiteral("(made by Qt)");
}

QString describe(QQuickItem* item) {
    QString text = typeName(item);
    if (!item->objectName().isEmpty()) {
        text += QStringLiteral(" #") + item->objectName();
    }
    if (const QString shown = shownText(item).simplified(); !shown.isEmpty()) {
        text += QStringLiteral(" \"%1\"").arg(shown.left(60));
    }
    return text;
}

Finding findingAbout(QQuickItem* item, const char* kind, const QString& detail) {
    return {QString::fromLatin1(kind), sourceOf(item), describe(item), detail};
}

// ---- What is shown ----

bool effectivelyVisible(const QQuickItem* item) {
    if (!item->isVisible()) {
        return false;
    }
    for (const QQuickItem* level = item; level; level = level->parentItem()) {
        if (level->opacity() <= 0.0) {
            return false;
        }
    }
    return true;
}

bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit");
}

// Scroll bars and indicators float over the content they scroll by design; they are
// not laid out beside it.
bool isControl(const QQuickItem* item) {
    return item->inherits("QQuickControl") && !item->inherits("QQuickScrollBar") &&
           !item->inherits("QQuickScrollIndicator");
}

bool isFlickable(const QQuickItem* item) {
    return item->inherits("QQuickFlickable");
}

qreal number(const QObject* object, const char* name) {
    return object->property(name).toReal();
}

// Where a plain text's glyphs are, in its own coordinates: a label stretched across a
// row draws only its words, and only those can collide with a button at the row's end.
QRectF drawnRect(const QQuickItem* item) {
    if (!item->inherits("QQuickText")) {
        return item->boundingRect();
    }
    const qreal left = number(item, "leftPadding");
    const qreal top = number(item, "topPadding");
    const qreal width = item->width() - left - number(item, "rightPadding");
    const qreal height = item->height() - top - number(item, "bottomPadding");
    const qreal contentWidth = number(item, "contentWidth");
    const qreal contentHeight = number(item, "contentHeight");
    const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
    const int vertical = item->property("verticalAlignment").toInt();
    const qreal x = horizontal & Qt::AlignRight     ? width - contentWidth
                    : horizontal & Qt::AlignHCenter ? (width - contentWidth) / 2
                                                    : 0;
    const qreal y = vertical & Qt::AlignBottom    ? height - contentHeight
                    : vertical & Qt::AlignVCenter ? (height - contentHeight) / 2
                                                  : 0;
    return {left + x, top + y, contentWidth, contentHeight};
}

// Nothing to see: an empty text, or one in a fully transparent colour.
bool drawsNothing(const QQuickItem* item) {
    if (!isText(item)) {
        return false;
    }
    if (item->inherits("QQuickText") && item->property("text").toString().isEmpty()) {
        return true;
    }
    const QVariant colour = item->property("color");
    return colour.isValid() && colour.value<QColor>().alpha() == 0;
}

// `rect` of `item` in the window, cut by every ancestor that clips, up to `stop`
// (exclusive; null: the whole chain).
QRectF clippedPart(const QQuickItem* item, const QRectF& rect, const QQuickItem* stop = nullptr) {
    QRectF part = item->mapRectToScene(rect);
    for (const QQuickItem* level = item->parentItem(); level && level != stop;
         level = level->parentItem()) {
        if (level->clip()) {
            part &= level->mapRectToScene(level->boundingRect());
        }
    }
    return part;
}

QRectF windowRect(const QQuickWindow& window) {
    return {0, 0, qreal(window.width()), qreal(window.height())};
}

bool inside(const QRectF& outer, const QRectF& inner) {
    return inner.left() >= outer.left() - kTolerance && inner.top() >= outer.top() - kTolerance &&
           inner.right() <= outer.right() + kTolerance &&
           inner.bottom() <= outer.bottom() + kTolerance;
}

bool isAncestor(const QQuickItem* ancestor, const QQuickItem* item) {
    for (const QQuickItem* level = item->parentItem(); level; level = level->parentItem()) {
        if (level == ancestor) {
            return true;
        }
    }
    return false;
}

// The items in the order they are painted: a parent after its children of negative z,
// before the others, siblings by z.
void collectInPaintOrder(QQuickItem* item, QList<QQuickItem*>& order) {
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children) {
        if (child->z() < 0) {
            collectInPaintOrder(child, order);
        }
    }
    order.append(item);
    for (QQuickItem* child : children) {
        if (child->z() >= 0) {
            collectInPaintOrder(child, order);
        }
    }
}

bool isOpenModalPopup(const QQuickItem* item) {
    if (!item->inherits("QQuickPopupItem") || !effectivelyVisible(item)) {
        return false;
    }
    const QObject* popup = item->parent();
    return popup && popup->inherits("QQuickPopup") && popup->property("modal").toBool();
}

// An opaque rectangle over the whole window hides whatever was painted before it (a
// dialog's page, a view shown over a screen).
bool coversWindow(const QQuickItem* item, const QQuickWindow& window) {
    if (!item->inherits("QQuickRectangle") || !effectivelyVisible(item)) {
        return false;
    }
    for (const QQuickItem* level = item; level; level = level->parentItem()) {
        if (level->opacity() < 1.0) {
            return false;
        }
    }
    const QRectF whole =
        windowRect(window).adjusted(kTolerance, kTolerance, -kTolerance, -kTolerance);
    return item->property("color").value<QColor>().alpha() == 255 &&
           clippedPart(item, item->boundingRect()).contains(whole);
}

// What the user can see of the window: the items painted after the last thing that
// covers it (a modal popup takes everything under its dimmed overlay out of reach),
// each with its layer (a popup is a layer of its own over the screen).
struct Shown {
    QQuickItem* item;
    int layer;
};

QList<Shown> topLayerItems(QQuickWindow& window) {
    QList<QQuickItem*> order;
    collectInPaintOrder(window.contentItem(), order);
    qsizetype first = 0;
    for (qsizetype at = 0; at < order.size(); ++at) {
        if (isOpenModalPopup(order[at]) || coversWindow(order[at], window)) {
            first = at;
        }
    }
    QHash<const QQuickItem*, int> layers;
    int nextLayer = 1;
    QList<Shown> shown;
    for (qsizetype at = first; at < order.size(); ++at) {
        QQuickItem* item = order[at];
        int layer = 0;
        for (const QQuickItem* level = item; level; level = level->parentItem()) {
            if (level->parentItem() && level->parentItem()->inherits("QQuickOverlay")) {
                auto known = layers.find(level);
                layer = known != layers.end() ? *known : (layers[level] = nextLayer++);
                break;
            }
        }
        if (effectivelyVisible(item)) {
            shown.append({item, layer});
        }
    }
    return shown;
}

// The scrolling area `item` scrolls in: the nearest Flickable whose content holds it.
QQuickItem* scrollingArea(const QQuickItem* item) {
    const QQuickItem* below = item;
    for (QQuickItem* level = item->parentItem(); level;
         below = level, level = level->parentItem()) {
        if (isFlickable(level) && level->property("contentItem").value<QQuickItem*>() == below) {
            return level;
        }
    }
    return nullptr;
}

// ---- The checks ----

void checkOverlaps(const QList<Shown>& shown, QQuickWindow& window, QList<Finding>& findings) {
    struct Box {
        QQuickItem* item;
        int layer;
        QRectF rect;
    };
    QList<Box> boxes;
    for (const Shown& entry : shown) {
        QQuickItem* item = entry.item;
        if ((!isText(item) && !isControl(item)) || drawsNothing(item)) {
            continue;
        }
        const QRectF part = clippedPart(item, drawnRect(item)) & windowRect(window);
        if (part.width() > kTolerance && part.height() > kTolerance) {
            boxes.append({item, entry.layer, part});
        }
    }
    for (qsizetype a = 0; a < boxes.size(); ++a) {
        for (qsizetype b = a + 1; b < boxes.size(); ++b) {
            const Box& one = boxes[a];
            const Box& other = boxes[b];
            if (one.layer != other.layer || isAncestor(one.item, other.item) ||
                isAncestor(other.item, one.item)) {
                continue;
            }
            const QRectF common = one.rect & other.rect;
            if (common.width() > kTolerance && common.height() > kTolerance) {
                findings.append(findingAbout(one.item, "overlap",
                                             QStringLiteral("overlaps %1 (%2) by %3 x %4 px")
                                                 .arg(describe(other.item), sourceOf(other.item))
                                                 .arg(common.width(), 0, 'f', 0)
                                                 .arg(common.height(), 0, 'f', 0)));
            }
        }
    }
}

// A window whose top layer shows no text and no control is blank to its user (and
// would make every other layout check pass without looking at anything).
void checkSomethingShown(const QList<Shown>& shown, QQuickWindow& window,
                         QList<Finding>& findings) {
    const bool something = std::any_of(shown.begin(), shown.end(), [&window](const Shown& entry) {
        QQuickItem* item = entry.item;
        return (isText(item) || isControl(item)) && !drawsNothing(item) &&
               !(clippedPart(item, drawnRect(item)) & windowRect(window)).isEmpty();
    });
    if (!something) {
        findings.append({QStringLiteral("blank"), QString(), typeName(&window),
                         QStringLiteral("shows no text and no control")});
    }
}

void checkElision(const QList<Shown>& shown, QList<Finding>& findings) {
    for (const Shown& entry : shown) {
        QQuickItem* item = entry.item;
        if (!item->inherits("QQuickText") || !item->property("truncated").toBool()) {
            continue;
        }
        const QFontMetricsF metrics(item->property("font").value<QFont>());
        const qreal width =
            item->width() - number(item, "leftPadding") - number(item, "rightPadding");
        const auto mode = Qt::TextElideMode(item->property("elide").toInt());
        const QString elided =
            mode == Qt::ElideNone
                ? QStringLiteral("x")
                : metrics.elidedText(item->property("text").toString(), mode, width);
        if (width < 3 * metrics.averageCharWidth() || elided.isEmpty() ||
            elided == QString(QChar(0x2026)) /* the ellipsis alone */) {
            findings.append(findingAbout(
                item, "elided",
                QStringLiteral("elided to nothing: %1 px wide").arg(width, 0, 'f', 0)));
        }
    }
}

// Whether `rect` (in the content's coordinates) lies where `area` can scroll to.
bool reachable(const QQuickItem* area, const QRectF& rect) {
    const qreal top = number(area, "originY") - number(area, "topMargin");
    const qreal contentHeight = std::max(number(area, "contentHeight"), 0.0);
    const qreal bottom =
        std::max(number(area, "originY") + contentHeight + number(area, "bottomMargin"),
                 top + area->height());
    const qreal left = number(area, "originX") - number(area, "leftMargin");
    const qreal contentWidth = number(area, "contentWidth");
    const qreal right =
        std::max(number(area, "originX") + (contentWidth < 0 ? area->width() : contentWidth) +
                     number(area, "rightMargin"),
                 left + area->width());
    return inside(QRectF(QPointF(left, top), QPointF(right, bottom)), rect);
}

void checkExtent(const QList<Shown>& shown, QQuickWindow& window, QList<Finding>& findings) {
    for (const Shown& entry : shown) {
        QQuickItem* item = entry.item;
        if ((!isText(item) && !isControl(item) && !isFlickable(item)) || drawsNothing(item)) {
            continue;
        }
        const QRectF drawn = drawnRect(item);
        if (QQuickItem* area = scrollingArea(item)) {
            // A list's extent is an estimate from the rows it has made so far, which
            // it corrects as it scrolls towards them; the rows it lays out beyond the
            // estimate are reached all the same.
            if (area->inherits("QQuickListView")) {
                continue;
            }
            auto* content = area->property("contentItem").value<QQuickItem*>();
            if (clippedPart(item, drawn, content).isEmpty()) {
                continue; // hidden on purpose inside the content (a collapsed section)
            }
            const QRectF rect = item->mapRectToItem(content, drawn);
            if (!reachable(area, rect)) {
                findings.append(findingAbout(
                    item, "unreachable",
                    QStringLiteral("spans y %1..%2 of %3 (%4), which scrolls only to %5 x %6")
                        .arg(rect.top(), 0, 'f', 0)
                        .arg(rect.bottom(), 0, 'f', 0)
                        .arg(describe(area), sourceOf(area))
                        .arg(number(area, "contentWidth"), 0, 'f', 0)
                        .arg(number(area, "contentHeight"), 0, 'f', 0)));
            }
            continue;
        }
        const QRectF part = clippedPart(item, drawn);
        if (!part.isEmpty() && !inside(windowRect(window), part)) {
            findings.append(findingAbout(item, "outside window",
                                         QStringLiteral("at %1,%2 %3 x %4 in a %5 x %6 window")
                                             .arg(part.x(), 0, 'f', 0)
                                             .arg(part.y(), 0, 'f', 0)
                                             .arg(part.width(), 0, 'f', 0)
                                             .arg(part.height(), 0, 'f', 0)
                                             .arg(window.width())
                                             .arg(window.height())));
        }
    }
}

// ---- Accessibility ----

bool shownNode(QAccessibleInterface* node) {
    if (node->state().invisible) {
        return false;
    }
    auto* item = qobject_cast<QQuickItem*>(node->object());
    return !item || effectivelyVisible(item);
}

void checkNode(QAccessibleInterface* node, QQuickItem* item, QList<Finding>& findings) {
    const QAccessible::State state = node->state();
    if (state.focusable && shownNode(node)) {
        if (nameOf(node).trimmed().isEmpty()) {
            findings.append(
                findingAbout(item, "accessibility", QStringLiteral("focusable without a name")));
        }
        if (node->role() == QAccessible::NoRole || node->role() == QAccessible::Client) {
            findings.append(
                findingAbout(item, "accessibility", QStringLiteral("focusable without a role")));
        }
    }
    if (!state.disabled && !item->isEnabled()) {
        findings.append(findingAbout(item, "accessibility", QString::fromLatin1(kReportsEnabled)));
    }
}

void checkSiblingNames(const QList<QAccessibleInterface*>& siblings, QList<Finding>& findings) {
    QHash<QString, QAccessibleInterface*> seen;
    for (QAccessibleInterface* node : siblings) {
        if (!node->state().focusable || !shownNode(node)) {
            continue;
        }
        const QString name = nameOf(node);
        if (name.isEmpty()) {
            continue;
        }
        const QString key = name + QChar(0) + node->text(QAccessible::Description);
        if (QAccessibleInterface* twin = seen.value(key)) {
            auto* item = qobject_cast<QQuickItem*>(node->object());
            auto* other = qobject_cast<QQuickItem*>(twin->object());
            if (item && other) {
                findings.append(findingAbout(
                    item, "accessibility",
                    QStringLiteral("has the name and description of its sibling %1 (%2)")
                        .arg(describe(other), sourceOf(other))));
            }
            continue;
        }
        seen.insert(key, node);
    }
}

int walkAccessible(QAccessibleInterface* node, QList<Finding>& findings, int depth) {
    int items = 0;
    if (auto* item = qobject_cast<QQuickItem*>(node->object())) {
        ++items;
        checkNode(node, item, findings);
    }
    if (depth > 200) {
        return items; // a cycle in the tree; the walk would never end
    }
    QList<QAccessibleInterface*> children;
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        if (child && child->isValid()) {
            children.append(child);
            items += walkAccessible(child, findings, depth + 1);
        }
    }
    checkSiblingNames(children, findings);
    return items;
}

} // namespace

bool reportsDisabledItems(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { enabled: false; Accessible.role: Accessible.Button }",
                      QUrl());
    std::unique_ptr<QObject> probe(component.create());
    QAccessibleInterface* node =
        probe ? QAccessible::queryAccessibleInterface(probe.get()) : nullptr;
    return node && node->state().disabled;
}

namespace {

// ---- Keyboard ----

// The name a screen reader gives the focus: its own, or that of the control whose
// part has it (the text field inside a spin box).
QString focusName(QQuickItem* item) {
    for (QQuickItem* level = item; level; level = level->parentItem()) {
        if (const QString name = accessibleName(level); !name.trimmed().isEmpty()) {
            return name;
        }
        if (level->inherits("QQuickControl")) {
            break;
        }
    }
    return {};
}

void checkFocused(QQuickItem* item, QQuickWindow& window, const QList<Shown>& shown,
                  QList<Finding>& findings) {
    const bool onTop = std::any_of(shown.begin(), shown.end(),
                                   [item](const Shown& entry) { return entry.item == item; });
    if (!effectivelyVisible(item) || !onTop) {
        findings.append(findingAbout(item, "keyboard",
                                     QStringLiteral("gets the focus but is hidden or covered")));
    } else {
        const QRectF rect = item->mapRectToScene(item->boundingRect());
        const QRectF part = clippedPart(item, item->boundingRect()) & windowRect(window);
        if (!inside(windowRect(window), rect) || !inside(part, rect)) {
            findings.append(findingAbout(
                item, "keyboard",
                QStringLiteral("gets the focus at %1,%2 %3 x %4 but is not fully shown")
                    .arg(rect.x(), 0, 'f', 0)
                    .arg(rect.y(), 0, 'f', 0)
                    .arg(rect.width(), 0, 'f', 0)
                    .arg(rect.height(), 0, 'f', 0)));
        }
    }
    if (focusName(item).trimmed().isEmpty()) {
        findings.append(
            findingAbout(item, "keyboard", QStringLiteral("gets the focus without a name")));
    }
}

// Qt Quick builds its accessibility tree (and gives controls their roles) once it is
// told that a screen reader is there. The offscreen platform has none and never
// tells it; this does. It tells only the controls that exist, and a control made
// later does not ask (QAccessible::isActive() stays false here), so it is told
// before every look at a window.
void activateAccessibility() {
    QAccessible::setActive(true);
}

} // namespace

void settle(QQuickWindow& window, int milliseconds) {
    QCoreApplication::processEvents();
    if (milliseconds > 0) {
        QTest::qWait(milliseconds);
    }
    // A scene's own clocks go on while it is checked (a refused download shows its
    // error a moment later): the window is settled when a round of events leaves
    // nothing to lay out. The last step is the wait for the polish, so that what is
    // checked is laid out.
    for (int round = 0; round < 3; ++round) {
        // What a layout change replaced (a loader's previous item) goes on a later
        // turn of the event loop; until then it is still drawn under its successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickTest::qWaitForPolish(&window, 1000);
        // A list lays out the rows a change added on its next polish; its extent is
        // only right after that.
        for (QQuickItem* view : window.contentItem()->findChildren<QQuickItem*>()) {
            if (view->inherits("QQuickItemView")) {
                QMetaObject::invokeMethod(view, "forceLayout");
            }
        }
        QCoreApplication::processEvents();
    }
    QQuickTest::qWaitForPolish(&window, 1000);
}

QList<Finding> accessibilityFindings(QQuickWindow& window) {
    activateAccessibility();
    QList<Finding> findings;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    const int items = root ? walkAccessible(root, findings, 0) : 0;
    if (items == 0) {
        findings.append({QStringLiteral("accessibility"), QString(), typeName(&window),
                         QStringLiteral("the window shows no accessibility tree")});
    }
    return findings;
}

QList<Finding> layoutFindings(QQuickWindow& window) {
    QList<Finding> findings;
    const QList<Shown> shown = topLayerItems(window);
    checkSomethingShown(shown, window, findings);
    checkOverlaps(shown, window, findings);
    checkElision(shown, findings);
    checkExtent(shown, window, findings);
    return findings;
}

QList<Finding> keyboardFindings(QQuickWindow& window) {
    activateAccessibility();
    constexpr int kPresses = 60;
    QList<Finding> findings;
    QPointer<QQuickItem> start = window.activeFocusItem();
    QSet<QQuickItem*> seen;
    bool cameRound = false;
    for (int press = 0; press < kPresses && !cameRound; ++press) {
        QTest::keyClick(&window, Qt::Key_Tab);
        settle(window, 0);
        QQuickItem* focus = window.activeFocusItem();
        if (!focus || focus == window.contentItem()) {
            // A screen without controls (the splash screen) has nothing to take it.
            if (!seen.isEmpty()) {
                findings.append({QStringLiteral("keyboard"), QString(), typeName(&window),
                                 QStringLiteral("Tab leaves nothing with the focus")});
            }
            break;
        }
        cameRound = seen.contains(focus);
        if (!cameRound) {
            seen.insert(focus);
            checkFocused(focus, window, topLayerItems(window), findings);
        }
    }
    if (!cameRound && seen.size() >= kPresses) {
        findings.append({QStringLiteral("keyboard"), QString(), typeName(&window),
                         QStringLiteral("Tab does not come round in %1 presses").arg(kPresses)});
    }
    if (start) {
        start->forceActiveFocus();
        settle(window, 0);
    }
    return findings;
}

} // namespace velmora::audit
