pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora.Ui

// The choice sheet of a connection default: a modal sheet from the bottom of
// the window, never taller than the window (its choices scroll). It takes the
// focus on the current choice when it opens. Tapping a row, or Enter or Space on
// it, picks its value; the close button, Escape or a tap outside close it
// without one.
Popup {
    id: sheet

    property string label
    property string value
    property list<preferenceChoice> options
    // How the focus reaches the current choice when the sheet opens, and goes
    // back to its field when it closes: a keyboard reason shows the focus ring.
    property int focusReason: Qt.OtherFocusReason

    // Emitted once for a picked row, before the sheet closes.
    signal picked(string value)

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(560, parent.width) : 560
    // A strip of the window stays visible above a sheet with many choices.
    height: parent ? Math.min(implicitHeight, parent.height - 24) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    topPadding: 10
    bottomPadding: 22

    onOpened: {
        const current = sheet.options.findIndex(option => option.value === sheet.value)
        const row = choiceRows.itemAt(Math.max(0, current))
        if (row)
            row.forceActiveFocus(sheet.focusReason)
    }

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

    ColumnLayout {
        id: body
        objectName: "sheetBody"
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.label

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 4
            Layout.bottomMargin: 10
            radius: 2
            color: Theme.dimGrey
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 44
            Layout.leftMargin: 22
            Layout.rightMargin: 12
            spacing: 8
            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: sheet.label
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "sheetCloseButton"
                iconName: "close"
                label: "Close"
                Accessible.description: "Close " + sheet.label + " without a change"
                onClicked: sheet.close()
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.bottomMargin: 14
            text: "Choose a default for future connections."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }

        Flickable {
            id: choices
            objectName: "sheetChoices"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 58)
            contentWidth: width
            contentHeight: choiceColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: AppScrollBar {}

            FocusFollower {
                flickable: choices
                margin: 4
            }

            Column {
                id: choiceColumn
                width: choices.width
                topPadding: 4
                bottomPadding: 4
                spacing: 8

                Repeater {
                    id: choiceRows
                    model: sheet.options
                    delegate: Button {
                        id: row
                        required property preferenceChoice modelData
                        readonly property bool current: modelData.value === sheet.value

                        objectName: "sheetOption_" + modelData.value
                        x: 16
                        width: choiceColumn.width - 32
                        implicitHeight: 50
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: current
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: {
                            sheet.picked(row.modelData.value)
                            sheet.close()
                        }

                        contentItem: RowLayout {
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                Layout.leftMargin: 6
                                text: row.modelData.label
                                color: row.current ? Theme.accent : Theme.white
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                                font.weight: row.current ? Font.Bold : Font.Medium
                                elide: Text.ElideRight
                                Accessible.ignored: true
                                Behavior on color { ColorAnimation { duration: 160 } }
                            }
                            Icon {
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
}
