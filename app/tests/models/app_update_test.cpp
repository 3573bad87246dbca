/*
 * Table test of AppUpdateInfo::fromJson, where each expected value lists version name, title,
 * notes, download URL and force flag. A null counts as absent, so the default title appears only
 * then, and values that are not text are taken by their JSON text form. release_notes win over
 * message whenever they are present and not null, even when empty, and only the literal true
 * forces the update.
 */
#include "model_printers.h"
#include "models/app_update.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(AppUpdateInfo, ReadsEachKeyByItsTextForm) {
    struct Case {
        const char* name;
        const char* answer;
        AppUpdateInfo expected;
    };
    const std::vector<Case> cases = {
        {"empty answer", "{}", {"", "Velmora update available", "", "", false}},
        {"nulls are absent",
         R"({"version_name": null, "title": null, "release_notes": null, "message": null,
             "download_url": null, "force_update": null})",
         {"", "Velmora update available", "", "", false}},
        {"full answer",
         R"({"version_name": "2.1.0", "version_code": 21, "title": "New", "release_notes": "Fixes",
             "download_url": "https://example.com/v.dmg", "force_update": true})",
         {"2.1.0", "New", "Fixes", "https://example.com/v.dmg", true}},
        {"numbers by their text form",
         R"({"version_name": 2.0, "title": 7, "download_url": 1})",
         {"2.0", "7", "", "1", false}},
        {"blank title kept for the screen to judge",
         R"({"title": "  "})",
         {"", "  ", "", "", false}},
        {"message stands in for notes",
         R"({"message": "From message"})",
         {"", "Velmora update available", "From message", "", false}},
        {"notes win over message",
         R"({"release_notes": "Notes", "message": "Message"})",
         {"", "Velmora update available", "Notes", "", false}},
        {"null notes fall through to message",
         R"({"release_notes": null, "message": "M"})",
         {"", "Velmora update available", "M", "", false}},
        {"present empty notes still win",
         R"({"release_notes": "", "message": "M"})",
         {"", "Velmora update available", "", "", false}},
        {"notes as a list",
         R"({"release_notes": ["a", "b"]})",
         {"", "Velmora update available", R"(["a","b"])", "", false}},
        {"force only for literal true",
         R"({"force_update": "true"})",
         {"", "Velmora update available", "", "", false}},
        {"force as one is not true",
         R"({"force_update": 1})",
         {"", "Velmora update available", "", "", false}},
    };
    // Every answer must be valid JSON, since Json::parse throws on anything else; the case name is
    // printed with each mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(AppUpdateInfo::fromJson(Json::parse(c.answer)), c.expected) << c.name;
    }
}

} // namespace
} // namespace velmora
