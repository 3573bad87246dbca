import QtQuick
import QtQuick.Shapes
import Velmora.Ui

// The top of the update screen: badge, version chip, title, notes and, for a
// mandatory update, the notice that it is required.
Column {
    id: hero

    property string versionLabel
    property string title
    property string notes
    property bool forceUpdate: false

    spacing: 0

    Item {
        width: 84
        height: 84
        anchors.horizontalCenter: parent.horizontalCenter
        SoftGlow {
            anchors.fill: parent
            glowRadius: 14
            spread: 0.1
            cornerRadius: 20 + glowRadius
            color: Theme.tint(Theme.accent, 0.28)
        }
        // A shape rather than a masked effect: the gradient shows with any
        // scene graph backend.
        Shape {
            id: badgeShape
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: 84; y2: 84
                    GradientStop { position: 0; color: Theme.accent }
                    GradientStop { position: 1; color: Theme.secondary }
                }
                startX: 20; startY: 0
                PathLine { x: 64; y: 0 }
                PathArc { x: 84; y: 20; radiusX: 20; radiusY: 20 }
                PathLine { x: 84; y: 64 }
                PathArc { x: 64; y: 84; radiusX: 20; radiusY: 20 }
                PathLine { x: 20; y: 84 }
                PathArc { x: 0; y: 64; radiusX: 20; radiusY: 20 }
                PathLine { x: 0; y: 20 }
                PathArc { x: 20; y: 0; radiusX: 20; radiusY: 20 }
            }
        }
        Icon {
            anchors.centerIn: parent
            name: "download"
            size: 38
            color: Theme.background
        }
    }
    Item { width: 1; height: 22 }
    Rectangle {
        objectName: "versionChip"
        anchors.horizontalCenter: parent.horizontalCenter
        width: chipText.implicitWidth + 24
        height: 26
        radius: 13
        color: Theme.tint(Theme.accent, 0.10)
        border.width: 1
        border.color: Theme.tint(Theme.accent, 0.22)
        Accessible.role: Accessible.StaticText
        Accessible.name: hero.versionLabel
        Text {
            id: chipText
            anchors.centerIn: parent
            text: hero.versionLabel
            textFormat: Text.PlainText
            color: Theme.accent
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.ExtraBold
            font.letterSpacing: 1
        }
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "updateTitle"
        width: parent.width
        text: hero.title
        textFormat: Text.PlainText
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: 26
        font.weight: Font.ExtraBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item { width: 1; height: 10 }
    Text {
        objectName: "updateNotes"
        width: parent.width
        text: hero.notes
        textFormat: Text.PlainText
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.45
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { width: 1; height: hero.forceUpdate ? 20 : 0 }
    Rectangle {
        objectName: "requiredNotice"
        visible: hero.forceUpdate
        width: parent.width
        height: visible ? requiredRow.implicitHeight + 24 : 0
        radius: 12
        color: Theme.tint(Theme.accent, 0.06)
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.StaticText
        Accessible.name: requiredText.text
        Row {
            id: requiredRow
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 28)
            spacing: 10
            Icon {
                name: "lock"
                size: 18
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: requiredText
                width: Math.min(implicitWidth, requiredRow.parent.width - 56)
                anchors.verticalCenter: parent.verticalCenter
                text: "This update is required before you can continue using Velmora."
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
    }
}
