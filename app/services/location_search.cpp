#include "services/location_search.h"

#include "models/location_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

using Index = LocationTree::Index;

// How well an entry matches: exact, prefix, anywhere. Smaller is better.
enum Rank : uint8_t { kExact = 0, kPrefix = 1, kInside = 2, kNoMatch = 3 };

Rank rankIn(std::string_view text, std::string_view q) {
    const size_t at = text.find(q);
    if (at == std::string_view::npos) {
        return kNoMatch;
    }
    if (at > 0) {
        return kInside;
    }
    return text.size() == q.size() ? kExact : kPrefix;
}

// How a code ranks an entry. A code equal to a query of two characters or more is
// an exact hit; one that holds a query of three or more a prefix or inside hit.
// A code that merely starts with a shorter query does not match, but still lifts
// an entry found by its name to a prefix hit.
struct CodeRank {
    Rank rank = kNoMatch;
    bool matches = false;
};

CodeRank rankCode(std::string_view code, std::string_view q) {
    const Rank rank = rankIn(code, q);
    if (rank == kNoMatch) {
        return {};
    }
    if (q.size() < 2) {
        return {rank == kInside ? kNoMatch : kPrefix, false};
    }
    if (q.size() < 3) {
        return {rank == kInside ? kNoMatch : rank, rank == kExact};
    }
    return {rank, true};
}

// Other names people type for a country, folded.
struct CountryAlias {
    std::string_view code;
    std::string_view name;
};

constexpr std::array<CountryAlias, 16> kCountryAliases = {{
    {"GB", "uk"},
    {"GB", "great britain"},
    {"GB", "britain"},
    {"US", "usa"},
    {"US", "america"},
    {"US", "united states of america"},
    {"NL", "holland"},
    {"AE", "uae"},
    {"CZ", "czech republic"},
    {"RU", "russia"},
    {"TR", "turkey"},
    {"CI", "ivory coast"},
    {"CV", "cape verde"},
    {"SZ", "swaziland"},
    {"MK", "macedonia"},
    {"VA", "vatican"},
}};

// Whether the folded country code is the alias's.
bool isCodeOf(const CountryAlias& alias, std::string_view foldedCode) {
    return foldedCode.size() == alias.code.size() &&
           std::equal(foldedCode.begin(), foldedCode.end(), alias.code.begin(),
                      [](char a, char b) { return a == static_cast<char>(b - 'A' + 'a'); });
}

// The best `cap` hits so far in a bounded max-heap of sort keys (rank, then
// place in the prepared order, then entry): a hit that cannot make the cut
// costs one comparison, and nothing is allocated.
class BestHits {
public:
    explicit BestHits(qsizetype cap)
        : cap_(static_cast<size_t>(cap)) {}

    void offer(Rank rank, uint32_t place, Index entry) {
        const uint64_t key = uint64_t(rank) << 62U | uint64_t(place) << 31U | entry;
        if (size_ < cap_) {
            keys_[size_++] = key;
            std::push_heap(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_));
        } else if (key < keys_[0]) {
            std::pop_heap(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_));
            keys_[size_ - 1] = key;
            std::push_heap(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_));
        }
    }

    size_t cap() const { return cap_; }

    // Whether a hit inside a name can no longer get in.
    bool keepsOnlyPrefixes() const { return size_ == cap_ && (keys_[0] >> 62U) < kInside; }

    // The entries kept, best first; spends the heap.
    QList<Index> bestFirst() {
        std::sort_heap(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_));
        QList<Index> entries;
        entries.reserve(static_cast<qsizetype>(size_));
        for (size_t i = 0; i < size_; ++i) {
            entries.append(static_cast<Index>(keys_[i] & 0x7fffffffU));
        }
        return entries;
    }

private:
    static constexpr size_t kLargestCap = LocationSearchResults::kMaxCities;
    std::array<uint64_t, kLargestCap> keys_{};
    size_t size_ = 0;
    size_t cap_;
};

// Which shared keys a search has met, stamped with the search's number instead
// of cleared, and kept per thread, so that a search allocates only its result.
class SeenKeys {
public:
    void startSearch(uint32_t keyCount) {
        if (stamps_.size() < keyCount) {
            stamps_.resize(keyCount, 0);
        }
        if (++stamp_ == 0) { // wrapped: old stamps could pass for new ones
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
    }

    // False for a key met before in this search.
    bool meet(uint32_t key) {
        uint32_t& seen = stamps_[key];
        const bool first = seen != stamp_;
        seen = stamp_;
        return first;
    }

private:
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

struct CodeHit {
    Index entry;
    CodeRank rank;
};

// Where q first occurs in text from `from` on, or npos. Sixteen places at a time,
// a place is a candidate only when it holds q's first two bytes and the place
// where q would end holds its last, so that the full comparison runs rarely (and
// for queries of up to three bytes never).
size_t findFrom(std::string_view text, size_t from, std::string_view q) {
#if defined(__SSE2__)
    if (q.size() >= 2 && text.size() >= from + q.size()) {
        const size_t last = q.size() - 1;
        const size_t end = text.size() - last; // places where q could start
        const __m128i first = _mm_set1_epi8(q[0]);
        const __m128i second = _mm_set1_epi8(q[1]);
        const __m128i ending = _mm_set1_epi8(q.back());
        const auto bytesAt = [&](size_t place) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + place));
        };
        size_t base = from;
        for (; base + 16 <= end; base += 16) {
            const __m128i candidates =
                _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytesAt(base), first),
                                            _mm_cmpeq_epi8(bytesAt(base + 1), second)),
                              _mm_cmpeq_epi8(bytesAt(base + last), ending));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates));
            while (mask != 0) {
                const size_t place = base + static_cast<size_t>(std::countr_zero(mask));
                if (q.size() <= 3 ||
                    std::memcmp(text.data() + place + 2, q.data() + 2, last - 2) == 0) {
                    return place;
                }
                mask &= mask - 1;
            }
        }
        return text.find(q, base); // the last few places
    }
#endif
    return text.find(q, from);
}

// Walks one column's entries that match q, in catalogue order, and offers each
// to `found` unless an earlier match had its key.
class ColumnSearch {
public:
    ColumnSearch(const LocationSearchColumn& column, std::string_view q, BestHits& found)
        : column_(column)
        , q_(q)
        , found_(found)
        , sharedKey_(column.sharedKeys.begin()) {
        thread_local SeenKeys seen;
        seen_ = &seen;
        seen_->startSearch(column.sharedKeyCount);
    }

    // Codes that are not canonical codes of their names, checked one by one
    // (there are few); canonical codes need checking only for a query that
    // holds "_", since otherwise they find exactly what their names find.
    void findCodes(const std::function<std::string(Index)>& canonicalCode) {
        for (size_t i = 0; i < column_.codeEntries.size(); ++i) {
            if (const CodeRank rank = rankCode(column_.code(i), q_); rank.rank != kNoMatch) {
                codeHits_.push_back({column_.codeEntries[i], rank});
            }
        }
        if (canonicalCode && q_.find('_') != std::string_view::npos) {
            std::vector<CodeHit> canonical;
            for (Index entry = 0; entry < column_.size(); ++entry) {
                const std::string code = canonicalCode(entry);
                if (const CodeRank rank = rankCode(code, q_); !code.empty() && rank.matches) {
                    canonical.push_back({entry, rank});
                }
            }
            std::vector<CodeHit> merged;
            std::merge(codeHits_.begin(), codeHits_.end(), canonical.begin(), canonical.end(),
                       std::back_inserter(merged),
                       [](const CodeHit& a, const CodeHit& b) { return a.entry < b.entry; });
            codeHits_ = std::move(merged);
        }
        nextCode_ = codeHits_.begin();
    }

    // Every name holding q is found with one scan of the column's text; once
    // the best hits are all prefix hits, only names starting with q can still
    // count, and the rest of the column is scanned for a zero byte and q.
    void findNames() {
        if (hasEnoughPrefixHits()) {
            findPrefixesFrom(0);
            return;
        }
        const std::string_view text = column_.folded;
        const size_t entries = column_.size();
        Index entry = 0;
        while (entry < entries) {
            if (found_.keepsOnlyPrefixes()) {
                findPrefixesFrom(entry);
                return;
            }
            const size_t at = findFrom(text, column_.starts[entry], q_);
            if (at == std::string_view::npos) {
                break;
            }
            entry = entryAt(at, entry);
            const Rank rank = at > column_.starts[entry]
                                  ? kInside
                                  : (column_.name(entry).size() == q_.size() ? kExact : kPrefix);
            takeCodesBefore(entry);
            take(entry, rank);
            ++entry;
        }
        takeCodesBefore(static_cast<Index>(entries));
    }

private:
    // Whether names starting with q fill the results by themselves, so that no
    // name holding q further in can get in: then only they need finding. Asked
    // only for short queries, which many names hold; a longer one is rare enough
    // for one scan to find all of its hits.
    bool hasEnoughPrefixHits() const {
        if (q_.size() > kShortQuery) {
            return false;
        }
        std::string marked(1, '\0');
        marked += q_;
        const std::string_view text = column_.folded;
        size_t counted = 0;
        for (size_t at = findFrom(text, 0, marked); at != std::string_view::npos;
             at = findFrom(text, at + 1, marked)) {
            // An entry whose key another one shares may be left out as a duplicate.
            const Index entry = entryAt(at + 1, 0);
            const bool shared = std::binary_search(
                column_.sharedKeys.begin(), column_.sharedKeys.end(), std::pair(entry, 0U),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            if (!shared && ++counted >= found_.cap()) {
                return true;
            }
        }
        return false;
    }

    // The entry whose name holds the place `at`, searching from `first` on: a few
    // steps ahead first, since hits are often close together.
    Index entryAt(size_t at, Index first) const {
        const auto place = static_cast<uint32_t>(at);
        for (Index entry = first; entry < first + 4 && entry + 1 < column_.starts.size(); ++entry) {
            if (column_.starts[entry + 1] > place) {
                return entry;
            }
        }
        const auto after =
            std::upper_bound(column_.starts.begin() + first + 1, column_.starts.end() - 1, place);
        return static_cast<Index>(after - column_.starts.begin()) - 1;
    }

    // Names starting with q, and the entries that need a full look whatever their
    // rank (those found by code, and those whose key another entry shares), in
    // catalogue order from `entry` on.
    void findPrefixesFrom(Index entry) {
        const std::string_view text = column_.folded;
        std::string marked(1, '\0');
        marked += q_;
        size_t at = findFrom(text, column_.starts[entry] - 1, marked);
        while (true) {
            const Index prefixEntry = at == std::string_view::npos ? kEnd : entryAt(at + 1, entry);
            const Index lookEntry = std::min(nextCodeEntry(entry), nextSharedEntry(entry));
            const Index next = std::min(prefixEntry, lookEntry);
            if (next == kEnd) {
                break;
            }
            takeCodesBefore(next);
            if (next == lookEntry) {
                take(next, rankIn(column_.name(next), q_)); // its key may matter
            } else {
                take(next, column_.name(next).size() == q_.size() ? kExact : kPrefix);
            }
            entry = next + 1;
            if (next == prefixEntry) {
                at = findFrom(text, column_.starts[entry] - 1, marked);
            }
        }
        takeCodesBefore(kEnd);
    }

    static constexpr Index kEnd = UINT32_MAX;
    static constexpr size_t kShortQuery = 3; // bytes

    Index nextCodeEntry(Index from) {
        while (nextCode_ != codeHits_.end() && nextCode_->entry < from) {
            ++nextCode_;
        }
        return nextCode_ != codeHits_.end() ? nextCode_->entry : kEnd;
    }

    Index nextSharedEntry(Index from) {
        while (sharedKey_ != column_.sharedKeys.end() && sharedKey_->first < from) {
            ++sharedKey_;
        }
        return sharedKey_ != column_.sharedKeys.end() ? sharedKey_->first : kEnd;
    }

    bool hasSharedKey(Index entry) {
        while (sharedKey_ != column_.sharedKeys.end() && sharedKey_->first < entry) {
            ++sharedKey_;
        }
        return sharedKey_ != column_.sharedKeys.end() && sharedKey_->first == entry;
    }

    // Entries found only by their code, up to `entry`.
    void takeCodesBefore(Index entry) {
        for (; nextCode_ != codeHits_.end() && nextCode_->entry < entry; ++nextCode_) {
            if (nextCode_->rank.matches) {
                offer(nextCode_->entry, nextCode_->rank.rank);
            }
        }
    }

    // An entry whose name was looked at: the better of its name's and its code's
    // rank, when either matches.
    void take(Index entry, Rank nameRank) {
        Rank rank = nameRank;
        bool matches = nameRank != kNoMatch;
        if (nextCode_ != codeHits_.end() && nextCode_->entry == entry) {
            rank = std::min(rank, nextCode_->rank.rank);
            matches = matches || nextCode_->rank.matches;
            ++nextCode_;
        }
        if (matches) {
            offer(entry, rank);
        }
    }

    void offer(Index entry, Rank rank) {
        if (hasSharedKey(entry) && !seen_->meet(sharedKey_->second)) {
            return;
        }
        found_.offer(rank, column_.place[entry], entry);
    }

    const LocationSearchColumn& column_;
    std::string_view q_;
    BestHits& found_;
    SeenKeys* seen_ = nullptr;
    std::vector<CodeHit> codeHits_;
    std::vector<CodeHit>::const_iterator nextCode_;
    std::vector<std::pair<uint32_t, uint32_t>>::const_iterator sharedKey_;
};

QList<Index> searchColumn(const LocationSearchColumn& column, std::string_view q, qsizetype cap,
                          const std::function<std::string(Index)>& canonicalCode = {}) {
    BestHits found(cap);
    ColumnSearch search(column, q, found);
    search.findCodes(canonicalCode);
    search.findNames();
    return found.bestFirst();
}

// Countries are few: each is checked by its name, its code and the other names
// people use for it, and listed once, at its best rank.
QList<Index> searchCountries(const LocationTree& tree, std::string_view q) {
    const LocationSearchColumn& column = tree.countryColumn();
    std::vector<CodeRank> byCode(column.size());
    std::vector<Rank> byAlias(column.size(), kNoMatch);
    for (size_t i = 0; i < column.codeEntries.size(); ++i) {
        const Index country = column.codeEntries[i];
        byCode[country] = rankCode(column.code(i), q);
        for (const CountryAlias& alias :
             q.size() < 2 ? std::span<const CountryAlias>() : std::span(kCountryAliases)) {
            if (isCodeOf(alias, column.code(i))) {
                byAlias[country] = std::min(byAlias[country], rankIn(alias.name, q));
            }
        }
    }
    BestHits found(LocationSearchResults::kMaxCountries);
    for (Index entry = 0; entry < column.size(); ++entry) {
        const Rank byName = rankIn(column.name(entry), q);
        if (byName != kNoMatch || byCode[entry].matches || byAlias[entry] != kNoMatch) {
            found.offer(std::min({byName, byCode[entry].rank, byAlias[entry]}), column.place[entry],
                        entry);
        }
    }
    return found.bestFirst();
}

} // namespace

LocationSearchResults searchLocations(const std::shared_ptr<const LocationTree>& tree,
                                      const QString& query) {
    LocationSearchResults results;
    const std::string q = foldLocationText(query).toStdString();
    // A zero byte ends each name in the scanned text; no name holds one.
    if (q.empty() || !tree || q.find('\0') != std::string::npos) {
        return results;
    }
    results.tree = tree;
    results.countries = searchCountries(*tree, q);
    results.states = searchColumn(tree->regionColumn(), q, LocationSearchResults::kMaxStates);
    const LocationSearchColumn& cities = tree->cityColumn();
    results.cities =
        searchColumn(cities, q, LocationSearchResults::kMaxCities, [&](Index city) -> std::string {
            return tree->hasCanonicalCode(city) ? canonicalLocationCode(cities.name(city))
                                                : std::string();
        });
    return results;
}

} // namespace velmora
