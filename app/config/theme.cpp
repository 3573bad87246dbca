#include "config/theme.h"

namespace velmora {

const ThemeData& AppTheme::darkTheme() {
    static const ThemeData theme{
        .dark = true,
        .fontFamily = QStringLiteral("Inter"),
        .colors =
            {
                .background = QColor(0x01, 0x0A, 0x0A),
                .surface = QColor(0x08, 0x1B, 0x1A),
                .border = QColor(0x14, 0x2E, 0x2D),
                .accent = QColor(0x70, 0xFF, 0xD1),
                .secondary = QColor(0x00, 0xD1, 0xFF),
                .muted = QColor(0x8B, 0x9D, 0x9C),
                .error = QColor(0xFF, 0x4D, 0x4D),
                .dimGrey = QColor(0x4A, 0x5C, 0x5B),
                .quietButton = QColor(0x0B, 0x24, 0x22),
                .white = QColor(0xFF, 0xFF, 0xFF),
            },
        .metrics = {},
    };
    return theme;
}

} // namespace velmora
