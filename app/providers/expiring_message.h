#pragma once

#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace velmora {

// A user-facing text that clears itself a while after it was set, unless a newer
// one replaced it first; the newer one then gets its own full time.
class ExpiringMessage {
public:
    // `onExpired` runs after the text has cleared itself, so that the holder notifies.
    ExpiringMessage(std::chrono::milliseconds lifetime, std::function<void()> onExpired);

    const std::optional<QString>& text() const { return text_; }
    // Replaces the text (none clears it at once) without telling anybody.
    void set(std::optional<QString> text);
    // No expiry from now on; the text stays as it is.
    void stop() { timer_.stop(); }

private:
    void expire();

    std::optional<QString> text_;
    QTimer timer_;
    std::function<void()> onExpired_;
};

} // namespace velmora
