/*
 * Tests mergeLocationTrees and mergeLocationItems, which combine a base list of places with an
 * incoming one. The helpers read JSON text into countries or items, and the results are compared
 * as compact JSON text, so order, code case and left-out members all count. Each case is a table
 * row of base, incoming and expected merged text, named in failures through SCOPED_TRACE.
 */
#include "models/location_merge.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Expects the text to be a JSON array of country records and reads each element in order.
QList<LocationCountry> countries(const char* json) {
    QList<LocationCountry> list;
    for (const Json& map : Json::parse(json)) {
        list.append(LocationCountry::fromJson(map));
    }
    return list;
}

// Same as countries, but each element is read as a single place with LocationItem::fromJson.
QList<LocationItem> items(const char* json) {
    QList<LocationItem> list;
    for (const Json& map : Json::parse(json)) {
        list.append(LocationItem::fromJson(map));
    }
    return list;
}

// One row: the base and incoming lists as JSON text, and the merged list written in the writers'
// compact form.
struct MergeCase {
    const char* name;
    const char* base;
    const char* incoming;
    const char* merged;
};

// Writes items as compactJson writes countries, so item results can be compared as text; dump with
// no indent gives the compact form.
std::string itemsJson(const QList<LocationItem>& list) {
    Json json = Json::array();
    for (const LocationItem& item : list) {
        json.push_back(item.toJson());
    }
    return json.dump();
}

// First case: the incoming FR and US come first, in their order, and the base-only DE follows.
// Codes come out upper-cased ("us" becomes "US"), the incoming name "USA" wins, and Ohio, from the
// incoming list, leads Texas, from the base. Regions and cities read from either list end up in
// one country.
TEST(MergeLocationTrees, IncomingDecidesOrderCodesAndNamesBaseOnlyFollows) {
    const std::vector<MergeCase> cases = {
        {"regions of a shared country are merged, the incoming country's code and name win",
         R"([{"code":"US","name":"United States","states":[{"code":"TX","name":"Texas"}]},
             {"code":"DE","name":"Germany"}])",
         R"([{"code":"fr","name":"France"},
             {"code":"us","name":"USA","states":[{"code":"OH","name":"Ohio"}]}])",
         R"([{"code":"FR","name":"France","states":[],"cities":[]},)"
         R"({"code":"US","name":"USA","states":[{"code":"OH","name":"Ohio"},)"
         R"({"code":"TX","name":"Texas"}],"cities":[]},)"
         R"({"code":"DE","name":"Germany","states":[],"cities":[]}])"},
        {"an empty base gives the incoming list", "[]", R"([{"code":"FR","name":"France"}])",
         R"([{"code":"FR","name":"France","states":[],"cities":[]}])"},
        {"an empty incoming list gives the base", R"([{"code":"FR","name":"France"}])", "[]",
         R"([{"code":"FR","name":"France","states":[],"cities":[]}])"},
        {"a later duplicate in the base is the one merged; both stay when not matched",
         R"([{"code":"US","name":"A","cities":["Old"]},{"code":"US","name":"B","cities":["New"]},
             {"code":"CA","name":"C1"},{"code":"CA","name":"C2"}])",
         R"([{"code":"US","name":"US","cities":["Extra"]}])",
         R"([{"code":"US","name":"US","states":[],"cities":[{"code":"","name":"Extra"},)"
         R"({"code":"","name":"New"}]},)"
         R"({"code":"CA","name":"C1","states":[],"cities":[]},)"
         R"({"code":"CA","name":"C2","states":[],"cities":[]}])"},
        {"direct cities of a shared country are merged too",
         R"([{"code":"GB","name":"UK","cities":["London","Leeds"]}])",
         R"([{"code":"GB","name":"United Kingdom","cities":["Leeds","York"]}])",
         R"([{"code":"GB","name":"United Kingdom","states":[],"cities":[)"
         R"({"code":"","name":"Leeds"},{"code":"","name":"York"},{"code":"","name":"London"}]}])"},
    };
    for (const MergeCase& c : cases) {
        // SCOPED_TRACE puts the case's name on every failure inside this iteration.
        SCOPED_TRACE(c.name);
        // The expected text is parsed and dumped again, so the spacing and line breaks in the
        // literals do not affect the comparison.
        EXPECT_EQ(compactJson(mergeLocationTrees(countries(c.base), countries(c.incoming))),
                  Json::parse(c.merged).dump());
    }
}

// Matching keys are compared trimmed, lower-cased and with inner white space folded, so "New
// York" meets "new york". The merged item takes the incoming name as written ("austin"). A code "
// tx " matches "tx" whatever the names, and comes out as "TX". A parent name is taken from the
// base only when the incoming item has none.
TEST(MergeLocationItems, MatchesByTrimmedLowerCasedCodeElseNameAndMergesDownwards) {
    const std::vector<MergeCase> cases = {
        {"items without codes match by trimmed lower-cased name, inner white space folded",
         R"([{"name":"Austin"},{"name":"Dallas"},{"name":"New  York"}])",
         R"([{"name":"  austin "},{"name":"new york"}])",
         R"([{"code":"","name":"austin"},{"code":"","name":"new york"},)"
         R"({"code":"","name":"Dallas"}])"},
        {"codes match whatever the names say", R"([{"code":"tx","name":"Texas"}])",
         R"([{"code":" tx ","name":"Tejas"}])", R"([{"code":"TX","name":"Tejas"}])"},
        {"the base's parent name is kept when the incoming item has none",
         R"([{"name":"Austin","parent_name":"Texas"}])", R"([{"name":"Austin"}])",
         R"([{"code":"","name":"Austin","parent_name":"Texas"}])"},
        {"the incoming parent name wins", R"([{"name":"Austin","parent_name":"Texas"}])",
         R"([{"name":"Austin","parent_name":"Travis"}])",
         R"([{"code":"","name":"Austin","parent_name":"Travis"}])"},
        {"cities of matched regions are merged in turn",
         R"([{"code":"TX","name":"Texas","cities":["Austin","Waco"]}])",
         R"([{"code":"TX","name":"Texas","cities":["Dallas","austin"]}])",
         R"([{"code":"TX","name":"Texas","cities":[)"
         R"({"code":"","name":"Dallas"},{"code":"","name":"austin"},{"code":"","name":"Waco"}]}])"},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case shows the merge going down a level: the cities of the matched Texas merge
        // as Dallas, austin (incoming order), then Waco from the base.
        EXPECT_EQ(itemsJson(mergeLocationItems(items(c.base), items(c.incoming))),
                  Json::parse(c.merged).dump());
    }
}

// Codes meet case-insensitively and keep the base's case ("AUSTIN"). Coded and uncoded places meet
// by name in either direction, but two different codes never merge. Incoming uncoded duplicates
// claim the base's coded places one each, in base order. A single uncoded base place is taken only
// by the first coded one (S1 gets parent "Old", S2 does not). A code match is tried before a name
// match, so base "A" is taken and the uncoded Austin stays.
TEST(MergeLocationItems, PlacesWithAndWithoutCodesMeetByName) {
    const std::vector<MergeCase> cases = {
        {"the service's code meets the built-in code", R"([{"code":"AUSTIN","name":"Austin"}])",
         R"([{"code":"austin","name":"Austin City"}])",
         R"([{"code":"AUSTIN","name":"Austin City"}])"},
        {"a coded place meets an uncoded one of its name and takes the base's parent",
         R"([{"name":" new   york ","parent_name":"New York State"}])",
         R"([{"code":"NEW_YORK","name":"New York"}])",
         R"([{"code":"NEW_YORK","name":"New York","parent_name":"New York State"}])"},
        {"an uncoded place meets a coded one of its name and keeps the code",
         R"([{"code":"AUSTIN","name":"Austin","parent_name":"Travis"}])", R"([{"name":"austin"}])",
         R"([{"code":"AUSTIN","name":"austin","parent_name":"Travis"}])"},
        {"two towns of one name with different codes stay two",
         R"([{"code":"SPRINGFIELD_IL","name":"Springfield"}])",
         R"([{"code":"SPRINGFIELD_MO","name":"Springfield"}])",
         R"([{"code":"SPRINGFIELD_MO","name":"Springfield"},)"
         R"({"code":"SPRINGFIELD_IL","name":"Springfield"}])"},
        {"uncoded places take the coded ones of their name one each, in the base's order",
         R"([{"code":"S1","name":"Springfield","parent_name":"A"},)"
         R"({"code":"S2","name":"Springfield","parent_name":"B"}])",
         R"([{"name":"Springfield"},{"name":"Springfield"}])",
         R"([{"code":"S1","name":"Springfield","parent_name":"A"},)"
         R"({"code":"S2","name":"Springfield","parent_name":"B"}])"},
        {"coded places take the uncoded one of their name once",
         R"([{"name":"Springfield","parent_name":"Old"}])",
         R"([{"code":"S1","name":"Springfield"},{"code":"S2","name":"Springfield"}])",
         R"([{"code":"S1","name":"Springfield","parent_name":"Old"},)"
         R"({"code":"S2","name":"Springfield"}])"},
        {"a code takes its own place before an uncoded one of its name",
         R"([{"name":"Austin","parent_name":"Old"},{"code":"A","name":"Austin"}])",
         R"([{"code":"A","name":"Austin"}])",
         R"([{"code":"A","name":"Austin"},{"code":"","name":"Austin","parent_name":"Old"}])"},
        {"incoming order first, then the base's own places in theirs",
         R"([{"code":"A","name":"Alpha"},{"name":"Beta"},{"code":"C","name":"Gamma"},)"
         R"({"name":"Delta"}])",
         R"([{"code":"C","name":"Gamma"},{"name":"Epsilon"},{"name":"Alpha"}])",
         R"([{"code":"C","name":"Gamma"},{"code":"","name":"Epsilon"},{"code":"A","name":"Alpha"},)"
         R"({"code":"","name":"Beta"},{"code":"","name":"Delta"}])"},
    };
    for (const MergeCase& c : cases) {
        // In the last case, the three incoming places come first, with Alpha meeting the coded
        // base A by name. The unmatched Beta and Delta follow in the base's order.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemsJson(mergeLocationItems(items(c.base), items(c.incoming))),
                  Json::parse(c.merged).dump());
    }
}

// A city code only meets an uncoded city of the same name in the region that lists it. Texas's
// Austin becomes AUSTIN_TX, while Minnesota's Austin stays uncoded in the base-only region MN,
// which follows TX.
TEST(MergeLocationTrees, ACodedCityMeetsTheUncodedOneOfItsOwnRegionOnly) {
    const char* base = R"([{"code":"US","states":[{"code":"TX","name":"Texas","cities":["Austin"]},
                                                   {"code":"MN","name":"Minnesota","cities":["Austin"]}]}])";
    const char* incoming = R"([{"code":"US","states":[{"code":"TX","name":"Texas",
                                 "cities":[{"code":"AUSTIN_TX","name":"Austin"}]}]}])";
    // Neither list gives the country a name, so it falls back to its code "US". The country's
    // empty direct-city list is still written as [].
    EXPECT_EQ(compactJson(mergeLocationTrees(countries(base), countries(incoming))),
              R"([{"code":"US","name":"US","states":[)"
              R"({"code":"TX","name":"Texas","cities":[{"code":"AUSTIN_TX","name":"Austin"}]},)"
              R"({"code":"MN","name":"Minnesota","cities":[{"code":"","name":"Austin"}]}],)"
              R"("cities":[]}])");
}

} // namespace
} // namespace velmora
