pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// One line of the location picker: a section label, a favourite, a country
// card, a region row or card, or a city row or card. A line with a country
// flag is drawn as a card of its own; the others are plain list lines with an
// icon and a divider. Every location carries a star.
//
// A location line is a button: Enter or Space chooses it, Right opens and Left
// shuts what it lists, Left on a listed line goes to the line above it, and Up
// and Down go to the neighbouring lines. Its star and arrow come after it in
// the Tab order. Moves that leave the line are asked of the picker, which knows
// the list and builds lines scrolled out of view.
AbstractButton {
    id: row

    required property int index
    required property string kind
    required property string title
    required property string subtitle
    required property string flagCode
    required property string iconName
    required property int depth
    required property bool indented
    required property bool card
    required property bool expandable
    required property bool expanded
    required property bool starred
    required property string starLabel
    required property string expandLabel

    required property LocationPickerController controller

    // Up or Down: the neighbouring line in that direction (-1 or +1).
    signal stepRequested(int step)
    // Tab past the line's last button, or Shift+Tab before the line itself.
    signal tabRequested(bool forward)
    // Left on a line that shows nothing below it.
    signal parentRequested()

    readonly property bool isLabel: kind === "label"
    // The line or one of its buttons has the keyboard focus.
    readonly property bool holdsFocus: activeFocus || star.activeFocus || expand.activeFocus
    readonly property real inset: indented ? 44 : depth > 0 ? 16 : 0

    // Keyboard focus on the line, or on its last button.
    function takeFocus(lastPart: bool) {
        const target = !lastPart ? row : expand.visible ? expand : star
        target.forceActiveFocus(Qt.TabFocusReason)
    }

    width: ListView.view ? ListView.view.width - 12 : 0
    height: isLabel ? 40 : card ? 72 : 58
    objectName: "pickerRow_" + index
    enabled: !isLabel
    focusPolicy: isLabel ? Qt.NoFocus : Qt.StrongFocus
    activeFocusOnTab: !isLabel
    hoverEnabled: true
    padding: 0
    Accessible.ignored: isLabel
    Accessible.name: subtitle !== "" ? title + ", " + subtitle : title

    onClicked: row.controller.choose(row.index)
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onUpPressed: row.stepRequested(-1)
    Keys.onDownPressed: row.stepRequested(1)
    // Shift+Tab from the buttons goes back to the line itself on its own.
    Keys.onBacktabPressed: row.tabRequested(false)
    Keys.onRightPressed: {
        if (row.expandable && !row.expanded)
            row.controller.toggleExpanded(row.index)
    }
    Keys.onLeftPressed: {
        if (row.expandable && row.expanded)
            row.controller.toggleExpanded(row.index)
        else
            row.parentRequested()
    }

    // Drawn by plain children rather than the control's background and content
    // items, whose deferred creation the star and the arrow ids would defeat.
    Item {
        anchors.fill: parent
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
                            : row.hovered ? Theme.tint(Theme.white, 0.04) : "transparent"
            border.width: row.card ? 1 : 0
            border.color: row.expanded ? Theme.accent : Theme.border
            Behavior on border.color { ColorAnimation { duration: 160 } }

            Rectangle {
                visible: !row.card
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.border
            }
            FocusRing {
                anchors.margins: row.card ? -3 : 0
                control: row
                controlRadius: body.radius
            }
        }
    }

    Item {
        anchors.fill: parent
        RowLayout {
            visible: !row.isLabel
            anchors.fill: parent
            anchors.leftMargin: row.inset + (row.card ? 14 : 10)
            anchors.topMargin: row.card ? 4 : 0
            anchors.bottomMargin: row.card ? 4 : 0
            anchors.rightMargin: 6
            spacing: 12

            Flag {
                visible: row.flagCode !== ""
                countryCode: row.flagCode
            }
            Icon {
                visible: row.flagCode === ""
                name: row.iconName
                size: 20
                color: Theme.muted
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                spacing: 2
                // A long name takes a second line in a narrow picker.
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    lineHeight: 0.95
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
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
                id: star
                objectName: "pickerStar"
                visible: !row.isLabel
                iconName: row.starred ? "star" : "star_border"
                iconColor: row.starred ? Theme.accent : Theme.muted
                label: row.starLabel
                onClicked: row.controller.toggleFavorite(row.index)
                Keys.onTabPressed: (event) => {
                    if (expand.visible)
                        event.accepted = false
                    else
                        row.tabRequested(true)
                }
            }
            IconButton {
                id: expand
                objectName: "pickerExpand"
                visible: row.expandable
                iconName: "expand_more"
                label: row.expandLabel
                rotation: row.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 180 } }
                onClicked: row.controller.toggleExpanded(row.index)
                Keys.onTabPressed: row.tabRequested(true)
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
    }
}
