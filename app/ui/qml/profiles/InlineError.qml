import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// A red-tinted, red-bordered box with an error icon and the message; with
// `closable`, a close button that emits closeRequested.
Rectangle {
    id: box

    property string message
    property bool closable: false

    signal closeRequested()

    implicitHeight: Math.max(text.implicitHeight, 32) + 20
    radius: 12
    color: Theme.tint(StatusColors.red, 0.10)
    border.width: 1
    border.color: StatusColors.red
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: box.closable ? 4 : 14
        spacing: 10
        Icon {
            name: "error"
            size: 20
            color: StatusColors.red
        }
        Text {
            id: text
            objectName: "inlineErrorText"
            Layout.fillWidth: true
            text: box.message
            textFormat: Text.PlainText
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        IconButton {
            objectName: "inlineErrorClose"
            visible: box.closable
            iconName: "close"
            label: "Close"
            iconColor: StatusColors.red
            implicitWidth: 32
            implicitHeight: 32
            padding: 5
            onClicked: box.closeRequested()
        }
    }
}
