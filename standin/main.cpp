// velmora-standin: the Velmora service on loopback, for development and tests.
#include "fixture.h"
#include "service_host.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

using velmora::standin::HostOptions;

constexpr int kUsageError = 2;
constexpr const char* kUsage =
    "usage: velmora-standin --fixture PATH [--host 127.0.0.1] [--port N]\n"
    "                       [--tls-cert CERT.pem --tls-key KEY.pem] [--gateways PATH]\n"
    "                       [--log-requests]\n";

// How long a stop waits for connections to wind down before the process just ends;
// idle keep-alive connections would otherwise hold it for their whole timeout.
constexpr auto kWindDown = std::chrono::milliseconds(500);

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::string fixture;
    std::optional<std::string> gateways;
    HostOptions host;
    bool help = false;
};

int parsePort(const std::string& text) {
    size_t used = 0;
    int port = -1;
    try {
        port = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (text.empty() || used != text.size() || port < 0 || port > 65535) {
        throw UsageError("--port needs a number from 0 to 65535, not \"" + text + "\"");
    }
    return port;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h") {
            arguments.help = true;
            continue;
        }
        if (name == "--log-requests") {
            arguments.host.logRequests = true;
            continue;
        }
        if (name != "--fixture" && name != "--host" && name != "--port" && name != "--tls-cert" &&
            name != "--tls-key" && name != "--gateways") {
            throw UsageError("unknown argument \"" + name + "\"");
        }
        if (!value) {
            if (i + 1 >= argc) {
                throw UsageError(name + " needs a value");
            }
            value = argv[++i];
        }
        if (name == "--fixture") {
            arguments.fixture = *value;
        } else if (name == "--host") {
            arguments.host.host = *value;
        } else if (name == "--port") {
            arguments.host.port = parsePort(*value);
        } else if (name == "--gateways") {
            arguments.gateways = *value;
        } else if (name == "--tls-cert") {
            arguments.host.tlsCertificate = *value;
        } else {
            arguments.host.tlsKey = *value;
        }
    }
    if (arguments.help) {
        return arguments;
    }
    if (arguments.fixture.empty()) {
        throw UsageError("--fixture PATH is required");
    }
    if (arguments.host.host.empty()) {
        throw UsageError("--host needs an address");
    }
    if (arguments.host.tlsCertificate.has_value() != arguments.host.tlsKey.has_value()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    return arguments;
}

void complain(const std::string& text) {
    std::fprintf(stderr, "velmora-standin: %s\n", text.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = parseArguments(argc, argv);
    } catch (const UsageError& error) {
        complain(std::string(error.what()) + " (see --help)");
        return kUsageError;
    }
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // A client that goes away mid-answer must not end the process, and the stop signals
    // are taken by this thread alone: every thread started from here inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::optional<velmora::standin::ServiceHost> host;
    try {
        auto fixture = velmora::standin::loadFixture(arguments.fixture);
        if (arguments.gateways) {
            velmora::standin::loadGateways(*arguments.gateways, fixture);
        }
        host.emplace(std::move(fixture), arguments.host);
    } catch (const velmora::standin::FixtureError& error) {
        complain(error.what());
        return kUsageError;
    } catch (const velmora::standin::HostSetupError& error) {
        complain(error.what());
        return kUsageError;
    }

    const int port = host->bind();
    if (port < 0) {
        complain("cannot listen on " + arguments.host.host + " port " +
                 std::to_string(arguments.host.port));
        return 1;
    }
    std::printf("{\"port\":%d}\n", port);
    std::fflush(stdout);

    std::promise<bool> served;
    auto servedResult = served.get_future();
    std::thread serving([&] {
        const bool ok = host->run();
        served.set_value(ok);
        if (!ok) {
            ::kill(::getpid(), SIGTERM);
        }
    });

    int received = 0;
    sigwait(&stopSignals, &received);
    host->stop();
    if (servedResult.wait_for(kWindDown) == std::future_status::timeout) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    serving.join();
    return servedResult.get() ? 0 : 1;
}
