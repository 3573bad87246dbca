#pragma once

#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace velmora {

// A screen's message that hides itself a while after it was shown unless it is
// replaced first; a replacement gets its own full time. It lives as long as its
// screen, so a timer that outlives the screen cannot touch it.
class TimedText {
public:
    // `onChange` runs after every change of the text, including the timed one.
    TimedText(std::chrono::milliseconds lifetime, std::function<void()> onChange);

    const QString& text() const { return text_; }
    void show(QString text);
    void clear();

private:
    QString text_;
    QTimer timer_;
    std::function<void()> onChange_;
};

} // namespace velmora
