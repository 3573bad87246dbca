import QtQml

// One kind of dialog a dialog layer shows, and the popup it shows it in (a
// DialogPopup).
QtObject {
    required property int kind
    required property Component frame
}
