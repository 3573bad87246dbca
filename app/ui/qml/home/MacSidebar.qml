import QtQuick
import Velmora.Ui

// The fixed sidebar: the product mark, the section entries and the account card
// (manual mode, or the signed-in account with "Log out").
Rectangle {
    id: sidebar

    property HomeController controller

    width: 226
    color: Theme.surface

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    Row {
        id: brand
        objectName: "sidebarBrand"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.top: parent.top
        anchors.topMargin: 24
        spacing: 10

        Rectangle {
            width: 38
            height: 38
            radius: 10
            color: Theme.background
            border.width: 1
            border.color: Theme.border
            Image {
                anchors.fill: parent
                anchors.margins: 6
                source: "qrc:/assets/images/mainlogo.png"
                // Decoded at the size it is shown (times the screen's density), not
                // as the 512-pixel original.
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.StyledText
                text: "VELMORA <font color=\"" + Theme.accent + "\">VPN</font>"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Black
                font.letterSpacing: 0.6
                Accessible.name: "Velmora VPN"
            }
            Text {
                text: "PROXY MANAGER"
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 1.6
            }
        }
    }

    Column {
        id: navigation
        objectName: "sidebarNavigation"
        anchors.top: brand.bottom
        anchors.topMargin: 32
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 6

        Repeater {
            model: sidebar.controller ? sidebar.controller.sections : []
            delegate: MacNavItem {
                objectName: "navItem_" + modelData.label
                width: navigation.width
                iconSource: modelData.icon
                label: modelData.label
                selected: sidebar.controller.shownSection === index
                onClicked: sidebar.controller.selectSection(index)
            }
        }
    }

    Rectangle {
        id: accountCard
        objectName: "sidebarAccountCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        height: content.implicitHeight + 28
        radius: Theme.cardRadius
        color: Theme.background
        border.width: 1
        border.color: Theme.border

        readonly property bool signedIn: sidebar.controller ? sidebar.controller.signedIn : false

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 12

            Row {
                width: parent.width
                spacing: 10
                visible: !accountCard.signedIn
                Icon {
                    name: "person"
                    size: 22
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "manualModeLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Manual mode"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }

            Row {
                width: parent.width
                spacing: 10
                visible: accountCard.signedIn
                Rectangle {
                    width: 36
                    height: 36
                    radius: 8
                    color: Theme.tint(Theme.accent, 0.14)
                    border.width: 1
                    border.color: Theme.tint(Theme.accent, 0.35)
                    Text {
                        objectName: "accountInitial"
                        anchors.centerIn: parent
                        text: sidebar.controller ? sidebar.controller.accountInitial : ""
                        color: Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                    }
                }
                Column {
                    width: parent.width - 46
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "accountName"
                        width: parent.width
                        text: sidebar.controller ? sidebar.controller.accountName : ""
                        color: Theme.white
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        text: "Connected account"
                        color: Theme.muted
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                    }
                }
            }

            OutlinedButton {
                objectName: "sidebarLogOutButton"
                width: parent.width
                implicitHeight: 38
                visible: accountCard.signedIn
                text: "Log out"
                onClicked: sidebar.controller.signOut()
            }
        }
    }
}
