#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace velmora {

// A text for the screens that clears itself a while after it was set, unless a
// newer text replaced it first (which starts the while again).
class ExpiringText : public QObject {
    Q_OBJECT

public:
    explicit ExpiringText(std::chrono::milliseconds lifetime, QObject* parent = nullptr);

    const std::optional<QString>& text() const { return text_; }
    // Replaces the text; nullopt clears it. Does not emit anything.
    void set(std::optional<QString> text);
    // The text stays as it is and never clears itself any more.
    void stop();

Q_SIGNALS:
    // The text cleared itself.
    void expired();

private:
    void expire();

    std::chrono::milliseconds lifetime_;
    std::optional<QString> text_;
    QTimer timer_;
    bool stopped_ = false;
};

} // namespace velmora
