import QtQuick
import Velmora.Ui

// A country's flag, drawn by the font from the code's regional-indicator symbols;
// blank for a code that is not two letters.
Rectangle {
    id: flag

    property string countryCode
    readonly property string flagText: ProfileTexts.countryFlag(countryCode)

    implicitWidth: 38
    implicitHeight: 38
    width: 38
    height: 38
    radius: 10
    color: Theme.tint(StatusColors.mint, 0.06)
    border.width: 1
    border.color: StatusColors.neutral
    Accessible.role: Accessible.Graphic
    Accessible.name: countryCode.toUpperCase()

    Text {
        objectName: "flagText"
        anchors.centerIn: parent
        text: flag.flagText
        font.pixelSize: 20
        color: Theme.white
    }
}
