import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The update screen below 700: a column that fills the height and scrolls
// when the window is too low for it.
Flickable {
    id: layout

    property AppUpdateController controller

    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: AppScrollBar {}

    FocusFollower { flickable: layout }

    ColumnLayout {
        id: column
        objectName: "updateNarrowColumn"
        x: 24
        y: 24
        width: layout.width - 48
        height: layout.contentHeight - 48
        spacing: 0

        Item { Layout.fillHeight: true }
        UpdateHero {
            Layout.fillWidth: true
            versionLabel: layout.controller.versionLabel
            title: layout.controller.title
            notes: layout.controller.notes
            forceUpdate: layout.controller.forceUpdate
        }
        Item { Layout.fillHeight: true }
        UpdateError {
            Layout.fillWidth: true
            visible: layout.controller.errorMessage.length > 0
            message: layout.controller.errorMessage
        }
        Item {
            Layout.preferredHeight: 12
            visible: layout.controller.errorMessage.length > 0
        }
        GradientUpdateButton {
            objectName: "downloadButton"
            Layout.fillWidth: true
            busy: layout.controller.isOpening
            focus: true
            onClicked: layout.controller.downloadUpdate()
        }
        Item {
            Layout.preferredHeight: 10
            visible: !layout.controller.forceUpdate
        }
        OutlinedButton {
            objectName: "laterButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            quiet: true
            text: "Later"
            Accessible.description: "Close the update and keep using this version"
            visible: !layout.controller.forceUpdate
            enabled: !layout.controller.isOpening
            onClicked: layout.controller.later()
        }
    }
}
