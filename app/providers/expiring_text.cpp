#include "providers/expiring_text.h"

namespace velmora {

ExpiringText::ExpiringText(std::chrono::milliseconds lifetime, QObject* parent)
    : QObject(parent)
    , lifetime_(lifetime) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, &ExpiringText::expire);
}

void ExpiringText::set(std::optional<QString> text) {
    timer_.stop();
    text_ = std::move(text);
    if (text_ && !stopped_) {
        timer_.start(lifetime_);
    }
}

void ExpiringText::stop() {
    stopped_ = true;
    timer_.stop();
}

void ExpiringText::expire() {
    // Every set() restarts or stops the timer, so what is here now is the text this
    // timer was started for.
    text_.reset();
    Q_EMIT expired();
}

} // namespace velmora
