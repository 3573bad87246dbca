/*
 * Maps one decoded request to its action and reply. A missing request or an unrecognised command
 * gets kInvalidCommand, and ping answers with kProtocolVersion. The two WebRTC commands go to the
 * policy code, and any other command runs only after checkProxyCommand has turned it into steps.
 */
#include "dispatch.h"

#include "chrome_policy.h"
#include "proxy_command.h"

namespace velmora::helper {

namespace {

Reply replyFor(const ActionResult& result) {
    return result.success ? Reply::success() : Reply::failure(result.text);
}

} // namespace

Reply dispatch(const std::optional<Request>& request, const HelperConfig& config) {
    if (!request) {
        return Reply::failure(kInvalidCommand);
    }
    const std::string& command = request->command;
    if (command == "ping") {
        return {true, {}, kProtocolVersion};
    }
    if (command == "chrome-webrtc-on" || command == "chrome-webrtc-off") {
        return replyFor(configureChromeWebRTC(command == "chrome-webrtc-on", config.chrome));
    }
    auto steps = checkProxyCommand(command, config.networksetupPath);
    if (!steps) {
        return Reply::failure(kInvalidCommand);
    }
    return replyFor(runProxyCommand(*steps));
}

} // namespace velmora::helper
