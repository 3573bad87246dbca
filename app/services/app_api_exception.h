#pragma once

#include <QString>
#include <exception>
#include <string>

namespace velmora {

// The one error of the service client. Its message is a finished English
// sentence that views show unchanged.
class AppApiException : public std::exception {
public:
    AppApiException() = default;
    AppApiException(QString message, int statusCode)
        : message_(std::move(message))
        , statusCode_(statusCode)
        , what_(message_.toStdString()) {}

    const QString& message() const { return message_; }
    // HTTP status of the answer; 0 when no answer came.
    int statusCode() const { return statusCode_; }
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const AppApiException& other) const {
        return message_ == other.message_ && statusCode_ == other.statusCode_;
    }

private:
    QString message_;
    int statusCode_ = 0;
    std::string what_;
};

// The service's sentence for its own errors; `fallback` for any other failure.
inline QString serviceMessageOr(std::exception_ptr failure, const QString& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppApiException& error) {
        return error.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace velmora
