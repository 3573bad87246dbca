import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The top bar's remaining residential data; red when low on data. Opens the
// residential data page.
Button {
    id: pill

    implicitHeight: 38
    leftPadding: 14
    rightPadding: 16
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: "Residential data remaining: " + quota.pillText
    ToolTip.text: "Residential data remaining"
    ToolTip.visible: hovered
    ToolTip.delay: 400
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    readonly property color tone: quota.low ? Theme.error : Theme.accent

    HomeQuota {
        id: quota
    }

    contentItem: Row {
        spacing: 8
        Icon {
            name: "data_usage"
            size: 18
            color: pill.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "quotaPillText"
            text: quota.pillText
            color: pill.tone
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.tint(pill.tone, pill.down ? 0.18 : pill.hovered ? 0.14 : 0.10)
        border.width: 1
        border.color: Theme.tint(pill.tone, 0.45)
        FocusRing { control: pill; controlRadius: parent.radius }
    }
}
