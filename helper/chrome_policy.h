#pragma once

#include "action_result.h"
#include "helper_config.h"

namespace velmora::helper {

// The Chrome policy that keeps WebRTC from sending UDP outside the proxy. Chrome
// reads the policy under this name; a key of any other spelling does nothing.
inline constexpr const char* kWebRtcPolicyKey = "WebRtcIPHandling";
inline constexpr const char* kWebRtcPolicyValue = "disable_non_proxied_udp";
inline constexpr const char* kMarkerContent = "managed";

// Switches the protection on (writes the policy, keeping a byte copy of a
// policy file that was there before) or off (puts that copy back, or removes
// the file the helper wrote itself).
ActionResult configureChromeWebRTC(bool enabled, const ChromePolicyPaths& paths);

} // namespace velmora::helper
