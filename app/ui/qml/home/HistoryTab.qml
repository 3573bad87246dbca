pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// The usage history: loads the sessions when it is made, on every pull down, on
// "Try again" and on the refresh key (F5, Ctrl+R; Cmd+R on macOS) while it is
// shown; while a load is pending only the loading animation shows.
Item {
    id: tab

    readonly property alias controller: controller
    // How far the list must be pulled past its top to refresh.
    readonly property real pullDistance: 70
    // "Try again" hides with the list while it loads: its focus waits on the tab and
    // then goes, for the same reason it came, to "Try again" again or, once the
    // history is there, to "Add Data". -1 while no focus waits.
    property int focusReasonAfterLoad: -1

    function handFocusOn() {
        const successor = retryButton.visible ? retryButton : quotaCard.addButton
        successor.forceActiveFocus(focusReasonAfterLoad)
        focusReasonAfterLoad = -1
    }

    function reload() {
        if (retryButton.activeFocus) {
            focusReasonAfterLoad = retryButton.focusReason
            tab.forceActiveFocus()
        }
        controller.refresh()
    }

    HistoryController {
        id: controller
        onChanged: {
            if (!controller.loading && tab.focusReasonAfterLoad >= 0)
                focusHandover.restart()
        }
    }

    // Hands the focus on once the views have followed the load's end.
    Timer {
        id: focusHandover
        interval: 0
        onTriggered: tab.handFocusOn()
    }

    Shortcut {
        // The linter of Qt 6.4 does not know the StandardKey enumeration of QtQuick.
        // qmllint disable unqualified
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        // qmllint enable unqualified
        enabled: tab.visible
        onActivated: tab.reload()
        // The platform's refresh key can itself be Ctrl+R; both mean the same.
        onActivatedAmbiguously: tab.reload()
    }

    VelmoraLoadingAnimation {
        objectName: "historyLoading"
        anchors.centerIn: parent
        size: 104
        visible: controller.loading
    }

    Flickable {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        visible: !controller.loading
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        // Pulling works even when the list is shorter than the section.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        clip: true

        onDragEnded: {
            if (contentY < -tab.pullDistance)
                controller.refresh()
        }

        FocusFollower {
            flickable: list
        }

        Column {
            id: column
            width: list.width
            y: 24
            spacing: 18

            Column {
                width: parent.width
                spacing: 4
                Text {
                    width: parent.width
                    text: "Residential usage"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: "Only sessions that used residential data"
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }

            QuotaCard {
                id: quotaCard
                objectName: "historyQuotaCard"
                width: parent.width
                onAddData: controller.addData()
            }

            Column {
                width: parent.width
                spacing: 16
                visible: controller.outcome === "unavailable"

                HistoryEmptyState {
                    objectName: "historyUnavailable"
                    width: parent.width
                    topPadding: 28
                    iconName: "timeline"
                    title: "History is unavailable"
                    text: "Pull down to try again."
                }
                OutlinedButton {
                    id: retryButton
                    objectName: "historyRetryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitHeight: 40
                    text: "Try again"
                    Accessible.description: "Load the usage history again"
                    onClicked: tab.reload()
                }
            }

            HistoryEmptyState {
                objectName: "historyEmpty"
                width: parent.width
                topPadding: 28
                visible: controller.outcome === "empty"
                iconName: "data_usage"
                title: "No data usage yet"
                text: "Sessions appear after residential data is used."
            }

            Column {
                objectName: "historySessions"
                width: parent.width
                spacing: 12
                visible: controller.outcome === "sessions"

                Text {
                    text: "Data sessions"
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.ExtraBold
                    font.letterSpacing: 1.4
                    font.capitalization: Font.AllUppercase
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    objectName: "sessionRepeater"
                    model: controller.sessions
                    delegate: SessionCard {
                        required property historySession modelData
                        width: column.width
                        session: modelData
                    }
                }
            }
        }
    }
}
