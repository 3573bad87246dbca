import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The download button: an accent-to-secondary gradient with a download icon,
// or a small spinner while the link is being handed to the browser.
Button {
    id: control

    property bool busy: false

    implicitHeight: 54
    text: "Download update"
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 10
            visible: !control.busy
            Icon {
                name: "download"
                size: 20
                color: Theme.background
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                color: Theme.background
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.3
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Spinner {
            objectName: "downloadSpinner"
            anchors.centerIn: parent
            width: 22
            height: 22
            lineWidth: 2.5
            color: Theme.background
            visible: control.busy
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        opacity: control.down ? 0.88 : 1
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.accent }
            GradientStop { position: 1; color: Theme.secondary }
        }
        FocusRing { control: control }
    }
}
