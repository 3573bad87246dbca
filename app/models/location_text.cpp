/*
 * Gives place names two strengths of normalisation and derives codes from folded names.
 * normalizeLocationText only trims, single-spaces and lower-cases. foldLocationText also removes
 * diacritics through compatibility decomposition, dropping combining marks and spelling out
 * letters from a small table, and takes the normalizeLocationText path for pure ASCII.
 * canonicalLocationCode works on UTF-8 bytes, and its QString form converts and delegates.
 */
#include "models/location_text.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

struct Spelling {
    char16_t letter;
    const char16_t* spelt;
};

// Letters that a compatibility decomposition leaves as they are, in lower case.
constexpr std::array<Spelling, 15> kSpellings = {{
    {u'ß', u"ss"},
    {u'ø', u"o"},
    {u'æ', u"ae"},
    {u'œ', u"oe"},
    {u'ł', u"l"},
    {u'đ', u"d"},
    {u'ð', u"d"},
    {u'þ', u"th"},
    {u'ı', u"i"},
    {u'ħ', u"h"},
    {u'ŀ', u"l"},
    {u'ŧ', u"t"},
    {u'ĸ', u"q"},
    {u'ŉ', u"n"},
    {u'ſ', u"s"},
}};

// Linear search; nullptr when the letter is not in the table, and the caller then keeps the letter
// as it is.
const char16_t* spellingOf(char16_t letter) {
    const auto found = std::find_if(kSpellings.begin(), kSpellings.end(),
                                    [letter](const Spelling& s) { return s.letter == letter; });
    return found == kSpellings.end() ? nullptr : found->spelt;
}

// After decomposition an accent is a separate mark: "ã" becomes "a" and a combining tilde, and
// dropping the mark leaves "a".
bool isMark(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

bool isPlainAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

QString normalizeLocationText(QStringView text) {
    return text.toString().simplified().toLower();
}

QString foldLocationText(QStringView text) {
    // ASCII text has nothing to decompose or drop, so folding it equals normalising it.
    if (isPlainAscii(text)) {
        return normalizeLocationText(text);
    }
    const QString decomposed = text.toString().toLower().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (isMark(c)) {
            continue;
        }
        if (const char16_t* spelt = spellingOf(c.toLower().unicode())) {
            folded += QStringView(spelt);
        } else {
            folded += c.toLower();
        }
    }
    return folded.simplified();
}

std::string canonicalLocationCode(std::string_view folded) {
    std::string code;
    code.reserve(folded.size());
    // A "_" is written only before a kept byte and only once something is kept, so separators at
    // either end give none and a run of them gives one: "sao paulo!" gives "sao_paulo". Upper-case
    // ASCII letters also separate, so the input must already be folded.
    bool gap = false;
    for (const char byte : folded) {
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            if (gap && !code.empty()) {
                code += '_';
            }
            code += byte;
            gap = false;
        } else {
            gap = true; // anything else, non-ASCII letters included, separates
        }
    }
    return code;
}

QString canonicalLocationCode(QStringView folded) {
    return QString::fromStdString(canonicalLocationCode(folded.toUtf8().toStdString()));
}

} // namespace velmora
