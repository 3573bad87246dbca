/*
 * Turns the browser's WebRTC policy on or off in its managed-policy property list, using libplist
 * to parse and rewrite the file. configureChromeWebRTC creates both directories, then switchOn or
 * switchOff works through the file_ops helpers. Three files share the state: the policy file, a
 * backup of a policy file that existed before, and a marker saying the helper wrote the policy.
 * The backup is taken only for a file the helper did not write, and switching off restores it or
 * deletes the helper's own file before dropping the marker.
 */
#include "chrome_policy.h"

#include "file_ops.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <plist/plist.h>

#include <sys/stat.h>

namespace velmora::helper {

namespace {

using files::ErrorText;

// Lets unique_ptr free libplist trees with plist_free, so every early return in this file releases
// the parsed nodes.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

constexpr const char* kNotAPropertyList =
    "The data couldn’t be read because it isn’t in the correct format.";

// Parses a property list of either format; nullptr when the bytes are not one.
PlistPtr parsePropertyList(const std::string& bytes) {
    // Empty input is never a property list, and libplist takes a 32-bit length, so larger input is
    // refused before the cast below could truncate it.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    plist_t root = nullptr;
    // The return code is not checked: root stays nullptr when parsing fails, which callers read as
    // "not a property list".
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

std::string toXml(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // A null buffer gives an empty string, which switchOn reports as a failure to write.
    std::string text = xml != nullptr ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

// The dictionary to start from: the current policy file's, or an empty one when
// there is no readable file or its root is not a dictionary.
PlistPtr currentPolicies(const std::string& policyFile, std::string& error) {
    // A missing or unreadable file is not an error; the policy starts from an empty dictionary.
    auto bytes = files::read(policyFile);
    if (!bytes) {
        return PlistPtr(plist_new_dict());
    }
    PlistPtr root = parsePropertyList(*bytes);
    if (!root) {
        error = policyFile + ": " + kNotAPropertyList;
        return nullptr;
    }
    // A valid property list whose root is not a dictionary is replaced, not merged into.
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        return PlistPtr(plist_new_dict());
    }
    return root;
}

ErrorText switchOn(const ChromePolicyPaths& paths) {
    // Once the marker exists, the current file is the helper's own and must not overwrite the
    // backup of the file that was there before.
    if (files::exists(paths.policyFile) && !files::exists(paths.backupFile) &&
        !files::exists(paths.markerFile)) {
        if (auto error = files::copy(paths.policyFile, paths.backupFile)) {
            return error;
        }
    }
    std::string parseError;
    PlistPtr policies = currentPolicies(paths.policyFile, parseError);
    if (!policies) {
        return parseError;
    }
    // Sets or overwrites only this key, keeping every other policy; the dictionary takes ownership
    // of the new string node.
    plist_dict_set_item(policies.get(), kWebRtcPolicyKey, plist_new_string(kWebRtcPolicyValue));
    std::string xml = toXml(policies.get());
    if (xml.empty()) {
        return paths.policyFile + ": the policies could not be written as a property list.";
    }
    if (auto error = files::writeAtomically(paths.policyFile, xml, 0644)) {
        return error;
    }
    // Written after the policy, so the marker exists only once the policy file has been replaced.
    if (auto error = files::writeAtomically(paths.markerFile, kMarkerContent, 0644)) {
        return error;
    }
    ::chmod(paths.policyFile.c_str(), 0644);
    return std::nullopt;
}

ErrorText switchOff(const ChromePolicyPaths& paths) {
    // Read before anything moves, because the marker decides whether a policy file with no backup
    // may be deleted.
    const bool managed = files::exists(paths.markerFile);
    if (files::exists(paths.backupFile)) {
        if (files::exists(paths.policyFile)) {
            if (auto error = files::remove(paths.policyFile)) {
                return error;
            }
        }
        if (auto error = files::move(paths.backupFile, paths.policyFile)) {
            return error;
        }
    } else if (managed && files::exists(paths.policyFile)) {
        if (auto error = files::remove(paths.policyFile)) {
            return error;
        }
    }
    if (managed) {
        return files::remove(paths.markerFile);
    }
    return std::nullopt;
}

} // namespace

ActionResult configureChromeWebRTC(bool enabled, const ChromePolicyPaths& paths) {
    for (const auto* directory : {&paths.policyDirectory, &paths.helperDirectory}) {
        if (auto error = files::makeDirectories(*directory)) {
            return ActionResult::failed(*error);
        }
    }
    ErrorText error = enabled ? switchOn(paths) : switchOff(paths);
    return error ? ActionResult::failed(*error) : ActionResult::succeeded();
}

} // namespace velmora::helper
