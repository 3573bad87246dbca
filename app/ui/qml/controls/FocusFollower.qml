import QtQuick

// Keeps the item that has the keyboard focus inside a scrolling area: when Tab or
// an arrow key moves the focus to a control the area has scrolled out of view (or
// never showed), the area scrolls just far enough to show it, with a margin. It
// never scrolls for a focus outside the area, so a dialog over it leaves it alone.
QtObject {
    id: follower

    required property Flickable flickable
    property real margin: 12

    // Whether `item` lies inside the area's content.
    function contains(item) {
        for (let parentItem = item; parentItem; parentItem = parentItem.parent) {
            if (parentItem === flickable.contentItem)
                return true
        }
        return false
    }

    function reveal(item) {
        if (!item || !contains(item))
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + item.height
        const viewTop = flickable.contentY
        const viewBottom = viewTop + flickable.height
        let target = viewTop
        if (top - margin < viewTop)
            target = top - margin
        else if (bottom + margin > viewBottom)
            target = Math.min(top - margin, bottom + margin - flickable.height)
        const highest = flickable.originY
        const lowest = Math.max(highest, highest + flickable.contentHeight - flickable.height)
        flickable.contentY = Math.max(highest, Math.min(target, lowest))
    }

    readonly property Connections focusWatch: Connections {
        target: follower.flickable.Window.window
        function onActiveFocusItemChanged() {
            follower.reveal(follower.flickable.Window.activeFocusItem)
        }
    }
}
