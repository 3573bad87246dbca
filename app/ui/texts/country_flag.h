#pragma once

#include <QString>

namespace velmora {

// The flag of a two-letter country code as the pair of regional-indicator symbols
// that fonts draw as that flag. Blanks around the code and small letters are
// fine; anything that is not two letters A to Z gives the empty text, so that the
// caller shows its placeholder instead of stray symbols.
QString countryFlag(const QString& code);

} // namespace velmora
