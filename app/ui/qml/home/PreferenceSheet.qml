import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// The choice sheet of a connection default: a modal sheet from the bottom of
// the window. Tapping a row picks its value; the close button, Escape or a tap
// outside close it without one.
Popup {
    id: sheet

    property string label
    property string value
    property var options: []

    // Emitted once for a picked row, before the sheet closes.
    signal picked(string value)

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(560, parent.width) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    topPadding: 10
    bottomPadding: 22

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.InCubic }
    }

    background: Rectangle {
        color: Theme.surface
        radius: 22
        border.width: 1
        border.color: Theme.border
        // Only the top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: Theme.surface
        }
    }

    contentItem: Column {
        spacing: 0

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: Theme.dimGrey
        }
        Item { width: 1; height: 10 }
        Item {
            width: parent.width
            height: 44
            Text {
                objectName: "sheetTitle"
                anchors.left: parent.left
                anchors.leftMargin: 22
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.label
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                id: closeButton
                objectName: "sheetCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                label: "Close"
                onClicked: sheet.close()
            }
        }
        Text {
            x: 22
            width: parent.width - 44
            text: "Choose a default for future connections."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: 14 }
        Repeater {
            model: sheet.options
            delegate: Item {
                width: sheet.availableWidth
                height: 58

                Button {
                    id: row
                    objectName: "sheetOption_" + modelData.value
                    readonly property bool current: modelData.value === sheet.value
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 4
                    anchors.bottomMargin: 4
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: modelData.label
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        sheet.picked(modelData.value)
                        sheet.close()
                    }

                    contentItem: Item {
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: row.current ? Theme.accent : Theme.white
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.weight: row.current ? Font.Bold : Font.Medium
                            Behavior on color { ColorAnimation { duration: 160 } }
                        }
                        Icon {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            name: row.current ? "check_circle" : "radio_button_unchecked"
                            size: 22
                            color: row.current ? Theme.accent : Theme.dimGrey
                            Behavior on color { ColorAnimation { duration: 160 } }
                        }
                    }
                    background: Rectangle {
                        radius: Theme.controlRadius
                        color: row.current ? Theme.tint(Theme.accent, 0.08)
                                           : row.hovered ? Theme.tint(Theme.white, 0.04) : "transparent"
                        border.width: 1
                        border.color: row.current ? Theme.accent : Theme.border
                        Behavior on color { ColorAnimation { duration: 160 } }
                        Behavior on border.color { ColorAnimation { duration: 160 } }
                        FocusRing { control: row }
                    }
                }
            }
        }
    }
}
