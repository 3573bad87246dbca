import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A choice field of the connection defaults: its label, the current choice
// ("Choose an option" when the value matches none) and an up-down mark. Opens
// the choice sheet; a picked value comes back through `changed`.
Button {
    id: field

    property string label
    property string value
    property var options: []
    readonly property alias sheet: sheet

    signal changed(string value)

    implicitHeight: 62
    leftPadding: 16
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    Accessible.name: label + ": " + choiceText.text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: sheet.open()

    contentItem: Item {
        Column {
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                text: field.label
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Text {
                id: choiceText
                objectName: "choiceText"
                width: parent.width
                text: HomeFormat.optionLabel(field.options, field.value)
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "unfold_more"
            size: 20
            color: Theme.muted
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: field.hovered ? Theme.tint(Theme.white, 0.05) : Theme.background
        border.width: 1
        border.color: Theme.border
        FocusRing { control: field }
    }

    PreferenceSheet {
        id: sheet
        objectName: "preferenceSheet"
        label: field.label
        value: field.value
        options: field.options
        onPicked: (picked) => field.changed(picked)
    }
}
