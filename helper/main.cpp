#include "helper_config.h"
#include "helper_server.h"

#include <csignal>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmora::helper;

    // A client that closes before its reply must never end the helper.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    HelperConfig config = HelperConfig::fromEnvironment();
    config.allowedUid = allowedUidFromArguments(arguments);

    auto server = HelperServer::listen(config);
    if (!server) {
        return 1;
    }
    server->serveForever();
}
