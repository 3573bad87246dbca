#include "ui/texts/country_flag.h"

#include "ui/texts/text_format.h"

namespace velmora {

namespace {

// Regional indicator A (U+1F1E6) less the letter A.
constexpr char32_t kRegionalIndicatorOffset = 127397;

} // namespace

QString countryFlag(const QString& code) {
    // Letters are checked before upper-casing: a full case mapping turns some
    // single characters into two capitals ("ß" into "SS").
    const QString letters = code.trimmed();
    if (!isTwoLetterCode(letters)) {
        return {};
    }
    const QString capitals = letters.toUpper();
    const char32_t symbols[] = {
        kRegionalIndicatorOffset + capitals[0].unicode(),
        kRegionalIndicatorOffset + capitals[1].unicode(),
    };
    return QString::fromUcs4(symbols, 2);
}

} // namespace velmora
