import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// One section entry of the sidebar. The selected one has an accent icon, a white
// label and a tinted, accent-bordered background that fades in over 200 ms.
// Collapsed, it shows only its icon; the label moves to a tooltip and stays the
// name a screen reader says.
Button {
    id: item

    property url iconSource
    property string label
    property bool selected: false
    property bool collapsed: false

    // The icon in the section's colour: the white SVG drawn, then painted over in
    // the colour where it is opaque.
    component TintedIcon: Canvas {
        id: tinted
        property url source
        property color color
        width: 20
        height: 20
        onSourceChanged: loadImage(source)
        onColorChanged: requestPaint()
        onImageLoaded: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            if (!isImageLoaded(source))
                return
            context.globalCompositeOperation = "source-over"
            context.drawImage(source, 0, 0, width, height)
            context.globalCompositeOperation = "source-in"
            context.fillStyle = color
            context.fillRect(0, 0, width, height)
        }
    }

    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: label
    Accessible.role: Accessible.PageTab
    Accessible.checkable: true
    Accessible.checked: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // Beside the icon, where it covers no other entry.
    ToolTip {
        objectName: "navTip"
        x: item.width + 8
        y: (item.height - height) / 2
        visible: item.collapsed && (item.hovered || item.visualFocus)
        delay: item.hovered ? 400 : 0
        text: item.label
    }

    contentItem: Item {
        implicitHeight: 20
        TintedIcon {
            x: item.collapsed ? (parent.width - width) / 2 : 0
            anchors.verticalCenter: parent.verticalCenter
            source: item.iconSource
            color: item.selected ? Theme.accent : Theme.muted
        }
        Text {
            objectName: "navLabel"
            x: 32
            width: parent.width - x
            anchors.verticalCenter: parent.verticalCenter
            visible: !item.collapsed
            text: item.label
            color: item.selected ? Theme.white : item.hovered ? Theme.white : Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: item.selected ? Font.Bold : Font.DemiBold
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
    background: Item {
        Rectangle {
            objectName: "navHighlight"
            anchors.fill: parent
            radius: Theme.controlRadius
            color: Theme.tint(Theme.accent, 0.10)
            border.width: 1
            border.color: Theme.tint(Theme.accent, 0.45)
            opacity: item.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius
            color: Theme.tint(Theme.white, 0.04)
            visible: item.hovered && !item.selected
        }
        FocusRing { control: item }
    }
}
