pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The form of a manual proxy profile: a new one, or the profile given as the
// route argument. The fields are checked only when "Save Profile" is pressed.
FocusScope {
    id: screen

    property var routeArgument
    readonly property alias controller: controller

    component FieldLabel: Text {
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 0.2
    }

    component FieldError: Text {
        color: Theme.error
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        visible: text.length > 0
    }

    // A form that does not pass hands the focus to its first field with a message,
    // so that the keyboard lands where the fix is.
    function submit() {
        focusSink.forceActiveFocus()
        if (controller.save())
            return
        const firstError = controller.nameError.length > 0 ? nameField
                         : controller.hostError.length > 0 ? hostField : portField
        firstError.forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Item {
        id: focusSink
    }

    AddProxyController {
        id: controller
    }

    TopBar {
        id: bar
        objectName: "addProxyTopBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: controller.isEditing ? "Edit Proxy" : "Add New Proxy"
        leading: IconButton {
            objectName: "addProxyBackButton"
            iconName: "arrow_back"
            label: "Back"
            onClicked: controller.leave()
        }
    }

    Flickable {
        id: scroller
        objectName: "addProxyContent"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: form.implicitHeight + 56
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}
        FocusFollower { flickable: scroller }

        ColumnLayout {
            id: form
            objectName: "addProxyForm"
            width: Math.min(560, scroller.width - 48)
            x: (scroller.width - width) / 2
            y: 24
            spacing: 8

            FieldLabel { text: "Profile Name" }
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                focus: true
                text: controller.name
                placeholderText: "e.g. US Residential 1"
                maximumLength: controller.nameLimit
                hasError: controller.nameError.length > 0
                Accessible.name: "Profile Name"
                Accessible.description: controller.nameError
                onTextEdited: controller.name = text
                onAccepted: hostField.forceActiveFocus()
            }
            RowLayout {
                Layout.fillWidth: true
                FieldError {
                    objectName: "nameError"
                    text: controller.nameError
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "nameCounter"
                    text: nameField.length + "/" + controller.nameLimit
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    FieldLabel { text: "Host" }
                    AppTextField {
                        id: hostField
                        objectName: "hostField"
                        Layout.fillWidth: true
                        text: controller.host
                        placeholderText: "proxy.example.com"
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        hasError: controller.hostError.length > 0
                        Accessible.name: "Host"
                        Accessible.description: controller.hostError
                        onTextEdited: controller.host = text
                        onAccepted: portField.forceActiveFocus()
                    }
                    FieldError {
                        objectName: "hostError"
                        text: controller.hostError
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    FieldLabel { text: "Port" }
                    AppTextField {
                        id: portField
                        objectName: "portField"
                        Layout.fillWidth: true
                        text: controller.port
                        placeholderText: "8080"
                        inputMethodHints: Qt.ImhDigitsOnly
                        hasError: controller.portError.length > 0
                        Accessible.name: "Port"
                        Accessible.description: controller.portError
                        onTextEdited: controller.port = text
                        onAccepted: screen.submit()
                    }
                    FieldError {
                        objectName: "portError"
                        text: controller.portError
                    }
                }
            }

            FieldLabel { text: "Protocol"; Layout.topMargin: 6 }
            ComboBox {
                id: protocolBox
                objectName: "protocolBox"
                Layout.fillWidth: true
                implicitHeight: 46
                model: controller.protocols
                // A stored protocol outside the offered ones is kept and shown as it is.
                displayText: controller.protocol
                currentIndex: controller.protocolIndex
                font.family: Theme.fontFamily
                font.pixelSize: Theme.hintTextSize
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Protocol"
                Accessible.description: displayText
                onActivated: index => controller.protocol = controller.protocols[index]
                // Return and Enter open the list as Space does; the box itself takes
                // their release as the choice, so the release that follows an opening
                // press is kept from it.
                property bool openedByKey: false
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !popup.visible) {
                        openedByKey = true
                        popup.open()
                        event.accepted = true
                    }
                }
                Keys.onReleased: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && openedByKey) {
                        openedByKey = false
                        event.accepted = true
                    }
                }

                contentItem: Text {
                    leftPadding: Theme.fieldPadding
                    text: protocolBox.displayText
                    font: protocolBox.font
                    color: Theme.white
                    verticalAlignment: Text.AlignVCenter
                }
                indicator: Icon {
                    x: protocolBox.width - width - 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "expand_more"
                    size: 20
                    color: Theme.muted
                }
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: Theme.background
                    border.width: 1
                    border.color: protocolBox.activeFocus ? Theme.accent : Theme.border
                    FocusRing { control: protocolBox }
                }
                delegate: ItemDelegate {
                    id: option
                    required property string modelData
                    required property int index
                    width: protocolBox.width - 2
                    objectName: "protocolOption_" + modelData
                    highlighted: protocolBox.highlightedIndex === index
                    Accessible.name: modelData
                    contentItem: Text {
                        text: option.modelData
                        color: option.modelData === controller.protocol ? Theme.accent : Theme.white
                        font: protocolBox.font
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: option.highlighted ? Theme.tint(Theme.accent, 0.10) : Theme.surface
                    }
                }
                popup: Popup {
                    y: protocolBox.height + 4
                    width: protocolBox.width
                    padding: 1
                    implicitHeight: contentItem.implicitHeight + 2
                    contentItem: ListView {
                        clip: true
                        implicitHeight: contentHeight
                        model: protocolBox.popup.visible ? protocolBox.delegateModel : null
                        currentIndex: protocolBox.highlightedIndex
                    }
                    background: Rectangle {
                        radius: Theme.controlRadius
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 10
                Text {
                    Layout.fillWidth: true
                    text: "Requires Authentication"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Switch {
                    id: authSwitch
                    objectName: "authSwitch"
                    checked: controller.requiresAuth
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Requires Authentication"
                    onToggled: controller.requiresAuth = checked
                    // toggle() alone would not tell the controller.
                    Keys.onReturnPressed: controller.requiresAuth = !controller.requiresAuth
                    Keys.onEnterPressed: controller.requiresAuth = !controller.requiresAuth
                    indicator: Rectangle {
                        implicitWidth: 46
                        implicitHeight: 26
                        x: authSwitch.leftPadding
                        anchors.verticalCenter: parent.verticalCenter
                        radius: height / 2
                        color: authSwitch.checked ? Theme.tint(Theme.accent, 0.35) : Theme.quietButton
                        border.width: 1
                        border.color: authSwitch.checked ? Theme.accent : Theme.border
                        Rectangle {
                            x: authSwitch.checked ? parent.width - width - 3 : 3
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: authSwitch.checked ? Theme.accent : Theme.muted
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                        FocusRing { control: authSwitch; controlRadius: parent.radius }
                    }
                }
            }

            ColumnLayout {
                objectName: "credentialFields"
                Layout.fillWidth: true
                visible: controller.requiresAuth
                spacing: 8
                FieldLabel { text: "Username"; Layout.topMargin: 6 }
                AppTextField {
                    objectName: "usernameField"
                    Accessible.name: "Username"
                    Layout.fillWidth: true
                    text: controller.username
                    placeholderText: "Username"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: controller.username = text
                }
                FieldLabel { text: "Password"; Layout.topMargin: 6 }
                AppTextField {
                    objectName: "passwordField"
                    Accessible.name: "Password"
                    Layout.fillWidth: true
                    text: controller.password
                    placeholderText: "Password"
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: controller.password = text
                    onAccepted: screen.submit()
                }
            }

            PrimaryButton {
                objectName: "saveProfileButton"
                Layout.fillWidth: true
                Layout.topMargin: 18
                implicitHeight: 50
                text: "Save Profile"
                onClicked: screen.submit()
            }
        }
    }

    Keys.onEscapePressed: controller.leave()
    Component.onCompleted: controller.start(routeArgument)
}
