.pragma library

// What a keyboard user meets on a screen: the controls Tab stops at, in order, and
// where each one lies when it has the focus.

// The rectangle of `item` in the window.
function sceneRect(item) {
    const topLeft = item.mapToItem(null, 0, 0)
    return { x: topLeft.x, y: topLeft.y, width: item.width, height: item.height }
}

function contains(outer, inner) {
    return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5
            && inner.x + inner.width <= outer.x + outer.width + 0.5
            && inner.y + inner.height <= outer.y + outer.height + 0.5
}

function within(item, outer) {
    for (let parent = item.parent; parent; parent = parent.parent) {
        if (parent === outer)
            return true
    }
    return false
}

function nested(a, b) {
    return within(a, b) || within(b, a)
}

function overlap(a, b) {
    return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5
            && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5
}

// Presses Tab in `testCase` until the focus comes back to where the first press took
// it. Gives the object names of the controls visited, in order, and the problems
// met on the way: a control that lay outside `screen` (the part of `window` the user
// sees) when it had the focus, or two controls of the round over each other.
function tabRound(testCase, screen, window) {
    const items = []
    const problems = []
    // Positioners place their children when the frame is drawn.
    testCase.waitForRendering(screen)
    for (let press = 0; press < 40; ++press) {
        testCase.keyClick(Qt.Key_Tab)
        testCase.wait(0)
        const item = window.activeFocusItem
        if (!item) {
            problems.push("the focus went nowhere")
            break
        }
        if (items.length > 0 && item === items[0])
            break
        if (!contains(sceneRect(screen), sceneRect(item)))
            problems.push(item.objectName + " lies outside the screen at "
                          + JSON.stringify(sceneRect(item)))
        items.push(item)
    }
    // All at one scroll position, so that the rectangles compare. A control
    // inside another (a field's button) is meant to lie over it.
    const rects = items.map(sceneRect)
    for (let i = 0; i < rects.length; ++i) {
        for (let j = 0; j < i; ++j) {
            if (overlap(rects[i], rects[j]) && !nested(items[i], items[j]))
                problems.push(items[i].objectName + " overlaps " + items[j].objectName + " at "
                              + JSON.stringify(rects[i]) + " and " + JSON.stringify(rects[j]))
        }
    }
    return { names: items.map(item => item.objectName), problems: problems }
}

// The window widths every screen is laid out for, each at the lowest height.
const sizes = [
    { tag: "420 wide", width: 420, height: 560 },
    { tag: "640 wide", width: 640, height: 560 },
    { tag: "760 wide", width: 760, height: 560 },
    { tag: "1180 wide", width: 1180, height: 560 },
]
