#include "ui/texts/residential_texts.h"

#include "ui/texts/text_format.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace velmora {

namespace {

const QString kSeparator = QStringLiteral(", ");

QString trimmedName(const std::optional<LocationItem>& item) {
    return item ? item->name.trimmed() : QString();
}

// Letters of every script count as word characters, so that "São Paulo" splits
// into two words and not three; so do combining marks, which belong to their letter.
bool isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The name's words, split at every run of other characters, in code points.
QList<std::u32string> nameWords(const QString& name) {
    QList<std::u32string> words(1);
    for (const char32_t c : name.toStdU32String()) {
        if (isWordCharacter(c)) {
            words.back().push_back(c);
        } else if (!words.back().empty()) {
            words.emplace_back();
        }
    }
    if (words.back().empty()) {
        words.removeLast();
    }
    return words;
}

bool isStopWord(const std::u32string& word) {
    static const std::array<QString, 4> kStopWords = {QStringLiteral("and"), QStringLiteral("de"),
                                                      QStringLiteral("of"), QStringLiteral("the")};
    const QString lower = QString::fromStdU32String(word).toLower();
    return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

QString capitals(const std::u32string& characters) {
    return QString::fromStdU32String(characters).toUpper();
}

} // namespace

QString firstWords(const QString& text) {
    return text.simplified().split(u' ', Qt::SkipEmptyParts).mid(0, 2).join(u' ');
}

QString targetLabel(const LocationSelection& selection) {
    const QString country = selection.country ? selection.country->country.trimmed() : QString();
    const QString region = trimmedName(selection.state);
    const QString city = trimmedName(selection.city);
    QStringList parts;
    if (!city.isEmpty()) {
        parts.append(city);
        if (!region.isEmpty()) {
            parts.append(firstWords(region));
        }
    } else if (region.isEmpty()) {
        return country;
    } else {
        parts.append(region);
    }
    if (!country.isEmpty()) {
        parts.append(firstWords(country));
    }
    return parts.join(kSeparator);
}

QString targetLine(const LocationSelection& selection) {
    return selection.country ? targetLabel(selection)
                             : QStringLiteral("Choose a location to begin");
}

QString selectorTargetLabel(const LocationSelection& selection) {
    const QString city = trimmedName(selection.city);
    if (city.isEmpty()) {
        return targetLabel(selection);
    }
    const QString regionName = !trimmedName(selection.state).isEmpty()
                                   ? selection.state->name
                                   : selection.city->parentName.value_or(QString());
    const QString code = selection.state ? selection.state->code : QString();
    const QString abbreviation = regionAbbreviation(code, regionName);
    return abbreviation.isEmpty() ? city : city + kSeparator + abbreviation;
}

QString selectorTitle(const LocationSelection& selection) {
    return selection.country ? selectorTargetLabel(selection)
                             : QStringLiteral("Choose proxy location");
}

QString regionAbbreviation(const QString& code, const QString& name) {
    const QString trimmedCode = code.trimmed();
    if (isTwoLetterCode(trimmedCode)) {
        return trimmedCode.toUpper();
    }
    QList<std::u32string> words = nameWords(name.trimmed());
    words.removeIf(isStopWord);
    if (words.isEmpty()) {
        return {};
    }
    if (words.size() == 1) {
        return capitals(words.front().substr(0, 2));
    }
    return capitals({words[0].front(), words[1].front()});
}

QString residentialStatusTitle(bool connected, bool busy, bool paused) {
    if (paused) {
        return QStringLiteral("Paused");
    }
    if (connected) {
        return QStringLiteral("Connected");
    }
    return busy ? QStringLiteral("Proxy connecting...") : QStringLiteral("Ready to connect");
}

QString recentTileSubtitle(const LocationNames& names) {
    const QString place = joinNonBlank({names.state, names.city});
    return place.isEmpty() ? QStringLiteral("Country level") : place;
}

} // namespace velmora
