#include "raw_reply.h"

#include <filesystem>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::standin {

namespace {

struct Endpoint {
    std::string address;
    int port = -1;
};

Endpoint endpoint(const sockaddr_storage& storage) {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(storage);
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        return {text, ntohs(address.sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
        return {text, ntohs(address.sin6_port)};
    }
    return {};
}

// The library does not hand its socket to request handlers; the connection is the
// open socket whose two ends are the ones the request names.
int findConnection(const httplib::Request& request) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        const Endpoint mine = endpoint(local);
        const Endpoint theirs = endpoint(peer);
        if (mine.port == request.local_port && theirs.port == request.remote_port &&
            theirs.address == request.remote_addr) {
            return fd;
        }
    }
    return -1;
}

std::string reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool writeAll(int fd, SSL* tls, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const size_t left = bytes.size() - sent;
        const long n = tls != nullptr
                           ? ::SSL_write(tls, bytes.data() + sent, static_cast<int>(left))
                           : ::send(fd, bytes.data() + sent, left, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool sendRawReply(const httplib::Request& request, int status, const std::string& contentType,
                  const std::string& body, size_t announcedLength) {
    // The handler runs on the thread that owns this connection, so writing to it here
    // cannot interleave with the library's own writes.
    SSL* tls = const_cast<SSL*>(request.ssl);
    const int fd = tls != nullptr ? ::SSL_get_fd(tls) : findConnection(request);
    if (fd < 0) {
        return false;
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    if (!contentType.empty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + std::to_string(announcedLength) + "\r\nConnection: close\r\n\r\n";
    writeAll(fd, tls, head + body);
    // Ends the exchange for the client; the library's own answer, written after this
    // handler returns, then fails and the library closes the socket.
    ::shutdown(fd, SHUT_RDWR);
    return true;
}

} // namespace velmora::standin
