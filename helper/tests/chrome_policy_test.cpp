/*
 * Tests of configureChromeWebRTC, with every policy, backup and marker path moved under a
 * temporary root. Each test switches the policy on and off over a different prior policy file. It
 * then checks the file's keys, its bytes and permission bits, and whether the backup and marker
 * files exist. The prior files cover none, an XML dictionary, a binary property list, an array
 * root, unreadable text, and a directory component that is a regular file. Property lists are
 * built and read with libplist.
 */
#include "chrome_policy.h"
#include "temp_directory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <plist/plist.h>
#include <string>

#include <sys/stat.h>

namespace velmora::helper {
namespace {

namespace fs = std::filesystem;
using velmora::testing::readBytes;
using velmora::testing::TempDirectory;
using velmora::testing::writeBytes;

// A prior XML policy file holding a foreign key next to the WebRTC key, to show that other keys
// survive and the original bytes return.
const std::string kOtherPolicies = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>HomepageLocation</key>
	<string>https://intranet.example</string>
	<key>WebRtcIPHandling</key>
	<string>default</string>
</dict>
</plist>
)";

// Well-formed property list whose root is an array, which cannot take a policy key.
const std::string kArrayRoot = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>x</string></array></plist>
)";

// Builds a one-key dictionary in binary form, so the test can check that such a file is read,
// rewritten as XML while on, and restored in binary afterwards.
std::string binaryPolicies() {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "BookmarkBarEnabled", plist_new_bool(1));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

// Masks st_mode with 07777 so only permission, setuid, setgid and sticky bits are compared; a
// failed stat gives 0.
unsigned permissions(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The policy file's string and boolean values by key; nullopt unless the file
// is an XML property list with a dictionary at its root.
std::optional<std::map<std::string, std::string>> xmlPolicies(const std::string& path) {
    std::string bytes = readBytes(path);
    // A binary file fails here even when it holds a dictionary, so the check also confirms that
    // the helper wrote XML.
    if (!bytes.starts_with("<?xml version=\"1.0\"")) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        if (key == nullptr) {
            break;
        }
        if (plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            values[key] = text;
            free(text);
        } else {
            // Values that are not strings (the binary fixture's boolean, for one) show up as this
            // placeholder, so the map can still be compared whole.
            values[key] = "<non-string>";
        }
        free(key);
    }
    free(it);
    plist_free(root);
    return values;
}

class ChromePolicyTest : public ::testing::Test {
protected:
    TempDirectory root;
    // Every path used by the code under test is derived from this per-test temporary root.
    ChromePolicyPaths paths = ChromePolicyPaths{}.under(root.path().string());

    ActionResult on() { return configureChromeWebRTC(true, paths); }
    ActionResult off() { return configureChromeWebRTC(false, paths); }

    // The managed state: expected keys in XML, the marker containing "managed", and mode 0644
    // whatever the prior mode was.
    void expectManagedWith(const std::map<std::string, std::string>& policies) {
        EXPECT_EQ(xmlPolicies(paths.policyFile), policies);
        EXPECT_EQ(readBytes(paths.markerFile), "managed");
        EXPECT_EQ(permissions(paths.policyFile), 0644u);
    }

    // Runs on, on, off over `prior` and checks the file is back as it was.
    void expectRestoredAfterOnOnOff(const std::string& prior, unsigned mode,
                                    const std::map<std::string, std::string>& whileOn) {
        writeBytes(paths.policyFile, prior);
        ::chmod(paths.policyFile.c_str(), mode);
        ASSERT_EQ(on(), ActionResult::succeeded());
        EXPECT_EQ(readBytes(paths.backupFile), prior);
        ASSERT_EQ(on(), ActionResult::succeeded());
        // A second "on" must not back up the helper's own file over the user's original.
        EXPECT_EQ(readBytes(paths.backupFile), prior) << "second on must keep the first backup";
        expectManagedWith(whileOn);

        ASSERT_EQ(off(), ActionResult::succeeded());
        // "Off" must restore the original bytes and mode and leave no backup or marker behind.
        EXPECT_EQ(readBytes(paths.policyFile), prior);
        EXPECT_EQ(permissions(paths.policyFile), mode);
        EXPECT_FALSE(fs::exists(paths.backupFile));
        EXPECT_FALSE(fs::exists(paths.markerFile));
    }
};

TEST_F(ChromePolicyTest, OwnPolicyFileComesAndGoes) {
    // A umask of 077 would make new directories 0700; the 0755 checks below show the helper sets
    // the modes it needs itself.
    const mode_t previous = ::umask(077);
    ASSERT_EQ(on(), ActionResult::succeeded());
    ::umask(previous);
    EXPECT_EQ(permissions(paths.policyDirectory), 0755u);
    EXPECT_EQ(permissions(paths.helperDirectory), 0755u);
    EXPECT_EQ(permissions(root / "Library"), 0755u);
    // With no prior file there is nothing to back up.
    EXPECT_FALSE(fs::exists(paths.backupFile));

    ASSERT_EQ(on(), ActionResult::succeeded());
    expectManagedWith({{"WebRtcIPHandling", "disable_non_proxied_udp"}});
    EXPECT_FALSE(fs::exists(paths.backupFile));

    ASSERT_EQ(off(), ActionResult::succeeded());
    EXPECT_FALSE(fs::exists(paths.policyFile));
    EXPECT_FALSE(fs::exists(paths.backupFile));
    EXPECT_FALSE(fs::exists(paths.markerFile));
    // Only the two directories remain: no temporary files are left behind.
    EXPECT_TRUE(fs::is_empty(paths.policyDirectory));
    EXPECT_TRUE(fs::is_empty(paths.helperDirectory));
}

TEST_F(ChromePolicyTest, PriorXmlPoliciesKeptAndRestoredByteForByte) {
    expectRestoredAfterOnOnOff(kOtherPolicies, 0600,
                               {{"HomepageLocation", "https://intranet.example"},
                                {"WebRtcIPHandling", "disable_non_proxied_udp"}});
}

TEST_F(ChromePolicyTest, PriorBinaryFileRewrittenAsXmlAndRestored) {
    // Expected keys while on show that the binary file's key was carried into the XML rewrite.
    expectRestoredAfterOnOnOff(
        binaryPolicies(), 0644,
        {{"BookmarkBarEnabled", "<non-string>"}, {"WebRtcIPHandling", "disable_non_proxied_udp"}});
}

TEST_F(ChromePolicyTest, PriorArrayRootReplacedByDictionaryAndRestored) {
    // The array root is not merged; while on, only the WebRTC key remains.
    expectRestoredAfterOnOnOff(kArrayRoot, 0644, {{"WebRtcIPHandling", "disable_non_proxied_udp"}});
}

TEST_F(ChromePolicyTest, UnreadablePriorFileFailsOnButKeepsABackup) {
    const std::string garbage = "not a property list\n";
    writeBytes(paths.policyFile, garbage);
    // The backup is taken before the file is parsed, so even a failed "on" leaves a copy, and no
    // marker is written.
    ActionResult result = on();
    EXPECT_FALSE(result.success);
    // The expected message contains a typographic apostrophe, so an ASCII quote would not match.
    EXPECT_NE(result.text.find("isn’t in the correct format"), std::string::npos) << result.text;
    EXPECT_EQ(readBytes(paths.policyFile), garbage);
    EXPECT_EQ(readBytes(paths.backupFile), garbage);
    EXPECT_FALSE(fs::exists(paths.markerFile));
}

TEST_F(ChromePolicyTest, OffLeavesAFileItNeverTouchedAlone) {
    // With nothing to restore, "off" still succeeds and creates the directories, leaving them
    // empty.
    ASSERT_EQ(off(), ActionResult::succeeded());
    EXPECT_TRUE(fs::is_directory(paths.policyDirectory));
    EXPECT_TRUE(fs::is_empty(paths.policyDirectory));
    EXPECT_TRUE(fs::is_empty(paths.helperDirectory));

    writeBytes(paths.policyFile, kOtherPolicies);
    // Without a marker, "off" treats the policy file as the user's and leaves its bytes untouched.
    ASSERT_EQ(off(), ActionResult::succeeded());
    EXPECT_EQ(readBytes(paths.policyFile), kOtherPolicies);
}

TEST_F(ChromePolicyTest, DirectoryThatIsAFileFailsWithTheSystemsReason) {
    // A regular file in place of the Library directory makes both directions fail with the path
    // followed by the system's error text.
    writeBytes(root / "Library", "x");
    for (bool enabled : {true, false}) {
        ActionResult result = configureChromeWebRTC(enabled, paths);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.text, root / "Library" + ": Not a directory");
    }
}

} // namespace
} // namespace velmora::helper
