#pragma once

#include "helper_config.h"
#include "request.h"

#include <optional>

namespace velmora::helper {

inline constexpr int kProtocolVersion = 2;
inline constexpr const char* kInvalidCommand = "Invalid proxy command.";
inline constexpr const char* kUnauthorized = "Unauthorized helper client.";

// Carries out one decoded request (nullopt: the request was invalid) and says
// what to answer.
Reply dispatch(const std::optional<Request>& request, const HelperConfig& config);

} // namespace velmora::helper
