// Feeds arbitrary bytes through everything the helper does with a request
// before anything runs: decoding, the proxy command check and word splitting.
#include "proxy_command.h"
#include "request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view kTool = "/usr/sbin/networksetup";

void checkCommand(std::string_view command) {
    if (auto steps = velmora::helper::checkProxyCommand(command, kTool)) {
        for (const auto& step : *steps) {
            if (step.size() < 2 || step.front() != kTool) {
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto request = velmora::helper::decodeRequest(bytes)) {
        checkCommand(request->command);
    }
    checkCommand(bytes);
    (void)velmora::helper::splitWords(bytes);
    return 0;
}
