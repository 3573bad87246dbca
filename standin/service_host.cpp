#include "service_host.h"

#include "raw_reply.h"

#include <cstdio>

namespace velmora::standin {

namespace {

// Stripped before the service sees the path, so "/api/app/login" becomes "/login" and "/api/app"
// alone becomes "".
constexpr const char* kApiRoot = "/api/app";
constexpr const char* kJson = "application/json; charset=utf-8";
// Enough workers that idle keep-alive connections of several clients never hold up
// a new request.
constexpr size_t kWorkers = 64;
// Sent when a reset fault names no body of its own: the start of an answer.
constexpr const char* kCutShortBody = "{\"message\":";

void sendJson(httplib::Response& response, const Reply& reply) {
    response.status = reply.status;
    // A reply's text, when set, is sent as is instead of the serialised body; the content type is
    // JSON either way.
    response.set_content(reply.text ? *reply.text : serialized(reply.body), kJson);
}

Json headerOrNull(const httplib::Request& request, const char* name) {
    return request.has_header(name) ? Json(request.get_header_value(name)) : Json();
}

std::map<std::string, std::string> queryOf(const httplib::Request& request) {
    std::map<std::string, std::string> query;
    // params may hold a key more than once; emplace keeps the first, so "?a=1&a=2" gives a=1.
    for (const auto& [key, value] : request.params) {
        query.emplace(key, value);
    }
    return query;
}

// Only three headers are recorded, as null when absent; the Authorization value is kept in full.
Json describe(const httplib::Request& request) {
    Json query = Json::object();
    for (const auto& [key, value] : queryOf(request)) {
        query[key] = value;
    }
    return Json{{"method", request.method},
                {"path", request.path},
                {"query", query},
                {"body", request.body},
                {"headers",
                 {{"Accept", headerOrNull(request, "Accept")},
                  {"Content-Type", headerOrNull(request, "Content-Type")},
                  {"Authorization", headerOrNull(request, "Authorization")}}}};
}

AddressRequest addressRequest(const httplib::Request& request) {
    auto header = [&](const char* name) {
        return request.has_header(name) ? std::optional(request.get_header_value(name))
                                        : std::nullopt;
    };
    return {request.path, queryOf(request), request.remote_addr, header("Accept"),
            header("User-Agent")};
}

// The "email" of a control request's JSON body.
std::optional<std::string> emailIn(const std::string& body) {
    const Json parsed = Json::parse(body, nullptr, false);
    // A body that is not an object, or whose email is missing or not text, gives nullopt.
    if (!parsed.is_object() || !parsed.value("email", Json()).is_string()) {
        return std::nullopt;
    }
    return parsed["email"].get<std::string>();
}

bool underApi(const std::string& path) {
    const std::string root = kApiRoot;
    // Matches "/api/app" and "/api/app/x" but not "/api/apple".
    return path == root || path.starts_with(root + "/");
}

std::unique_ptr<httplib::Server> makeServer(const HostOptions& options) {
    if (!options.tlsCertificate) {
        return std::make_unique<httplib::Server>();
    }
    auto server = std::make_unique<httplib::SSLServer>(options.tlsCertificate->c_str(),
                                                       options.tlsKey->c_str());
    // A certificate or key that fails to load throws HostSetupError instead of returning a server
    // that cannot accept connections.
    if (!server->is_valid()) {
        throw HostSetupError("cannot load the TLS certificate " + *options.tlsCertificate +
                             " with the key " + *options.tlsKey);
    }
    return server;
}

} // namespace

bool Interrupter::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // True when the whole duration passed, false when interrupted, and at once false if already
    // interrupted, since nothing clears the flag.
    return !woken_.wait_for(lock, duration, [this] { return interrupted_; });
}

void Interrupter::interrupt() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock before notifying, so a waiter cannot miss the wake-up.
        interrupted_ = true;
    }
    woken_.notify_all();
}

ServiceHost::ServiceHost(Fixture fixture, HostOptions options)
    : options_(std::move(options))
    , server_(makeServer(options_))
    , addresses_(fixture.ipGeo)
    , service_(std::move(fixture))
    , website_(service_, addresses_, options_.tlsCertificate.has_value()) {
    // The library calls this factory for each server it starts; it runs kWorkers threads.
    server_->new_task_queue = [] {
        return new httplib::ThreadPool(kWorkers);
    };
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        route(request, response);
    };
    // This pattern matches every path, so the library does no routing and route decides
    // everything.
    const std::string everything = "/.*";
    server_->Get(everything, handler);
    server_->Post(everything, handler);
    server_->Put(everything, handler);
    server_->Patch(everything, handler);
    server_->Delete(everything, handler);
    server_->Options(everything, handler);
    if (options_.logRequests) {
        // Paths only: queries and bodies may carry codes and passwords.
        server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::fprintf(stderr, "velmora-standin: %s %s %d\n", request.method.c_str(),
                         request.path.c_str(), response.status);
        });
    }
}

int ServiceHost::bind() {
    int port = options_.port;
    if (port == 0) {
        port = server_->bind_to_any_port(options_.host);
    } else if (!server_->bind_to_port(options_.host, port)) {
        port = -1;
    }
    if (port > 0) {
        const std::string host = options_.host.find(':') != std::string::npos
                                     ? "[" + options_.host + "]"
                                     : options_.host;
        service_.setDefaultWebOrigin((options_.tlsCertificate ? "https://" : "http://") + host +
                                     ":" + std::to_string(port));
    }
    return port;
}

bool ServiceHost::run() {
    return server_->listen_after_bind();
}

void ServiceHost::stop() {
    // Interrupts first, so workers sleeping in a fault wake and answer before the server waits for
    // them.
    interrupter_.interrupt();
    addresses_.stop();
    server_->stop();
}

void ServiceHost::route(const httplib::Request& request, httplib::Response& response) {
    // Control calls are never recorded and never receive faults.
    if (request.path.starts_with("/_standin/")) {
        control(request, response);
        return;
    }
    const bool api = underApi(request.path);
    if (api) {
        service_.recordRequest(describe(request));
    } else {
        addresses_.record(addressRequest(request));
    }
    // At most one fault applies per request. Its delay runs before any answer is chosen; a fault
    // that replaces the answer skips the website, the address endpoint and the service.
    const std::optional<Fault> fault = faults_.take(request.method, request.path);
    if (fault) {
        if (fault->delay.count() > 0 && !interrupter_.sleepFor(fault->delay)) {
            sendJson(response, message(503, "The stand-in is stopping."));
            return;
        }
        if (fault->replacesAnswer()) {
            answerWithFault(request, response, *fault);
            return;
        }
    }
    if (!api && Website::serves(request.path)) {
        website_.answer(request, response);
        return;
    }
    if (!api) {
        answerOutsideApi(request, response);
        return;
    }
    const ApiRequest call{request.method, request.path.substr(std::string(kApiRoot).size()),
                          queryOf(request), request.body,
                          request.has_header("Authorization")
                              ? std::optional(request.get_header_value("Authorization"))
                              : std::nullopt};
    // The service runs before the hold, so its state change stands even when a cut-short hold
    // turns the answer into 503.
    const auto answer = service_.handle(call);
    if (fault && fault->hold.count() > 0 && !interrupter_.sleepFor(fault->hold)) {
        sendJson(response, message(503, "The stand-in is stopping."));
        return;
    }
    sendJson(response, answer);
}

void ServiceHost::answerOutsideApi(const httplib::Request& request, httplib::Response& response) {
    const auto answer = addresses_.answer(request.path, request.remote_addr);
    if (!answer) {
        sendJson(response, message(404, "Not found."));
        return;
    }
    switch (answer->hold) {
    case AddressAnswer::Hold::none:
        response.status = answer->status;
        response.set_content(answer->body, answer->contentType);
        break;
    case AddressAnswer::Hold::beforeHeaders:
        // The worker blocks until the answer is released, then gives 503.
        addresses_.waitForRelease(*answer);
        sendJson(response, message(503, "The held answer was released."));
        break;
    case AddressAnswer::Hold::midBody:
        // The headers announce the whole body; one byte of it goes out, then the
        // connection waits and ends without the rest.
        response.set_content_provider(
            answer->body.size(), answer->contentType,
            [this, held = *answer](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call writes one byte and waits for release; returning false then ends
                // the connection short of the announced length.
                if (offset == 0 && sink.write(held.body.data(), 1)) {
                    addresses_.waitForRelease(held);
                }
                return false;
            });
        break;
    }
}

void ServiceHost::answerWithFault(const httplib::Request& request, httplib::Response& response,
                                  const Fault& fault) {
    // The status defaults to 200. A reset announces 1024 bytes more than it sends, so the client
    // sees the body stop early. An empty content type is sent raw because the library would add
    // one. Any other fault goes through the library.
    const int status = fault.status.value_or(200);
    bool sent = true;
    if (fault.reset) {
        const std::string body = fault.body.empty() ? kCutShortBody : fault.body;
        sent = sendRawReply(request, status, fault.contentType, body, body.size() + 1024);
    } else if (fault.contentType.empty()) {
        sent = sendRawReply(request, status, "", fault.body, fault.body.size());
    } else {
        response.status = status;
        response.set_content(fault.body, fault.contentType);
    }
    if (!sent) {
        sendJson(response, message(500, "The stand-in could not apply the fault."));
    }
}

void ServiceHost::control(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    const bool post = request.method == "POST";
    if (path == "/_standin/state" && request.method == "GET") {
        Json state = service_.state();
        state["address_requests"] = addresses_.requests();
        sendJson(response, Reply{200, state});
    } else if (path == "/_standin/faults" && post) {
        try {
            // A body that is not JSON throws parse_error; a fault rejected by parseFault throws
            // FaultError. Each is answered with 400.
            faults_.add(parseFault(Json::parse(request.body)));
            sendJson(response, message(200, "Fault added."));
        } catch (const Json::parse_error&) {
            sendJson(response, message(400, "The fault is not valid JSON."));
        } catch (const FaultError& error) {
            sendJson(response, message(400, error.what()));
        }
    } else if (path == "/_standin/suspend" && post) {
        const auto email = emailIn(request.body);
        if (email && service_.suspend(*email)) {
            sendJson(response, message(200, "Account suspended."));
        } else {
            sendJson(response, message(404, "No account has that email address."));
        }
    } else if (path == "/_standin/direct" && post) {
        try {
            addresses_.setMode(Json::parse(request.body));
            sendJson(response, message(200, "Endpoint mode set."));
        } catch (const Json::parse_error&) {
            sendJson(response, message(400, "The setting is not valid JSON."));
        } catch (const DirectModeError& error) {
            sendJson(response, message(400, error.what()));
        }
    } else if (path == "/_standin/web-token" && post) {
        const auto email = emailIn(request.body);
        // Without a usable email no token is asked for, and the answer is the same 404 as for an
        // unknown address.
        const auto token = email ? service_.issueWebToken(*email) : std::nullopt;
        if (token) {
            sendJson(response, Reply{200, Json{{"token", *token}}});
        } else {
            sendJson(response, message(404, "No account has that email address."));
        }
    } else if (path == "/_standin/reset" && post) {
        // Clears queued faults and returns the service and the address endpoint to their fixture
        // state.
        faults_.clear();
        service_.reset();
        addresses_.reset();
        sendJson(response, message(200, "Back to the fixture."));
    } else {
        sendJson(response, message(404, "Not found."));
    }
}

} // namespace velmora::standin
