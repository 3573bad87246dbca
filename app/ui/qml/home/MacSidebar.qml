pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// The fixed sidebar: the product mark, the section entries and the account card
// (manual mode, or the signed-in account with "Log out"). Collapsed, in a narrow
// window, it keeps only the mark, the section icons and the account's letter
// with a "Log out" icon.
Rectangle {
    id: sidebar

    required property HomeController controller
    property bool collapsed: false
    readonly property bool signedIn: controller.signedIn

    width: collapsed ? 76 : 226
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
        x: sidebar.collapsed ? (sidebar.width - 38) / 2 : 20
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
            Accessible.role: Accessible.Graphic
            Accessible.name: "Velmora VPN"
            Accessible.ignored: !sidebar.collapsed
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
            visible: !sidebar.collapsed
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
        anchors.leftMargin: sidebar.collapsed ? 12 : 14
        anchors.rightMargin: sidebar.collapsed ? 12 : 14
        spacing: 6
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Sections"

        Repeater {
            model: sidebar.controller.sections
            delegate: MacNavItem {
                required property homeSection modelData
                required property int index

                objectName: "navItem_" + modelData.label
                width: navigation.width
                collapsed: sidebar.collapsed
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
        anchors.margins: sidebar.collapsed ? 10 : 14
        height: content.implicitHeight + 2 * content.anchors.margins
        radius: Theme.cardRadius
        color: Theme.background
        border.width: 1
        border.color: Theme.border

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: sidebar.collapsed ? 8 : 14
            spacing: 12

            Row {
                anchors.horizontalCenter: sidebar.collapsed ? parent.horizontalCenter : undefined
                spacing: 10
                visible: !sidebar.signedIn
                Icon {
                    name: "person"
                    size: 22
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                    // The only trace of the label when collapsed.
                    Accessible.ignored: !sidebar.collapsed
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Manual mode"
                }
                Text {
                    objectName: "manualModeLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !sidebar.collapsed
                    text: "Manual mode"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }

            Row {
                width: sidebar.collapsed ? 36 : parent.width
                anchors.horizontalCenter: sidebar.collapsed ? parent.horizontalCenter : undefined
                spacing: 10
                visible: sidebar.signedIn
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
                        text: sidebar.controller.accountInitial
                        color: Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                        Accessible.name: sidebar.controller.accountName
                        Accessible.ignored: !sidebar.collapsed
                    }
                }
                Column {
                    width: parent.width - 46
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !sidebar.collapsed
                    spacing: 2
                    Text {
                        objectName: "accountName"
                        width: parent.width
                        text: sidebar.controller.accountName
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
                visible: sidebar.signedIn && !sidebar.collapsed
                text: "Log out"
                Accessible.description: "Signs out of your Velmora account"
                onClicked: sidebar.controller.signOut()
            }
            IconButton {
                objectName: "sidebarLogOutIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: sidebar.signedIn && sidebar.collapsed
                iconName: "logout"
                iconColor: Theme.accent
                label: "Log out"
                Accessible.description: "Signs out of your Velmora account"
                onClicked: sidebar.controller.signOut()
            }
        }
    }
}
