import QtQuick
import Velmora.Ui

// The theme's top bar: background colour, a centred title and optional
// actions at either end.
Rectangle {
    id: bar

    property string title
    default property alias actions: trailingRow.data
    property alias leading: leadingRow.data

    implicitHeight: 60
    color: Theme.background

    Row {
        id: leadingRow
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
    Text {
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 2 * Math.max(leadingRow.width, trailingRow.width) - 48)
        text: bar.title
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: Theme.topBarTitleSize
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
