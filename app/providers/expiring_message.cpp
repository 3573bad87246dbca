#include "providers/expiring_message.h"

namespace velmora {

ExpiringMessage::ExpiringMessage(std::chrono::milliseconds lifetime,
                                 std::function<void()> onExpired)
    : onExpired_(std::move(onExpired)) {
    timer_.setSingleShot(true);
    timer_.setInterval(lifetime);
    QObject::connect(&timer_, &QTimer::timeout, [this] { expire(); });
}

void ExpiringMessage::set(std::optional<QString> text) {
    timer_.stop();
    text_ = std::move(text);
    if (text_) {
        timer_.start();
    }
}

void ExpiringMessage::expire() {
    // The timer restarts with every new text, so the one that fires is always for
    // the text in place.
    if (text_) {
        text_.reset();
        onExpired_();
    }
}

} // namespace velmora
