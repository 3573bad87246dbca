pragma Singleton
import QtQuick
import Velmora.Ui

// The named colours and control sizes of AppTheme.darkTheme, for every view.
QtObject {
    readonly property var theme: AppTheme.darkTheme

    readonly property string fontFamily: theme.fontFamily
    readonly property color background: theme.background
    readonly property color surface: theme.surface
    readonly property color border: theme.border
    readonly property color accent: theme.accent
    readonly property color secondary: theme.secondary
    readonly property color muted: theme.muted
    readonly property color error: theme.error
    readonly property color dimGrey: theme.dimGrey
    readonly property color quietButton: theme.quietButton
    readonly property color white: theme.white

    readonly property int cardRadius: theme.cardRadius
    readonly property int controlRadius: theme.controlRadius
    readonly property int fieldPadding: theme.fieldPadding
    readonly property int buttonPaddingX: theme.buttonPaddingX
    readonly property int buttonPaddingY: theme.buttonPaddingY
    readonly property int buttonTextSize: theme.buttonTextSize
    readonly property int hintTextSize: theme.hintTextSize
    readonly property int scrollBarThickness: theme.scrollBarThickness
    readonly property int scrollBarRadius: theme.scrollBarRadius
    readonly property int topBarTitleSize: theme.topBarTitleSize

    // Below this window width the sidebar shows only its icons and screens lay their
    // content out in one column.
    readonly property int narrowWidth: 760

    // A named colour "at" a percentage.
    function tint(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
}
