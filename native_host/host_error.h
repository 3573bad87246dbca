#pragma once

#include <QString>
#include <stdexcept>

namespace velmora::host {

// A step of the host failed; the message is a short sentence fit to show the user
// (the channel passes it on unchanged). Never put a credential into it.
class HostError : public std::runtime_error {
public:
    explicit HostError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message) {}

    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace velmora::host
