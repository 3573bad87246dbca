import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Velmora.Ui

// One section entry of the sidebar. The selected one has an accent icon, a white
// label and a tinted, accent-bordered background that fades in over 200 ms.
Button {
    id: item

    property url iconSource
    property string label
    property bool selected: false

    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: label
    Accessible.role: Accessible.PageTab
    Accessible.checked: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: 12
        Item {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Image {
                id: glyph
                anchors.fill: parent
                source: item.iconSource
                sourceSize.width: 40
                sourceSize.height: 40
                visible: false
            }
            ColorOverlay {
                anchors.fill: glyph
                source: glyph
                color: item.selected ? Theme.accent : Theme.muted
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.label
            color: item.selected ? Theme.white : item.hovered ? Theme.white : Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: item.selected ? Font.Bold : Font.DemiBold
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
