import QtQuick
import Velmora.Ui

// A message box in one colour: a faint fill and border of that colour, its
// icon and the text.
Rectangle {
    id: box

    property string text
    property color tone: Theme.accent
    property string iconName: "check_circle"
    property color textColor: Theme.white
    // At most this many lines of text, the rest elided; 0 for as many as it takes.
    property int maximumLineCount: 0
    // The height of the box with `maximumLineCount` lines, for a slot that keeps
    // its place whatever the text.
    readonly property real slotHeight: Math.max(20, maximumLineCount * Math.ceil(metrics.lineSpacing)) + 24

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.tint(tone, 0.08)
    border.width: 1
    border.color: Theme.tint(tone, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: box.text

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Icon {
            name: box.iconName
            size: 20
            color: box.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: box.objectName + "Text"
            width: row.width - 30
            anchors.verticalCenter: parent.verticalCenter
            text: box.text
            color: box.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            maximumLineCount: box.maximumLineCount > 0 ? box.maximumLineCount : 1000
            elide: Text.ElideRight
        }
    }

    FontMetrics {
        id: metrics
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
}
