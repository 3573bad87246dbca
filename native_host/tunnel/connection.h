#pragma once

#include "origin_form_rewriter.h"
#include "relay_buffer.h"
#include "request_parser.h"
#include "upstream.h"

#include <memory>
#include <optional>
#include <string>

namespace velmora::tunnel {

// One client of the forwarder and its connection to the upstream proxy: reads the
// client's SOCKS5 or HTTP proxy request, asks the upstream for the same destination,
// then relays bytes both ways until both sides have closed.
class Connection {
public:
    Connection(int clientFd, const Upstream& upstream);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int clientFd() const { return client_; }
    int upstreamFd() const { return upstream_; }
    // poll() events wanted on each socket now.
    short clientEvents() const;
    short upstreamEvents() const;

    void onClientEvents(short revents);
    void onUpstreamEvents(short revents);

    bool finished() const { return stage_ == Stage::finished; }
    // Whether it ended with an error answer to its client.
    bool failed() const { return failed_; }

private:
    enum class Protocol { unknown, socks, http };
    enum class Stage {
        greeting,
        socksRequest,
        httpRequest,
        connecting,
        handshake,
        relaying,
        draining, // answered with an error: reads what the client still sends, then closes
        finished,
    };

    void readClientRequest();
    void readSocksGreeting();
    void readSocksRequest();
    void readHttpRequest();
    void connectUpstream(const Destination& destination);
    void finishConnect();
    void readUpstreamHandshake();
    void beginRelay();
    void answerSuccess();
    void fail(Failure failure, std::uint8_t socksReply = 0);
    void refuseClient(const std::string& answer);
    void drainClient();
    RelayBuffer& toUpstream();

    void readClient();
    void readUpstream();
    void moveClientBytes();
    void flushToUpstream();
    void flushToClient();
    void closeWhenDone();
    void finish();
    void sendUpstreamShutdown();

    const Upstream& upstreamSettings_;
    int client_;
    int upstream_ = -1;
    Protocol protocol_ = Protocol::unknown;
    Stage stage_ = Stage::greeting;
    bool failed_ = false;
    bool closeAfterFlush_ = false;
    std::size_t drained_ = 0;

    RelayBuffer fromClient_;   // read from the client, not yet passed on
    RelayBuffer toUpstream_;   // handshake bytes or rewritten requests for the upstream
    RelayBuffer fromUpstream_; // read from the upstream (and our own answers), for the client
    std::string handshakeBytes_;
    std::unique_ptr<UpstreamHandshake> handshake_;
    std::optional<OriginFormRewriter> rewriter_;

    bool clientEnded_ = false; // the client will send nothing more
    bool rewritingStopped_ = false;
    bool upstreamEnded_ = false; // the upstream will send nothing more
    bool upstreamShut_ = false;  // we told the upstream we send nothing more
    bool clientShut_ = false;    // we told the client we send nothing more
};

} // namespace velmora::tunnel
