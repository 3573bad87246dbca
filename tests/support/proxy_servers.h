#pragma once

#include "temp_directory.h"

#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace velmora::testing {

// A user name and password a proxy requires of its clients. Neither may contain
// white space (the proxies' configuration formats have no quoting).
struct ProxyCredentials {
    std::string username;
    std::string password;
};

// A real tinyproxy (HTTP proxy) listening on 127.0.0.1 at a free port for as long as the
// object lives. Its outgoing connections leave from `exitAddress`, another loopback
// address, so that a server on 127.0.0.1 sees that address as the caller. Only clients
// from 127.0.0.1 are served; CONNECT is allowed to every port; no Via header is added.
class TinyproxyServer {
public:
    struct Options {
        std::string exitAddress = "127.0.0.2";
        // Basic authentication demanded of every client when set.
        std::optional<ProxyCredentials> basicAuth{};
        // Clients served at once; tinyproxy leaves further ones waiting in its backlog.
        int maxClients = 50;
    };

    TinyproxyServer();
    // Throws std::runtime_error when tinyproxy does not start accepting in time.
    explicit TinyproxyServer(Options options);
    ~TinyproxyServer();
    TinyproxyServer(const TinyproxyServer&) = delete;
    TinyproxyServer& operator=(const TinyproxyServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // "http://127.0.0.1:N"
    std::string url() const;

    // Requests the proxy has read so far (each request line it logged), answered or not.
    int requestCount() const;
    // Its log file as it stands.
    std::string log() const;

private:
    std::unique_ptr<TempDirectory> directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A real microsocks (SOCKS5 proxy) listening on 127.0.0.1 at a free port for as long as
// the object lives, its outgoing connections leaving from `exitAddress`.
class MicrosocksServer {
public:
    struct Options {
        std::string exitAddress = "127.0.0.3";
        // User name and password authentication demanded when set.
        std::optional<ProxyCredentials> credentials{};
    };

    MicrosocksServer();
    // Throws std::runtime_error when microsocks does not start accepting in time.
    explicit MicrosocksServer(Options options);
    ~MicrosocksServer();
    MicrosocksServer(const MicrosocksServer&) = delete;
    MicrosocksServer& operator=(const MicrosocksServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    std::unique_ptr<TempDirectory> directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace velmora::testing
