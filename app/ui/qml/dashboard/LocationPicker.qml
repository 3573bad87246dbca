pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The location picker: favourites and the catalogue as expandable country
// cards, or the results of the search field. It answers once through
// `finished`: the chosen location, or nothing when closed.
//
// It opens with the search field focused. Enter there chooses the first
// result; Down goes into the list, where the arrows, Enter and Space work as
// each line describes, and Up from the first line comes back to the field. Tab
// goes through the lines and their buttons in list order: the list builds only
// the lines on screen, so the picker moves the focus itself.
Rectangle {
    id: picker

    objectName: "locationPicker"
    readonly property alias controller: controller

    signal finished(var answer)

    // Puts the keyboard focus on a line (or its last button), scrolling the list
    // to it; false when there is no such line.
    function focusRow(index: int, lastPart: bool): bool {
        if (index < 0 || index >= list.count)
            return false
        list.positionViewAtIndex(index, ListView.Contain)
        const row = list.itemAtIndex(index) as LocationRow
        if (!row)
            return false
        row.takeFocus(lastPart)
        return true
    }

    // Up from the first line returns to the search field.
    function stepFrom(index: int, step: int) {
        if (!focusRow(controller.nextChoosableRow(index, step), false) && step < 0)
            search.forceActiveFocus(Qt.TabFocusReason)
    }

    // Tab past the last line wraps round to the close button, as in any dialog;
    // Shift+Tab before the first returns to the search controls.
    function tabFrom(index: int, forward: bool) {
        if (focusRow(controller.nextChoosableRow(index, forward ? 1 : -1), !forward))
            return
        if (forward)
            close.forceActiveFocus(Qt.TabFocusReason)
        else if (clear.visible)
            clear.forceActiveFocus(Qt.BacktabFocusReason)
        else
            search.forceActiveFocus(Qt.BacktabFocusReason)
    }

    // Tab from the search controls enters the list at its first line.
    function enterList(event: KeyEvent) {
        event.accepted = focusRow(controller.nextChoosableRow(-1, 1), false)
    }

    color: Theme.surface
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.Dialog
    Accessible.name: pickerTitle.text
    Keys.onEscapePressed: controller.dismiss()

    LocationPickerController {
        id: controller
        onFinished: (answer) => picker.finished(answer)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(titles.implicitHeight, close.implicitHeight)
            ColumnLayout {
                id: titles
                anchors.left: parent.left
                anchors.right: close.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    id: pickerTitle
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Choose location"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Select a country, state, or city"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
            IconButton {
                id: close
                objectName: "pickerClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                label: "Close"
                onClicked: picker.controller.dismiss()
                Keys.onBacktabPressed: (event) => {
                    event.accepted = picker.focusRow(
                        picker.controller.nextChoosableRow(list.count, -1), true)
                }
            }
        }

        AppTextField {
            id: search
            objectName: "pickerSearchField"
            Layout.fillWidth: true
            focus: true
            placeholderText: "Search country, state or city"
            leftPadding: 46
            rightPadding: clear.visible ? 48 : Theme.fieldPadding
            onTextEdited: picker.controller.searchText = text
            onAccepted: picker.controller.chooseFirst()
            Keys.onDownPressed: picker.stepFrom(-1, 1)
            Keys.onTabPressed: (event) => {
                if (clear.visible)
                    event.accepted = false
                else
                    picker.enterList(event)
            }

            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: Theme.muted
            }
            IconButton {
                id: clear
                objectName: "pickerClearSearch"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                visible: picker.controller.appliedQuery !== ""
                iconName: "close"
                iconColor: Theme.muted
                label: "Clear search"
                onClicked: picker.controller.clearSearch()
                Keys.onTabPressed: (event) => picker.enterList(event)
            }
            Connections {
                target: picker.controller
                function onSearchTextChanged() {
                    if (search.text !== picker.controller.searchText)
                        search.text = picker.controller.searchText
                }
                // A new query shows its results from their top.
                function onAppliedQueryChanged() {
                    list.positionViewAtBeginning()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "pickerSpinner"
                anchors.centerIn: parent
                visible: picker.controller.isCatalogueEmpty
            }

            EmptyPanel {
                objectName: "pickerNoResults"
                visible: !picker.controller.isCatalogueEmpty && picker.controller.hasNoResults
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                isCompact: true
                icon: "search_off"
                title: "No locations found"
                message: "Try another country, state, or city name."
            }

            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                visible: !picker.controller.isCatalogueEmpty && !picker.controller.hasNoResults
                clip: true
                model: picker.controller.rows
                reuseItems: true
                cacheBuffer: 400
                // The focus is on the lines themselves; the list keeps no current
                // line, which would take the focus from a line's buttons.
                currentIndex: -1
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar { objectName: "pickerScrollBar" }

                // The line that last had the focus.
                property int focusedRow: -1

                // A focused line that goes away (a favourite unstarred) is destroyed,
                // which leaves the focus with the list, or kept a while, which
                // leaves it on a line no longer listed: the focus passes to the
                // line now in that place, after the list has settled.
                onActiveFocusChanged: {
                    if (activeFocus && Window.activeFocusItem === list)
                        refocus.start()
                }
                Timer {
                    id: refocus
                    interval: 0
                    onTriggered: {
                        const place = Math.min(list.focusedRow, list.count)
                        const next = picker.controller.nextChoosableRow(place - 1, 1)
                        if (!picker.focusRow(next >= 0 ? next : picker.controller.nextChoosableRow(place, -1), false))
                            search.forceActiveFocus(Qt.TabFocusReason)
                    }
                }

                FocusFollower { flickable: list }

                delegate: LocationRow {
                    id: line
                    controller: picker.controller
                    onHoldsFocusChanged: if (line.holdsFocus && line.index >= 0) list.focusedRow = line.index
                    // Taken out of the list: kept until its removal has been
                    // animated, or kept for reuse.
                    onIndexChanged: if (line.index < 0 && line.holdsFocus) refocus.start()
                    ListView.onPooled: if (line.holdsFocus) refocus.start()
                    onStepRequested: (step) => picker.stepFrom(line.index, step)
                    onTabRequested: (forward) => picker.tabFrom(line.index, forward)
                    onParentRequested: picker.focusRow(picker.controller.parentRow(line.index), false)
                }

                add: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 }
                }
                remove: Transition {
                    NumberAnimation { property: "opacity"; to: 0; duration: 160 }
                }
                displaced: Transition {
                    NumberAnimation { property: "y"; duration: 160; easing.type: Easing.OutCubic }
                }
            }
        }
    }
}
