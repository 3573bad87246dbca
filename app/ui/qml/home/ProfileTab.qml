import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The settings: the account with its wallet, the connection defaults, WebRTC
// protection, the information pages and "Log out". Tab scrolls the focused row
// into view; in a narrow window the wallet's button moves below its figure.
Item {
    id: tab

    readonly property alias controller: controller
    // The expandable "Connection defaults" block is open.
    property bool defaultsOpen: false

    signal signOut()

    SettingsController {
        id: controller
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.border
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}

        FocusFollower {
            flickable: scroller
        }

        Column {
            id: column
            // Room for the scroll bar beside the cards.
            width: scroller.width - 16
            y: 24
            spacing: 18

            GlassCard {
                objectName: "accountCard"
                width: parent.width
                implicitHeight: account.implicitHeight + 2 * padding

                Column {
                    id: account
                    width: parent.width
                    spacing: 18

                    Row {
                        width: parent.width
                        spacing: 14
                        Rectangle {
                            width: 52
                            height: 52
                            radius: 26
                            color: Theme.tint(Theme.accent, 0.12)
                            border.width: 1
                            border.color: Theme.tint(Theme.accent, 0.30)
                            Icon {
                                anchors.centerIn: parent
                                name: "person"
                                size: 26
                                color: Theme.accent
                            }
                        }
                        Column {
                            width: parent.width - 66
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Text {
                                objectName: "settingsAccountName"
                                width: parent.width
                                text: controller.accountName
                                color: Theme.white
                                font.family: Theme.fontFamily
                                font.pixelSize: 18
                                font.weight: Font.ExtraBold
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "settingsEmail"
                                width: parent.width
                                text: controller.email
                                color: Theme.muted
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }

                    Rectangle {
                        id: wallet
                        // The button below the figure when both do not fit side by side.
                        readonly property bool stacked:
                            width - 26 < walletFigure.implicitWidth + addFunds.implicitWidth + 16
                        width: parent.width
                        height: walletLayout.implicitHeight + 24
                        radius: Theme.controlRadius
                        color: Theme.background
                        border.width: 1
                        border.color: Theme.border

                        GridLayout {
                            id: walletLayout
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 16
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            columns: wallet.stacked ? 1 : 2
                            columnSpacing: 16
                            rowSpacing: 10

                            Column {
                                id: walletFigure
                                objectName: "walletFigure"
                                Layout.fillWidth: true
                                spacing: 2
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Wallet balance: " + controller.walletBalance
                                Text {
                                    text: "Wallet balance"
                                    color: Theme.muted
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    Accessible.ignored: true
                                }
                                Text {
                                    objectName: "walletBalance"
                                    text: controller.walletBalance
                                    color: Theme.white
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 20
                                    font.weight: Font.ExtraBold
                                    Accessible.ignored: true
                                }
                            }
                            OutlinedButton {
                                id: addFunds
                                objectName: "addFundsButton"
                                Layout.alignment: wallet.stacked ? Qt.AlignLeft : Qt.AlignRight
                                implicitHeight: 40
                                text: "Add funds"
                                Accessible.description: "Top up the wallet in the browser"
                                onClicked: controller.addFunds()
                            }
                        }
                    }
                }
            }

            GlassCard {
                objectName: "preferencesCard"
                width: parent.width
                implicitHeight: blocks.implicitHeight + 2 * padding

                Column {
                    id: blocks
                    width: parent.width
                    spacing: 18

                    Column {
                        width: parent.width
                        spacing: 12

                        ItemDelegate {
                            id: defaultsHeader
                            objectName: "connectionDefaultsHeader"
                            width: parent.width
                            padding: 0
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: (tab.defaultsOpen ? "Collapse" : "Expand") + " connection defaults"
                            Accessible.description: "Protocol, rotation, and sticky duration"
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            onClicked: tab.defaultsOpen = !tab.defaultsOpen
                            contentItem: RowLayout {
                                spacing: 8
                                Column {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 4
                                    Layout.bottomMargin: 4
                                    spacing: 3
                                    Text {
                                        width: parent.width
                                        text: "Connection defaults"
                                        color: Theme.white
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                        wrapMode: Text.Wrap
                                        Accessible.ignored: true
                                    }
                                    Text {
                                        width: parent.width
                                        text: "Protocol, rotation, and sticky duration"
                                        color: Theme.muted
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 13
                                        wrapMode: Text.Wrap
                                        Accessible.ignored: true
                                    }
                                }
                                Icon {
                                    name: "expand_more"
                                    size: 24
                                    color: Theme.muted
                                    rotation: tab.defaultsOpen ? 180 : 0
                                    Behavior on rotation { NumberAnimation { duration: 180 } }
                                }
                            }
                            background: Rectangle {
                                color: "transparent"
                                radius: Theme.controlRadius
                                FocusRing { control: defaultsHeader }
                            }
                        }

                        Column {
                            objectName: "connectionDefaults"
                            width: parent.width
                            spacing: 10
                            visible: tab.defaultsOpen

                            PreferenceDropdown {
                                objectName: "protocolField"
                                width: parent.width
                                label: "Default protocol"
                                value: controller.protocol
                                choice: controller.protocolLabel
                                options: controller.protocolOptions
                                onChanged: (picked) => controller.choose("protocol", picked)
                            }
                            PreferenceDropdown {
                                objectName: "rotationField"
                                width: parent.width
                                label: "Rotation & Sticky Session"
                                value: controller.rotation
                                choice: controller.rotationLabel
                                options: controller.rotationOptions
                                onChanged: (picked) => controller.choose("rotation", picked)
                            }
                            PreferenceDropdown {
                                objectName: "stickyDurationField"
                                width: parent.width
                                visible: controller.offersStickyDuration
                                label: "Sticky duration"
                                value: controller.stickyLifetime
                                choice: controller.stickyLifetimeLabel
                                options: controller.stickyDurationOptions
                                onChanged: (picked) => controller.choose("stickyLifetime", picked)
                            }
                        }
                    }

                    Divider {}

                    MacWebRtcSettings {
                        width: parent.width
                        controller: controller
                    }

                    Divider {}

                    Column {
                        width: parent.width
                        spacing: 6
                        Text {
                            text: "Velmora"
                            color: Theme.white
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                        Text {
                            width: parent.width
                            text: "Learn more about the service and review our policies."
                            color: Theme.muted
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.WordWrap
                        }
                        Item { width: 1; height: 4 }
                        SettingsLink {
                            objectName: "aboutLink"
                            width: parent.width
                            iconName: "info"
                            label: "About us"
                            onClicked: controller.openInformationPage("/about")
                        }
                        SettingsLink {
                            objectName: "privacyLink"
                            width: parent.width
                            iconName: "privacy_tip"
                            label: "Privacy policy"
                            onClicked: controller.openInformationPage("/privacy")
                        }
                        SettingsLink {
                            objectName: "termsLink"
                            width: parent.width
                            iconName: "description"
                            label: "Terms and conditions"
                            onClicked: controller.openInformationPage("/terms")
                        }
                    }
                }
            }

            OutlinedButton {
                objectName: "settingsLogOutButton"
                width: parent.width
                text: "Log out"
                // The sidebar has a "Log out" of its own; a reader tells them apart.
                Accessible.description: "Signs out of your Velmora account from Settings"
                onClicked: tab.signOut()
            }
        }
    }
}
