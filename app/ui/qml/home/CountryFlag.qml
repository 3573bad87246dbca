import QtQuick
import Velmora.Ui

// The flag of a two-letter country code; a globe in the accent colour when the
// code gives no flag.
Item {
    id: flag

    property string code
    readonly property string flagText: HomeFormat.countryFlag(code)

    implicitWidth: 26
    implicitHeight: 26
    Accessible.role: Accessible.Graphic
    Accessible.name: code.length > 0 ? code : "Unknown country"

    Text {
        objectName: "flagText"
        anchors.centerIn: parent
        visible: flag.flagText.length > 0
        text: flag.flagText
        font.pixelSize: 22
        // The flag says its code itself.
        Accessible.ignored: true
    }
    Icon {
        objectName: "flagGlobe"
        anchors.centerIn: parent
        visible: flag.flagText.length === 0
        name: "public"
        size: 22
        color: Theme.accent
    }
}
