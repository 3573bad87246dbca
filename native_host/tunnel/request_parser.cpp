/*
 * Parses what a client sends first: SOCKS5 greetings and requests, fed the bytes received so far,
 * and the targets of HTTP CONNECT and absolute-form requests. The SOCKS parsers answer incomplete
 * until a whole message is there, and once it is complete, length gives the bytes to consume. Both
 * HTTP target parsers go through parseAuthority, which splits host from port and checks each.
 */
#include "request_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace velmora::tunnel {

namespace {

constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kCommandConnect = 0x01;
constexpr std::uint8_t kAddressIpv4 = 0x01;
constexpr std::uint8_t kAddressName = 0x03;
constexpr std::uint8_t kAddressIpv6 = 0x04;

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Takes only digits that fill the whole text and name 1 to 65535. "443" and "0443" give 443, while
// "", "+443", "443x", "0" and "70000" are refused.
std::optional<std::uint16_t> portFrom(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string addressText(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, address, text, sizeof text);
    return text;
}

// Allows letters, digits, '-', '.' and '_' only, so a host holding a blank, ':', '@' or control
// byte is refused.
bool validHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
}

// "host[:port]" or "[v6][:port]"; the port falls back to `defaultPort` when absent.
std::optional<Destination> parseAuthority(std::string_view authority,
                                          std::optional<std::uint16_t> defaultPort) {
    std::string_view host = authority;
    std::string_view port;
    // In "[::1]:8443" the host is "::1" and the port "8443". Anything but a colon right after ']'
    // is refused, and nothing after it leaves the port empty. The brackets must hold an IPv6
    // literal.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            return std::nullopt;
        }
        port = rest.empty() ? rest : rest.substr(1);
        if (hostKind(std::string(host)) != HostKind::ipv6) {
            return std::nullopt;
        }
    } else {
        // The last colon splits host from port, so "example.com:443" gives "example.com" and 443.
        // An unbracketed "::1" splits into ":" and "1", and its host then fails the name check.
        const std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!validHostName(host)) {
            return std::nullopt;
        }
    }
    // A missing port, or an empty one as in "example.com:", takes defaultPort; CONNECT leaves that
    // unset, so such a target is refused.
    const std::optional<std::uint16_t> number = port.empty() ? defaultPort : portFrom(port);
    if (!number) {
        return std::nullopt;
    }
    return Destination{std::string(host), *number};
}

} // namespace

HostKind hostKind(const std::string& host) {
    in6_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return HostKind::ipv4;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &address) == 1) {
        return HostKind::ipv6;
    }
    return HostKind::name;
}

std::string authorityOf(const Destination& destination) {
    const std::string port = std::to_string(destination.port);
    if (hostKind(destination.host) == HostKind::ipv6) {
        return "[" + destination.host + "]:" + port;
    }
    return destination.host + ":" + port;
}

SocksGreeting parseSocksGreeting(std::string_view bytes) {
    SocksGreeting greeting;
    // The version is checked as soon as the first byte is in, so a start that is not SOCKS5 fails
    // without waiting for more.
    if (bytes.size() >= 1 && byteAt(bytes, 0) != kSocksVersion) {
        greeting.status = ParseStatus::invalid;
        return greeting;
    }
    if (bytes.size() < 2) {
        return greeting;
    }
    const std::size_t count = byteAt(bytes, 1);
    if (count == 0) {
        greeting.status = ParseStatus::invalid;
        return greeting;
    }
    // With "05 02 00 02", two methods follow the count, so length is 4 and no authentication (00)
    // is offered.
    if (bytes.size() < 2 + count) {
        return greeting;
    }
    const std::string_view methods = bytes.substr(2, count);
    greeting.status = ParseStatus::complete;
    greeting.length = 2 + count;
    greeting.offersNoAuthentication =
        methods.find(static_cast<char>(kNoAuthentication)) != std::string_view::npos;
    return greeting;
}

SocksRequest parseSocksRequest(std::string_view bytes) {
    SocksRequest request;
    // Byte 2 is reserved and must be zero. A bad version or reserved byte fails before the rest
    // arrives.
    if ((bytes.size() >= 1 && byteAt(bytes, 0) != kSocksVersion) ||
        (bytes.size() >= 3 && byteAt(bytes, 2) != 0)) {
        request.status = ParseStatus::invalid;
        request.reply = socks_reply::generalFailure;
        return request;
    }
    // Byte 4 must arrive before the length is known: it is either the name's length or the first
    // address byte.
    if (bytes.size() < 5) {
        return request;
    }
    const std::uint8_t type = byteAt(bytes, 3);
    std::size_t addressLength = 0;
    std::size_t addressStart = 4;
    switch (type) {
    case kAddressIpv4:
        addressLength = 4;
        break;
    case kAddressIpv6:
        addressLength = 16;
        break;
    case kAddressName:
        // For "05 01 00 03 0b", followed by the eleven bytes of example.com and then "01 bb",
        // length is 5 + 11 + 2 = 18 and the port is 0x01bb, 443.
        addressLength = byteAt(bytes, 4);
        addressStart = 5;
        break;
    default:
        // The length of an unknown address is unknown: answer and close.
        request.status = ParseStatus::complete;
        request.length = bytes.size();
        request.reply = socks_reply::addressTypeNotSupported;
        return request;
    }
    const std::size_t length = addressStart + addressLength + 2;
    if (bytes.size() < length) {
        return request;
    }
    request.status = ParseStatus::complete;
    request.length = length;
    const std::string_view address = bytes.substr(addressStart, addressLength);
    if (type == kAddressName) {
        request.destination.host = address;
    } else {
        request.destination.host =
            addressText(type == kAddressIpv4 ? AF_INET : AF_INET6, address.data());
    }
    request.destination.port =
        static_cast<std::uint16_t>(byteAt(bytes, length - 2) << 8 | byteAt(bytes, length - 1));
    // A complete request with another command or an unusable name keeps its length and destination
    // but carries a reply other than succeeded.
    if (byteAt(bytes, 1) != kCommandConnect) {
        request.reply = socks_reply::commandNotSupported;
    } else if (type == kAddressName && !validHostName(request.destination.host)) {
        request.reply = socks_reply::generalFailure;
    }
    return request;
}

std::optional<Destination> parseConnectTarget(std::string_view target) {
    return parseAuthority(target, std::nullopt);
}

std::optional<AbsoluteTarget> parseAbsoluteTarget(std::string_view target) {
    constexpr std::string_view scheme = "http://";
    if (target.size() < scheme.size() || !equalsIgnoringCase(target.substr(0, 7), scheme)) {
        return std::nullopt;
    }
    target.remove_prefix(scheme.size());
    const std::size_t pathStart = target.find_first_of("/?");
    const std::string_view authority = target.substr(0, pathStart);
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt; // user information is never passed on
    }
    std::optional<Destination> destination = parseAuthority(authority, 80);
    if (!destination) {
        return std::nullopt;
    }
    AbsoluteTarget absolute{std::move(*destination), pathStart == std::string_view::npos
                                                         ? std::string("/")
                                                         : std::string(target.substr(pathStart))};
    if (absolute.originTarget.starts_with('?')) {
        absolute.originTarget.insert(0, "/");
    }
    return absolute;
}

} // namespace velmora::tunnel
