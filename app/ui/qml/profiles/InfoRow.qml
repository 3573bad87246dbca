import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One line: the label in small muted text, taking the free width, and the value
// in bold at the right, cut with an ellipsis.
RowLayout {
    id: row

    property string label
    property string value

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Text {
        objectName: "infoRowLabel"
        Layout.fillWidth: true
        text: row.label
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        elide: Text.ElideRight
    }
    Text {
        objectName: "infoRowValue"
        Layout.maximumWidth: row.width * 0.65
        text: row.value
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
