#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// A TCP relay on 127.0.0.1 at a free port in front of another loopback port, which a
// test can cut, so that the server behind looks gone to every client (open connections
// reset, new ones refused) while it keeps its state, and restore on the same port.
// Each relayed connection leaves from the loopback address it came from, so the server
// sees the same caller as without the relay (an IP echo behind it still tells a proxy's
// exit from a direct caller).
class LoopbackRelay {
public:
    // Throws std::runtime_error when the listener cannot be set up.
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:N"
    std::string url() const;

    // Resets every relayed connection and stops listening; in force when it returns.
    void cut();
    // Listens again on the same port; in force when it returns.
    void restore();

private:
    enum class Order { none, cut, restore, stop };
    struct Relayed {
        int client = -1;
        int server = -1;
        bool clientSends = true; // the client has not closed its side yet
        bool serverSends = true;
    };

    void serve();
    // Relays until told to stop (or polling fails).
    void relay();
    void give(Order order);
    // Carries out the order waiting in order_; false when the relay is to stop.
    bool obey();
    void accept();
    // Moves what arrived on one side to the other; false once the pair is finished.
    bool forward(Relayed& relayed, bool fromClient);
    void resetAll();

    int target_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Relayed> relayed_;
    std::mutex mutex_;
    std::condition_variable obeyed_;
    Order order_ = Order::none;
    bool stopped_ = false; // the relay thread has ended: nobody carries out orders
    std::thread thread_;
};

} // namespace velmora::testing
