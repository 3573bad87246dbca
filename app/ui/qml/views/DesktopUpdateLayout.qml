import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Velmora.Ui

// The update screen at 700 and wider: a centred card.
Item {
    id: layout

    property AppUpdateController controller

    Item {
        anchors.centerIn: parent
        width: Math.min(680, layout.width - 48)
        height: Math.min(card.implicitHeight, layout.height - 48)

        DropShadow {
            anchors.fill: card
            source: card
            radius: 28
            samples: 57
            verticalOffset: 12
            color: "#99000000"
        }
        Card {
            id: card
            objectName: "updateCard"
            anchors.fill: parent
            implicitHeight: column.implicitHeight + 2 * 40

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 40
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
