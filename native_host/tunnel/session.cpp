#include "session.h"

#include "http_framing.h"
#include "request_parser.h"

#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::tunnel {

namespace {

using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

// The answers to a SOCKS greeting, from version 5.
constexpr std::string_view kNoAuthenticationChosen{"\x05\x00", 2};
constexpr std::string_view kNoAcceptableMethods{"\x05\xff", 2};
// The most a SOCKS greeting or request can be.
constexpr std::size_t kMaxSocksMessage = 2 + 255 + 4 + 1 + 255 + 2;
// A refused client may still be sending; so much of it is read and dropped before the
// connection is closed, so that the close does not reset it before our answer is read.
constexpr std::size_t kMaxDrained = 1024 * 1024;

std::string socksReply(std::uint8_t code) {
    return {kSocksVersion, static_cast<char>(code), 0, 1, 0, 0, 0, 0, 0, 0};
}

std::string httpAnswer(std::string_view status, std::string_view text) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size() + 1) + "\r\n\r\n" + std::string(text) + "\n";
}

std::uint8_t socksCodeFor(const TunnelFailure& failure) {
    switch (failure.failure) {
    case Failure::notAuthorized:
        return socks_reply::notAllowed;
    case Failure::refused:
        return failure.socksReply != 0 ? failure.socksReply : socks_reply::hostUnreachable;
    default:
        return socks_reply::generalFailure;
    }
}

std::string httpAnswerFor(Failure failure) {
    switch (failure) {
    case Failure::notAuthorized:
        return httpAnswer("407 Proxy Authentication Required",
                          "The upstream proxy refused the credentials.");
    case Failure::refused:
        return httpAnswer("502 Bad Gateway", "The upstream proxy could not reach the destination.");
    default:
        return httpAnswer("502 Bad Gateway", "The upstream proxy could not be reached.");
    }
}

std::string httpAnswerFor(RequestError error) {
    switch (error) {
    case RequestError::tooLarge:
        return httpAnswer("431 Request Header Fields Too Large", "The request head is too large.");
    case RequestError::noHost:
        return httpAnswer("400 Bad Request", "The request names no host.");
    default:
        return httpAnswer("400 Bad Request", "The request is not a proxy request.");
    }
}

// Whether a kept-alive connection to an origin can take another request: not when the
// origin has closed it, or sent something nobody asked for.
bool stillOpen(tcp::socket& socket) {
    char byte = 0;
    error_code error;
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    return error == asio::error::would_block || error == asio::error::try_again;
}

// How an exchange with an origin ended, for what the connection may do next.
enum class ExchangeEnd { keepAlive, closeOrigin, closeClient, upgraded };

// One connection to an origin server, kept between the requests of one client.
struct Origin {
    std::optional<tcp::socket> socket;
    Destination destination;
    InputBuffer input;

    bool reaches(const Destination& wanted) {
        return socket && destination == wanted && input.empty() && stillOpen(*socket);
    }
    void close() {
        socket.reset();
        input = InputBuffer();
    }
};

class Session {
public:
    Session(tcp::socket client, SessionContext& context)
        : client_(std::move(client))
        , context_(context) {}

    Task<> run() {
        Expiry request(context_.limits.requestTimeout);
        const std::optional<bool> arrived =
            co_await within(request, input_.readMore(client_, kMaxHead + 1));
        if (!arrived.value_or(false)) {
            co_return; // nothing asked before the deadline, or gone
        }
        if (input_.data().front() == kSocksVersion) {
            co_await serveSocks(request);
        } else {
            co_await serveHttp(request);
        }
    }

private:
    // Reads until `parse` tells the message is complete or invalid; nullopt when the client
    // went away or the deadline passed first.
    template <class Parse>
    Task<std::optional<std::invoke_result_t<Parse, std::string_view>>>
    readMessage(const Expiry& expiry, Parse parse) {
        for (;;) {
            auto message = parse(input_.data());
            if (message.status != ParseStatus::incomplete) {
                co_return message;
            }
            const std::optional<bool> more =
                co_await within(expiry, input_.readMore(client_, kMaxSocksMessage));
            if (!more.value_or(false)) {
                co_return std::nullopt;
            }
        }
    }

    Task<> serveSocks(const Expiry& expiry) {
        const auto greeting = co_await readMessage(expiry, parseSocksGreeting);
        if (!greeting) {
            co_return;
        }
        if (greeting->status == ParseStatus::invalid) {
            co_return co_await refuse(std::string());
        }
        input_.consume(greeting->length);
        if (!greeting->offersNoAuthentication) {
            co_return co_await refuse(std::string(kNoAcceptableMethods));
        }
        co_await writeAll(client_, kNoAuthenticationChosen);
        const auto request = co_await readMessage(expiry, parseSocksRequest);
        if (!request) {
            co_return;
        }
        if (request->status == ParseStatus::invalid || request->reply != socks_reply::succeeded) {
            co_return co_await refuse(socksReply(request->reply));
        }
        input_.consume(request->length);
        auto opened = co_await openTunnel(request->destination);
        if (auto* failure = std::get_if<TunnelFailure>(&opened)) {
            co_return co_await refuse(socksReply(socksCodeFor(*failure)));
        }
        co_await relayThrough(std::get<UpstreamTunnel>(opened), socksReply(socks_reply::succeeded));
    }

    Task<> serveHttp(Expiry expiry) {
        Origin origin;
        for (bool first = true;; first = false) {
            if (!first) {
                // A kept-alive client may stay quiet between requests for as long as any
                // idle connection; its next head, once begun, must come in time.
                const Expiry idle(context_.limits.idleTimeout);
                if (input_.empty()) {
                    const std::optional<bool> more =
                        co_await within(idle, input_.readMore(client_, kMaxHead + 1));
                    if (!more.value_or(false)) {
                        co_return;
                    }
                }
                expiry = Expiry(context_.limits.requestTimeout);
            }
            RequestFramer request;
            const std::optional<RequestError> head = co_await readHead(request, expiry);
            if (!head) {
                co_return;
            }
            if (*head != RequestError::none) {
                co_return co_await refuse(httpAnswerFor(*head));
            }
            if (request.tunnel()) {
                origin.close();
                co_return co_await serveConnect(request.destination());
            }
            if (!origin.reaches(request.destination())) {
                origin.close();
                auto opened = co_await openTunnel(request.destination());
                if (auto* failure = std::get_if<TunnelFailure>(&opened)) {
                    co_return co_await refuse(httpAnswerFor(failure->failure));
                }
                auto& tunnel = std::get<UpstreamTunnel>(opened);
                origin.socket.emplace(std::move(tunnel.socket));
                origin.destination = request.destination();
                if (!tunnel.early.empty()) {
                    co_return; // an origin that speaks first is not an HTTP server
                }
            }
            co_await writeAll(*origin.socket, request.originFormHead());
            const ExchangeEnd end = co_await exchange(request, origin);
            if (end == ExchangeEnd::upgraded) {
                co_return co_await relayUpgraded(origin);
            }
            if (end == ExchangeEnd::closeClient || !request.keep_alive()) {
                co_return;
            }
            if (end == ExchangeEnd::closeOrigin) {
                origin.close();
            }
        }
    }

    // The head of the client's next request: RequestError::none once it is complete, its
    // fault when it cannot be served, nullopt when the client went away or was too slow.
    Task<std::optional<RequestError>> readHead(RequestFramer& request, const Expiry& expiry) {
        for (;;) {
            error_code error;
            const std::size_t used = request.put(input_.data(), error);
            if (error) {
                co_return RequestFramer::classify(error, request.requestError());
            }
            input_.consume(used);
            if (request.is_header_done()) {
                co_return RequestError::none;
            }
            const std::optional<bool> more =
                co_await within(expiry, input_.readMore(client_, kMaxHead + 1));
            if (!more) {
                co_return std::nullopt;
            }
            if (!*more) {
                co_return input_.size() > kMaxHead ? std::optional(RequestError::tooLarge)
                                                   : std::nullopt;
            }
        }
    }

    Task<> serveConnect(Destination destination) {
        auto opened = co_await openTunnel(std::move(destination));
        if (auto* failure = std::get_if<TunnelFailure>(&opened)) {
            co_return co_await refuse(httpAnswerFor(failure->failure));
        }
        co_await relayThrough(std::get<UpstreamTunnel>(opened),
                              "HTTP/1.1 200 Connection established\r\n\r\n");
    }

    // The request's body to the origin and the origin's answer to the client, at the same
    // time: an origin may answer before it has read the whole body.
    Task<ExchangeEnd> exchange(RequestFramer& request, Origin& origin) {
        Expiry idle(context_.limits.idleTimeout);
        const std::optional<ExchangeEnd> end =
            co_await within(idle, bothWays(request, origin, idle));
        co_return end.value_or(ExchangeEnd::closeClient); // neither side moved for too long
    }

    Task<ExchangeEnd> bothWays(RequestFramer& request, Origin& origin, Expiry& idle) {
        co_return co_await (sendBody(request, *origin.socket, idle) &&
                            relayResponse(request.method() == "HEAD", origin, idle));
    }

    Task<> sendBody(RequestFramer& request, tcp::socket& origin, Expiry& idle) {
        while (!request.is_done()) {
            error_code error;
            const std::size_t used = request.put(input_.data(), error);
            if (error) {
                throw boost::system::system_error(error);
            }
            if (used > 0) {
                co_await writeAll(origin, input_.data().substr(0, used));
                input_.consume(used);
                idle.extend(context_.limits.idleTimeout);
            } else if (!co_await input_.readMore(client_, kMaxHead + 1)) {
                throw boost::system::system_error(asio::error::eof); // the body was cut short
            }
        }
    }

    // Passes on responses until the final one (after any interim 1xx) is complete.
    Task<ExchangeEnd> relayResponse(bool toHead, Origin& origin, Expiry& idle) {
        for (;;) {
            ResponseFramer response(toHead);
            while (!response.is_done()) {
                error_code error;
                const std::size_t used = response.put(origin.input.data(), error);
                if (error) {
                    throw boost::system::system_error(error);
                }
                if (used > 0) {
                    co_await writeAll(client_, origin.input.data().substr(0, used));
                    origin.input.consume(used);
                    idle.extend(context_.limits.idleTimeout);
                    continue;
                }
                if (!co_await origin.input.readMore(*origin.socket, kMaxHead + 1)) {
                    // Only a body that runs until the close may end here.
                    if (!response.is_header_done() || !response.need_eof()) {
                        throw boost::system::system_error(asio::error::eof);
                    }
                    response.put_eof(error);
                    co_return ExchangeEnd::closeClient;
                }
            }
            const int status = response.status();
            if (status == 101) {
                co_return ExchangeEnd::upgraded;
            }
            if (status >= 200) {
                co_return response.keep_alive() ? ExchangeEnd::keepAlive : ExchangeEnd::closeOrigin;
            }
        }
    }

    // After "101 Switching Protocols" the connection is the two peers' own.
    Task<> relayUpgraded(Origin& origin) {
        co_await writeAll(client_, origin.input.data());
        origin.input.consume(origin.input.size());
        co_await relayWithLeftover(*origin.socket);
    }

    Task<std::variant<UpstreamTunnel, TunnelFailure>> openTunnel(Destination destination) {
        const Expiry expiry(context_.limits.connectTimeout);
        try {
            std::optional<UpstreamTunnel> tunnel =
                co_await within(expiry, context_.connector.open(std::move(destination)));
            if (tunnel) {
                co_return std::move(*tunnel);
            }
        } catch (const TunnelFailure& failure) {
            co_return failure;
        }
        co_return TunnelFailure(Failure::unreachable);
    }

    Task<> relayThrough(UpstreamTunnel& tunnel, std::string answer) {
        answer += tunnel.early;
        co_await writeAll(client_, answer);
        co_await relayWithLeftover(tunnel.socket);
    }

    // Passes on what the client sent ahead, then relays both ways until both are done.
    Task<> relayWithLeftover(tcp::socket& upstream) {
        co_await writeAll(upstream, input_.data());
        input_.consume(input_.size());
        Expiry idle(context_.limits.idleTimeout);
        co_await within(idle, relay(client_, upstream, idle, context_.limits.idleTimeout));
    }

    // Answers the client with `answer`, ends our side and reads what it still sends.
    Task<> refuse(std::string answer) {
        ++context_.failures;
        co_await writeAll(client_, answer);
        error_code ignored;
        client_.shutdown(tcp::socket::shutdown_send, ignored);
        co_await within(Expiry(context_.limits.requestTimeout), drain(client_, kMaxDrained));
    }

    tcp::socket client_;
    SessionContext& context_;
    InputBuffer input_;
};

} // namespace

Task<> serveClient(tcp::socket client, SessionContext& context) {
    tuneSocket(client);
    Session session(std::move(client), context);
    try {
        co_await session.run();
    } catch (const boost::system::system_error&) {
        // A connection broken by either side ends here, and only this connection.
    }
}

} // namespace velmora::tunnel
