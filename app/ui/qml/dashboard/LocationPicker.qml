import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The location picker: favourites and the catalogue as expandable country
// cards, or the results of the search field. It answers once through
// `finished`: the chosen location, or nothing when closed.
Rectangle {
    id: picker

    objectName: "locationPicker"
    readonly property alias controller: controller

    signal finished(var answer)

    color: Theme.surface
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.border
    focus: true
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
                    text: "Choose location"
                    color: Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: "Select a country, state, or city"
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
                onClicked: controller.dismiss()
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
            onTextEdited: controller.searchText = text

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
                visible: controller.appliedQuery !== ""
                iconName: "close"
                iconColor: Theme.muted
                label: "Clear search"
                onClicked: controller.clearSearch()
            }
            Connections {
                target: controller
                function onSearchTextChanged() {
                    if (search.text !== controller.searchText)
                        search.text = controller.searchText
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "pickerSpinner"
                anchors.centerIn: parent
                visible: controller.isCatalogueEmpty
            }

            EmptyPanel {
                objectName: "pickerNoResults"
                visible: !controller.isCatalogueEmpty && controller.hasNoResults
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
                visible: !controller.isCatalogueEmpty && !controller.hasNoResults
                clip: true
                model: controller.rows
                reuseItems: true
                cacheBuffer: 400
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: AppScrollBar { objectName: "pickerScrollBar" }

                delegate: LocationRow { controller: picker.controller }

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
