import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// A choice field of the connection defaults: its label, the current choice
// ("Choose an option" when the value matches none) and an up-down mark. Opens
// the choice sheet, which takes the focus and gives it back here when it closes;
// a picked value comes back through `changed`.
Button {
    id: field

    property string label
    property string value
    // The label of the current value, as the controller names it.
    property string choice
    property list<preferenceChoice> options
    readonly property alias sheet: sheet

    signal changed(string value)

    implicitHeight: Math.max(62, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    focusPolicy: Qt.StrongFocus
    Accessible.name: label + ": " + choice
    Accessible.description: "Opens the choices"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: {
        // Focus that came from the keyboard shows its ring in the sheet and back here.
        sheet.focusReason = field.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
        sheet.open()
    }

    contentItem: RowLayout {
        spacing: 10
        Column {
            Layout.fillWidth: true
            spacing: 3
            Text {
                width: parent.width
                text: field.label
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Text {
                objectName: "choiceText"
                width: parent.width
                text: field.choice
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        Icon {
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
        onClosed: field.forceActiveFocus(sheet.focusReason)
    }
}
