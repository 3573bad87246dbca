import QtQuick
import Velmora.Ui

// A bordered box for a list with nothing in it: an icon, a bold title, a muted
// message and, when given, an action under them, all centred.
Rectangle {
    id: panel

    property string icon
    property string title
    property string message
    property Component action
    property bool isCompact: false
    // What `action` made. Made through the component itself, in the context it
    // was declared in, so that a component bound to its file works too.
    property Item actionItem: null

    function placeAction() {
        if (actionItem)
            actionItem.destroy()
        actionItem = action ? action.createObject(actionSlot) : null
    }

    onActionChanged: placeAction()
    Component.onCompleted: placeAction()

    implicitHeight: Math.max(isCompact ? 170 : 240, content.implicitHeight + 48)
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: 1
    border.color: StatusColors.neutral

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10

        IconBox {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: panel.icon
        }
        Text {
            objectName: "emptyPanelTitle"
            width: parent.width
            text: panel.title
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "emptyPanelMessage"
            width: parent.width
            text: panel.message
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item {
            id: actionSlot
            objectName: "emptyPanelAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: panel.actionItem !== null
            width: panel.actionItem ? panel.actionItem.width : 0
            height: panel.actionItem ? panel.actionItem.height : 0
        }
    }
}
