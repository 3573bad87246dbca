import QtQuick
import Velmora.Ui

// The history's own empty state: centred, without a frame.
Column {
    id: empty

    property string iconName
    property string title
    property string text

    spacing: 8

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.iconName
        size: 40
        color: Theme.muted
    }
    Text {
        objectName: "emptyTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.title
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
        wrapMode: Text.WordWrap
    }
    Text {
        objectName: "emptyText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.text
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }
}
