import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The update screen at 700 and wider: a centred card. A window too low for the
// card scrolls its content.
Item {
    id: layout

    property AppUpdateController controller

    Item {
        anchors.centerIn: parent
        width: Math.min(680, layout.width - 48)
        height: Math.min(card.implicitHeight, layout.height - 48)

        SoftGlow {
            anchors.fill: card
            glowRadius: 20
            cornerRadius: Theme.cardRadius + 20
            verticalOffset: 12
            color: "#99000000"
        }
        Card {
            id: card
            objectName: "updateCard"
            anchors.fill: parent
            implicitHeight: column.implicitHeight + 2 * 40

            Flickable {
                id: scroller
                objectName: "updateCardScroller"
                anchors.fill: parent
                anchors.margins: 1
                contentWidth: width
                contentHeight: column.implicitHeight + 2 * 39
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: AppScrollBar {}

                FocusFollower { flickable: scroller }

                ColumnLayout {
                    id: column
                    x: 39
                    y: 39
                    width: scroller.width - 2 * 39
                    spacing: 0

                    UpdateHero {
                        Layout.fillWidth: true
                        versionLabel: layout.controller.versionLabel
                        title: layout.controller.title
                        notes: layout.controller.notes
                        forceUpdate: layout.controller.forceUpdate
                    }
                    Item {
                        Layout.preferredHeight: 24
                        visible: layout.controller.errorMessage.length > 0
                    }
                    UpdateError {
                        Layout.fillWidth: true
                        visible: layout.controller.errorMessage.length > 0
                        message: layout.controller.errorMessage
                    }
                    Item { Layout.preferredHeight: 28 }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        OutlinedButton {
                            objectName: "laterButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 54
                            quiet: true
                            text: "Later"
                            Accessible.description: "Close the update and keep using this version"
                            visible: !layout.controller.forceUpdate
                            enabled: !layout.controller.isOpening
                            onClicked: layout.controller.later()
                        }
                        GradientUpdateButton {
                            objectName: "downloadButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            busy: layout.controller.isOpening
                            focus: true
                            onClicked: layout.controller.downloadUpdate()
                        }
                    }
                }
            }
        }
    }
}
