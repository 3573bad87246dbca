#pragma once

#include "services/app_api_exception.h"

#include <QCoroTask>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace velmora::testing {

// What a finished task gave: its value, the service error it raised, or the
// text of any other exception.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<AppApiException> apiError;
    std::optional<std::string> otherError;

    bool succeeded() const { return value.has_value(); }
};

template <typename T> using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T> QCoro::Task<Outcome<ValueOf<T>>> capture(QCoro::Task<T> task) {
    Outcome<ValueOf<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value = std::monostate{};
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (const AppApiException& error) {
        outcome.apiError = error;
    } catch (const std::exception& error) {
        outcome.otherError = error.what();
    }
    co_return outcome;
}

// Runs the task to its end on a nested event loop.
template <typename T> Outcome<ValueOf<T>> run(QCoro::Task<T> task) {
    return QCoro::waitFor(capture(std::move(task)));
}

} // namespace velmora::testing
