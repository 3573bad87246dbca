#pragma once

#include "address_endpoints.h"
#include "faults.h"
#include "fixture.h"
#include "service.h"
#include "website.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <httplib.h>

namespace velmora::standin {

struct HostOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0: the system chooses
    std::optional<std::string> tlsCertificate;
    std::optional<std::string> tlsKey;
    bool logRequests = false;
};

// A start-up failure that is the caller's fault (a certificate that cannot be loaded).
class HostSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wakes every injected wait at once when the stand-in stops, so that no delayed
// answer holds the exit.
class Interrupter {
public:
    // False when interrupted before `duration` has passed.
    bool sleepFor(std::chrono::milliseconds duration);
    void interrupt();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

// Serves the service under /api/app, the address endpoints and the website pages beside
// it and the control API under /_standin over HTTP or HTTPS, and applies injected faults
// on the way.
class ServiceHost {
public:
    ServiceHost(Fixture fixture, HostOptions options);
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // Starts listening; returns the port, or -1 when the address cannot be bound.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Safe from any thread.
    void stop();

private:
    void route(const httplib::Request& request, httplib::Response& response);
    void control(const httplib::Request& request, httplib::Response& response);
    void answerWithFault(const httplib::Request& request, httplib::Response& response,
                         const Fault& fault);
    void answerOutsideApi(const httplib::Request& request, httplib::Response& response);

    HostOptions options_;
    std::unique_ptr<httplib::Server> server_;
    AddressEndpoints addresses_;
    Service service_;
    Website website_;
    FaultTable faults_;
    Interrupter interrupter_;
};

} // namespace velmora::standin
