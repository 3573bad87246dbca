pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The dashboard's three section tabs, of equal width; the selected one is
// highlighted. A label too long for a narrow tab goes onto a second line.
Rectangle {
    id: tabs

    property int currentIndex: 0
    readonly property var labels: ["RESIDENTIAL", "STATIC LEASE", "MANUAL PROXIES"]

    signal selected(int index)

    implicitHeight: 48
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Row {
        anchors.fill: parent
        anchors.margins: 4
        Repeater {
            model: tabs.labels
            delegate: Button {
                id: tab
                required property int index
                required property string modelData
                objectName: "dashboardTab" + index
                width: (tabs.width - 8) / 3
                height: tabs.height - 8
                text: modelData
                checked: tabs.currentIndex === index
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                onClicked: tabs.selected(index)
                Keys.onReturnPressed: tab.clicked()
                Keys.onEnterPressed: tab.clicked()

                contentItem: Text {
                    text: tab.text
                    color: tab.checked ? Theme.background : tab.hovered ? Theme.white : Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.ExtraBold
                    font.letterSpacing: 0.8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    lineHeight: 0.9
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: 10
                    color: tab.checked ? Theme.accent : "transparent"
                    Behavior on color { ColorAnimation { duration: 160 } }
                    FocusRing { control: tab; controlRadius: 10 }
                }
            }
        }
    }
}
