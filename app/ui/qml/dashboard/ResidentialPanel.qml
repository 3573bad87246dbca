pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The residential tab for a signed-in user: the connection's state with its
// indicator, the chosen location, connect or disconnect, the location row, the
// purchase prompt without data and the recent connections. Every value comes
// from the residential holder through the controller; the looks below can be
// set directly, as the tests do (which is why the recent tiles are held as
// plain values: a test hands in script objects).
//
// While connected, the location row reopens the connection details.
Rectangle {
    id: panel

    objectName: "residentialPanel"
    // A manual or static proxy is in force.
    property bool profileActive: false

    property bool connected: residential.connected
    property bool busy: residential.busy
    property bool paused: residential.paused
    property bool hasData: residential.hasData
    property bool hasCountry: residential.hasCountry
    property bool canConnect: residential.canConnect
    property bool catalogueLoading: residential.catalogueLoading
    property string countryCode: residential.countryCode
    property string statusTitle: residential.statusTitle
    property string targetLine: residential.targetLine
    property string selectorTitle: residential.selectorTitle
    property string selectorSubtitle: residential.selectorSubtitle
    property var recentTiles: residential.recentTiles
    readonly property bool canChooseLocation: !connected && !busy && hasData
    readonly property bool canShowDetails: connected && !busy

    signal connectRequested()
    signal connectRecentRequested(int index)
    signal chooseLocationRequested()
    signal detailsRequested()
    signal buyRequested()

    // The pulse clock of the indicator; it runs only while something moves.
    property real pulse: 0
    NumberAnimation {
        target: panel
        property: "pulse"
        from: 0
        to: 1
        duration: 1700
        loops: Animation.Infinite
        running: panel.busy && OnScreen.shown(panel)
    }

    ResidentialController {
        id: residential
        profileActive: panel.profileActive
    }

    implicitHeight: column.implicitHeight + 48
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                objectName: "systemProxyLabel"
                text: residential.systemProxyLabel
                elide: Text.ElideRight
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 1.2
            }
            StatusPill {
                objectName: "residentialStatusPill"
                isConnected: panel.connected
                isConnecting: panel.busy
                isPaused: panel.paused
            }
        }

        PremiumConnectionIndicator {
            objectName: "connectionIndicator"
            Layout.alignment: Qt.AlignHCenter
            pulse: panel.pulse
            connected: panel.connected
            busy: panel.busy
            paused: panel.paused
        }

        Text {
            objectName: "residentialStatusTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.statusTitle
            color: panel.paused ? StatusColors.amber : panel.connected ? StatusColors.mint : Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.ExtraBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "residentialTargetLine"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.targetLine
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        // Connect and Disconnect take turns in one place; the keyboard focus
        // passes from one to the other with them.
        FocusScope {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            OutlinedButton {
                objectName: "residentialDisconnect"
                visible: panel.connected
                focus: panel.connected
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(280, parent.width)
                height: 44
                topPadding: 0
                bottomPadding: 0
                text: "Disconnect"
                enabled: !panel.busy
                onClicked: residential.disconnect()
            }
            ResidentialConnectButton {
                visible: !panel.connected
                focus: !panel.connected
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(280, parent.width)
                height: 44
                enabled: panel.canConnect
                busy: panel.busy
                onClicked: panel.connectRequested()
            }
        }

        AbstractButton {
            id: selector
            objectName: "locationSelector"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(68, selectorTexts.implicitHeight + 24)
            enabled: panel.canChooseLocation || panel.canShowDetails
            opacity: panel.hasData ? 1 : 0.7
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: selectorTitleText.text
            Accessible.description: panel.connected ? "Show connection details" : "Choose location"
            onClicked: panel.connected ? panel.detailsRequested() : panel.chooseLocationRequested()
            Keys.onReturnPressed: selector.clicked()
            Keys.onEnterPressed: selector.clicked()

            // Plain children: the ids below would defeat the deferred creation of
            // a background or a content item.
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.background
                border.width: 1
                border.color: selector.hovered && selector.enabled
                              ? Theme.tint(Theme.accent, 0.4) : Theme.border
                FocusRing { control: selector; controlRadius: 14 }
            }

            Item {
                anchors.fill: parent
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 12
                    Flag {
                        visible: panel.hasCountry
                        countryCode: panel.countryCode
                    }
                    IconBox {
                        visible: !panel.hasCountry
                        icon: "public"
                    }
                    ColumnLayout {
                        id: selectorTexts
                        Layout.fillWidth: true
                        Layout.minimumWidth: 80
                        spacing: 2
                        Text {
                            id: selectorTitleText
                            objectName: "selectorTitle"
                            Layout.fillWidth: true
                            text: panel.selectorTitle
                            color: Theme.white
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "selectorSubtitle"
                            Layout.fillWidth: true
                            text: panel.selectorSubtitle
                            color: Theme.muted
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    Spinner {
                        visible: panel.catalogueLoading
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        lineWidth: 2
                    }
                    Icon {
                        visible: !panel.catalogueLoading
                        name: "chevron_right"
                        size: 22
                        color: Theme.muted
                    }
                }
            }
        }

        OutlinedButton {
            objectName: "residentialBuyNow"
            visible: !panel.hasData
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            topPadding: 0
            bottomPadding: 0
            text: "Buy Now"
            onClicked: panel.buyRequested()
        }

        ColumnLayout {
            objectName: "recentStrip"
            visible: !panel.connected && panel.recentTiles.length > 0
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: "Recent Connection"
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            // The tiles wrap onto more lines in a narrow window rather than scroll
            // sideways, so that each one can be seen and reached with Tab.
            Flow {
                id: recentFlow
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: panel.recentTiles
                    delegate: RecentLocationTile {
                        required property int index
                        required property var modelData
                        objectName: "recentTile" + index
                        width: Math.min(implicitWidth, recentFlow.width)
                        countryCode: modelData.countryCode
                        countryName: modelData.countryName
                        subtitle: modelData.subtitle
                        enabled: panel.canConnect
                        onActivated: panel.connectRecentRequested(index)
                    }
                }
            }
        }

        Text {
            objectName: "residentialProfileNote"
            visible: panel.profileActive
            Layout.fillWidth: true
            text: "Disconnect the current static or manual proxy before connecting residential."
            color: StatusColors.amber
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
