#pragma once

#include <QColor>
#include <QString>

namespace velmora {

// The app's one look: a dark theme with a mint accent. Screens name these
// colours; the QML Theme singleton reads them from here.
struct ThemeColors {
    QColor background;  // screen backgrounds, text fields, text and icons on accent fills
    QColor surface;     // cards, dialogs, boxes
    QColor border;      // thin borders of cards, fields, dialogs and outlined buttons
    QColor accent;      // primary actions, highlights, icons, progress
    QColor secondary;   // second colour of gradients, scan lines
    QColor muted;       // secondary text, hints, labels
    QColor error;       // errors and error borders
    QColor dimGrey;     // inactive page dots
    QColor quietButton; // fill of quieter outlined buttons ("Later", "Cancel")
    QColor white;       // headings and body text
};

// Sizes the standard controls take from the theme.
struct ThemeMetrics {
    int cardRadius = 16;
    int controlRadius = 12; // text fields and buttons
    int fieldPadding = 16;
    int buttonPaddingX = 24;
    int buttonPaddingY = 16;
    int buttonTextSize = 14;
    int hintTextSize = 14;
    int scrollBarThickness = 4;
    int scrollBarRadius = 8;
    int topBarTitleSize = 18;
};

struct ThemeData {
    bool dark = true;
    QString fontFamily;
    ThemeColors colors;
    ThemeMetrics metrics;
};

struct AppTheme {
    // Used whatever the system appearance.
    static const ThemeData& darkTheme();
};

} // namespace velmora
