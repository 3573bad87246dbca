#include "ui/theme_bridge.h"

#include "config/theme.h"

namespace velmora {

QVariantMap ThemeBridge::darkTheme() {
    const ThemeData& theme = AppTheme::darkTheme();
    const ThemeColors& c = theme.colors;
    const ThemeMetrics& m = theme.metrics;
    return {
        {QStringLiteral("dark"), theme.dark},
        {QStringLiteral("fontFamily"), theme.fontFamily},
        {QStringLiteral("background"), c.background},
        {QStringLiteral("surface"), c.surface},
        {QStringLiteral("border"), c.border},
        {QStringLiteral("accent"), c.accent},
        {QStringLiteral("secondary"), c.secondary},
        {QStringLiteral("muted"), c.muted},
        {QStringLiteral("error"), c.error},
        {QStringLiteral("dimGrey"), c.dimGrey},
        {QStringLiteral("quietButton"), c.quietButton},
        {QStringLiteral("white"), c.white},
        {QStringLiteral("cardRadius"), m.cardRadius},
        {QStringLiteral("controlRadius"), m.controlRadius},
        {QStringLiteral("fieldPadding"), m.fieldPadding},
        {QStringLiteral("buttonPaddingX"), m.buttonPaddingX},
        {QStringLiteral("buttonPaddingY"), m.buttonPaddingY},
        {QStringLiteral("buttonTextSize"), m.buttonTextSize},
        {QStringLiteral("hintTextSize"), m.hintTextSize},
        {QStringLiteral("scrollBarThickness"), m.scrollBarThickness},
        {QStringLiteral("scrollBarRadius"), m.scrollBarRadius},
        {QStringLiteral("topBarTitleSize"), m.topBarTitleSize},
    };
}

} // namespace velmora
