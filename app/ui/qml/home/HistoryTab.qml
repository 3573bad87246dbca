import QtQuick
import Velmora.Ui

// The usage history: loads the sessions when it is made and on every pull
// down; while a load is pending only the loading animation shows.
Item {
    id: tab

    readonly property alias controller: controller
    // How far the list must be pulled past its top to refresh.
    readonly property real pullDistance: 70

    HistoryController {
        id: controller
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

        Column {
            id: column
            width: list.width
            y: 24
            spacing: 18

            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: "Residential usage"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: "Only sessions that used residential data"
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }

            QuotaCard {
                objectName: "historyQuotaCard"
                width: parent.width
                onAddData: controller.addData()
            }

            HistoryEmptyState {
                objectName: "historyUnavailable"
                width: parent.width
                topPadding: 28
                visible: controller.outcome === "unavailable"
                iconName: "timeline"
                title: "History is unavailable"
                text: "Pull down to try again."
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
                }
                Repeater {
                    objectName: "sessionRepeater"
                    model: controller.sessions
                    delegate: SessionCard {
                        width: parent.width
                        session: modelData
                    }
                }
            }
        }
    }
}
