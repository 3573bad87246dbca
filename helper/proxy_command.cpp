/*
 * Turns a client's command text into argument lists for the network settings tool and runs them.
 * checkProxyCommand cuts the text at "&&" and requires each piece to begin with the tool path. It
 * splits each piece with splitWords and accepts the piece only when its second word is a listed
 * proxy subcommand; one refused piece refuses the whole command, so runProxyCommand receives only
 * checked steps. runProxyCommand runs the steps through runCollecting into one pair of output and
 * error buffers. resultText turns those buffers into reply text: it checks that they are UTF-8 and
 * trims white space.
 */
#include "proxy_command.h"

#include "child_process.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

namespace velmora::helper {

namespace {

// The separator is cut wherever it appears, including inside quotes, before any quote is looked
// at.
constexpr std::string_view kStepSeparator = "&&";

// networksetup subcommands that read or change proxy settings. Everything else
// it offers (writing profiles to any path, DNS servers, …) is refused, because
// any process of the allowed user may send commands that run as root.
constexpr std::array<std::string_view, 20> kProxySubcommands = {
    "-setwebproxy",
    "-setsecurewebproxy",
    "-setsocksfirewallproxy",
    "-setwebproxystate",
    "-setsecurewebproxystate",
    "-setsocksfirewallproxystate",
    "-setproxybypassdomains",
    "-setproxyautodiscovery",
    "-setautoproxyurl",
    "-setautoproxystate",
    "-setpassiveftp",
    "-getwebproxy",
    "-getsecurewebproxy",
    "-getsocksfirewallproxy",
    "-getproxybypassdomains",
    "-getproxyautodiscovery",
    "-getautoproxyurl",
    "-getpassiveftp",
    "-listallnetworkservices",
    "-listnetworkserviceorder",
};

// Only these four bytes end an unquoted word; other control bytes stay part of the word.
bool isWordSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Strips only spaces and tabs, so a piece that starts with a line feed keeps it and then fails the
// tool-path prefix check.
std::string_view trimBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Always yields at least one piece: text without "&&" comes back whole, and a trailing "&&" adds
// an empty last piece, which checkProxyCommand then refuses.
std::vector<std::string_view> cutAtSeparators(std::string_view command) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto at = command.find(kStepSeparator);
        pieces.push_back(command.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        // Skips the two separator bytes so the next search starts after them, e.g. "a&&b" gives
        // "a" and then "b".
        command.remove_prefix(at + kStepSeparator.size());
    }
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Unequal lengths compare unequal, because std::equal is given both ranges.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Decodes one UTF-8 sequence at `text[i]`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates included).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& codePoint) {
    const auto byte = [&](size_t k) {
        return static_cast<unsigned char>(text[i + k]);
    };
    const unsigned char lead = byte(0);
    // Leads from 0x80 to 0xC1 get length 0: continuation bytes cannot start a sequence, and 0xC0
    // and 0xC1 could only encode overlong two-byte forms. Leads of 0xF5 and above would encode
    // values beyond U+10FFFF.
    size_t length = lead < 0x80   ? 1
                    : lead < 0xC2 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF5 ? 4
                                  : 0;
    // A sequence cut off by the end of the text is rejected here, before any continuation byte is
    // read.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    if (length == 1) {
        codePoint = lead;
        return 1;
    }
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For "é", C3 A9: 0xC3 & 0x1F = 0x03, and then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
    codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    // Two-byte overlongs are already refused through the lead byte; three- and four-byte ones are
    // found only after decoding, e.g. E0 80 80 decodes to 0.
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // F4 90 80 80 decodes to 0x110000 and is refused by the upper bound, even though its lead byte
    // passed.
    return (overlong || surrogate || codePoint > 0x10FFFF) ? 0 : length;
}

// Matches code points, not bytes, so a no-break space encoded as C2 A0 is trimmed as one unit.
bool isUnicodeWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Splits valid UTF-8 into code point boundaries; nullopt when the text is not UTF-8.
std::optional<std::vector<std::pair<size_t, char32_t>>> codePoints(std::string_view text) {
    std::vector<std::pair<size_t, char32_t>> points;
    for (size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0) {
            return std::nullopt;
        }
        // Each entry pairs the byte offset of a code point with its value, so trimming can later
        // cut the original bytes at code point boundaries.
        points.emplace_back(i, codePoint);
        i += length;
    }
    return points;
}

} // namespace

// Builds each word in `word`; inWord, rather than an empty `word`, decides whether a word ends, so
// '' and "" still produce an empty argument.
std::optional<Step> splitWords(std::string_view step) {
    Step words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < step.size(); ++i) {
        const char c = step[i];
        if (isWordSeparator(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        // Inside single quotes every byte, backslash included, is copied as is up to the next
        // single quote.
        if (c == '\'') {
            auto close = step.find('\'', i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            word.append(step.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= step.size()) {
                    return std::nullopt;
                }
                if (step[i] == '"') {
                    break;
                }
                // Inside double quotes a backslash escapes only " and \; before any other byte it
                // stays in the word, so "USB \"LAN\"" becomes USB "LAN".
                if (step[i] == '\\' && i + 1 < step.size() &&
                    (step[i + 1] == '"' || step[i + 1] == '\\')) {
                    ++i;
                }
                word += step[i];
            }
        } else if (c == '\\' && i + 1 < step.size()) {
            word += step[++i];
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

bool isProxySubcommand(std::string_view subcommand) {
    return std::any_of(
        kProxySubcommands.begin(), kProxySubcommands.end(),
        [&](std::string_view allowed) { return equalsIgnoringCase(subcommand, allowed); });
}

std::optional<std::vector<Step>> checkProxyCommand(std::string_view command,
                                                   std::string_view toolPath) {
    std::vector<Step> steps;
    for (std::string_view piece : cutAtSeparators(command)) {
        // This prefix check runs on the raw text before quotes are removed, so a piece whose tool
        // path is quoted or preceded by a line feed is refused.
        if (!trimBlanks(piece).starts_with(toolPath)) {
            return std::nullopt;
        }
        auto words = splitWords(piece);
        // The exact comparison with the first word refuses longer paths that only share the
        // prefix, such as the tool path followed by "x".
        if (!words || words->size() < 2 || words->front() != toolPath ||
            !isProxySubcommand((*words)[1])) {
            return std::nullopt;
        }
        // Steps are collected only after every piece is checked, so a refused last piece means no
        // step runs at all.
        steps.push_back(std::move(*words));
    }
    return steps;
}

ActionResult runProxyCommand(const std::vector<Step>& steps) {
    std::string standardOutput;
    std::string standardError;
    for (const Step& step : steps) {
        // The same two buffers are passed to every step, and they are also what the failure and
        // success texts are built from.
        ChildOutcome outcome = runCollecting(step, standardOutput, standardError);
        // A nonzero startError is an errno value turned into the system's message, such as "No
        // such file or directory".
        if (outcome.startError != 0) {
            return ActionResult::failed(std::generic_category().message(outcome.startError));
        }
        if (!outcome.exitedWithZero) {
            return ActionResult::failed(resultText(standardOutput, standardError));
        }
    }
    // Even a successful run carries the trimmed text, for example a warning a tool printed.
    return ActionResult{true, resultText(standardOutput, standardError)};
}

std::string resultText(const std::string& standardOutput, const std::string& standardError) {
    // Standard error wins as soon as it holds any byte, even white space alone.
    const std::string& collected = standardError.empty() ? standardOutput : standardError;
    auto points = codePoints(collected);
    if (!points) {
        return {};
    }
    auto isSpace = [](const auto& point) {
        return isUnicodeWhiteSpace(point.second);
    };
    auto first = std::find_if_not(points->begin(), points->end(), isSpace);
    auto last = std::find_if_not(points->rbegin(), points->rend(), isSpace);
    // Only white space (or nothing) was collected, so the trimmed text is empty; last is known not
    // to be past the end once this check is passed.
    if (first == points->end()) {
        return {};
    }
    // last.base() is the code point after the last non-space one.
    const size_t begin = first->first;
    // For "  ok\n" the non-space code points are 'o' at offset 2 and 'k' at offset 3; last.base()
    // points at the line feed at offset 4, so the substring is "ok".
    const size_t end = last.base() == points->end() ? collected.size() : last.base()->first;
    return collected.substr(begin, end - begin);
}

} // namespace velmora::helper
