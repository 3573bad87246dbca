/*
 * Keeps a message text and one single-shot timer; every show restarts the timer, and every change,
 * timed or not, calls the callback.
 */
#include "ui/controllers/timed_text.h"

namespace velmora {

TimedText::TimedText(std::chrono::milliseconds lifetime, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
    timer_.setSingleShot(true);
    timer_.setInterval(lifetime);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        text_.clear();
        onChange_();
    });
}

void TimedText::show(QString text) {
    // Restarting here gives a replacement its own full lifetime.
    timer_.start();
    text_ = std::move(text);
    onChange_();
}

void TimedText::clear() {
    timer_.stop();
    // Stops the timer and clears without calling the callback when there was no text.
    if (!text_.isEmpty()) {
        text_.clear();
        onChange_();
    }
}

} // namespace velmora
