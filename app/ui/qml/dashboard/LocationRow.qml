import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One line of the location picker: a section label, a favourite, a country
// card, a region row or card, or a city row or card. A line with a country
// flag is drawn as a card of its own; the others are plain list lines with an
// icon and a divider. Every location carries a star.
Item {
    id: row

    required property int index
    required property string kind
    required property string title
    required property string subtitle
    required property string flagCode
    required property string icon
    required property int depth
    required property bool indented
    required property bool card
    required property bool expandable
    required property bool expanded
    required property bool starred

    property var controller

    readonly property bool isLabel: kind === "label"
    readonly property real inset: indented ? 44 : depth > 0 ? 16 : 0

    width: ListView.view ? ListView.view.width - 12 : 0
    height: isLabel ? 40 : card ? 72 : 58
    objectName: "pickerRow_" + index

    PickerSectionLabel {
        visible: row.isLabel
        anchors.fill: parent
        anchors.leftMargin: row.inset // a group inside an expanded country
        label: row.title
    }

    Rectangle {
        id: body
        visible: !row.isLabel
        anchors.fill: parent
        anchors.leftMargin: row.inset
        anchors.topMargin: row.card ? 4 : 0
        anchors.bottomMargin: row.card ? 4 : 0
        radius: row.card ? 14 : 0
        color: row.card ? Theme.surface
                        : tap.containsMouse ? Theme.tint(Theme.white, 0.04) : "transparent"
        border.width: row.card ? 1 : 0
        border.color: row.expanded ? Theme.accent : Theme.border
        Behavior on border.color { ColorAnimation { duration: 160 } }

        MouseArea {
            id: tap
            objectName: "pickerRowTap"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: row.controller.choose(row.index)
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: row.card ? 14 : 10
            anchors.rightMargin: 6
            spacing: 12

            Flag {
                visible: row.flagCode !== ""
                countryCode: row.flagCode
            }
            Icon {
                visible: row.flagCode === ""
                name: row.icon
                size: 20
                color: Theme.muted
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: row.subtitle
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "pickerStar"
                iconName: row.starred ? "star" : "star_border"
                iconColor: row.starred ? Theme.accent : Theme.muted
                label: row.starred ? "Remove from favorites" : "Add to favorites"
                onClicked: row.controller.toggleFavorite(row.index)
            }
            IconButton {
                objectName: "pickerExpand"
                visible: row.expandable
                iconName: "expand_more"
                label: row.kind === "country"
                       ? (row.expanded ? "Collapse locations" : "Expand locations")
                       : (row.expanded ? "Collapse cities" : "Expand cities")
                rotation: row.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 180 } }
                onClicked: row.controller.toggleExpanded(row.index)
            }
            Icon {
                objectName: "pickerCheck"
                visible: row.card && !row.expandable && (row.kind === "country" || row.kind === "region")
                name: "check"
                size: 20
                color: Theme.accent
                Layout.rightMargin: 10
            }
        }

        Rectangle {
            visible: !row.card
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
    }
}
