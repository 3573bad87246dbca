import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora.Ui

// "Delete proxy?" over the dimmed window. Only "Delete" goes on: it emits
// confirmed with the profile; "Cancel", Escape and a click outside just close.
Popup {
    id: dialog

    property profileSummary profile

    signal confirmed(profileSummary profile)

    function ask(target: profileSummary) {
        profile = target
        open()
    }

    objectName: "deleteProxyDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(420, parent.width - 32) : 420
    padding: 24
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    // The safe answer has the focus, so that Enter or Space right away keeps the profile.
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    contentHeight: body.implicitHeight

    ColumnLayout {
        id: body
        objectName: "deleteProxyBody"
        anchors.fill: parent
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        Accessible.description: question.text
        Text {
            id: title
            Layout.fillWidth: true
            text: "Delete proxy?"
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: question
            objectName: "deleteProxyQuestion"
            Layout.fillWidth: true
            text: ProfileTexts.deleteQuestion(dialog.profile.name)
            textFormat: Text.PlainText
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 10
            Item { Layout.fillWidth: true }
            OutlinedButton {
                id: cancelButton
                objectName: "deleteProxyCancel"
                text: "Cancel"
                quiet: true
                onClicked: dialog.close()
            }
            OutlinedButton {
                id: deleteButton
                objectName: "deleteProxyConfirm"
                text: "Delete"
                Accessible.name: ProfileTexts.actionName(ProfileTexts.Delete, dialog.profile.name)
                onClicked: {
                    const target = dialog.profile
                    dialog.close()
                    dialog.confirmed(target)
                }
                contentItem: Text {
                    text: deleteButton.text
                    font: deleteButton.font
                    color: StatusColors.red
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: Theme.tint(StatusColors.red, deleteButton.down ? 0.18 : 0.10)
                    border.width: 1
                    border.color: Theme.tint(StatusColors.red, 0.45)
                    FocusRing { control: deleteButton }
                }
            }
        }
    }
}
