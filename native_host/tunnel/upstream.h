#pragma once

#include "request_parser.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::tunnel {

// The remote proxy every connection is forwarded through, with its credentials.
struct Upstream {
    enum class Protocol { socks5, http };

    Protocol protocol = Protocol::socks5;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string password;

    bool authenticates() const { return !username.empty() || !password.empty(); }
};

// Reads the upstream from its JSON text ({"protocol","host","port","username","password"}).
// Throws std::invalid_argument naming the field at fault, never its value.
Upstream upstreamFromJson(std::string_view text);

// The Base64 form of `bytes`, as Basic authorization carries the user and password.
std::string base64(std::string_view bytes);

// The whole length of a SOCKS5 reply (version, code, reserved, address, port) by the
// address type in its first five bytes, which must be there; 0 for an unknown type.
std::size_t socksReplyLength(std::string_view reply);

// Why a connection could not be set up; each maps to the answer its client expects.
enum class Failure {
    none,
    unreachable,   // the upstream proxy cannot be reached or broke the exchange
    refused,       // the upstream could not reach the destination
    notAuthorized, // the upstream refused our credentials
};

// The exchange with the upstream proxy that asks it for one destination. Feed it what the
// upstream sends; it says what to send back and when the tunnel stands.
class UpstreamHandshake {
public:
    UpstreamHandshake(const Upstream& upstream, Destination destination);

    // The bytes to send first.
    std::string opening() const;

    struct Step {
        bool done = false;
        Failure failure = Failure::none;
        std::uint8_t socksReply = 0; // the upstream's own SOCKS reply code, when it sent one
        std::string send;            // bytes to send to the upstream now
        std::size_t consumed = 0;    // of what was fed; what follows belongs to the tunnel
    };
    Step feed(std::string_view received);

private:
    enum class Stage { socksMethod, socksAuthentication, socksConnect, httpConnect };

    Step feedSocksMethod(std::string_view received);
    Step feedSocksAuthentication(std::string_view received);
    Step feedSocksConnect(std::string_view received);
    Step feedHttpConnect(std::string_view received);
    std::string socksConnectRequest() const;

    const Upstream& upstream_;
    Destination destination_;
    Stage stage_;
};

} // namespace velmora::tunnel
