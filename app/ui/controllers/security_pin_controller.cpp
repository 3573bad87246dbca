/*
 * Holds the PIN typed so far, accepting at most four digits, and runs the check through the
 * callbacks object the dialog was given. The dialog ends by emitting finished: true after a check
 * that returned no error, false after cancel. A failed check clears the PIN and shows the
 * callback's text or a fixed fallback, then asks QML for focus again. While a check runs, both a
 * second verify and cancel are ignored.
 */
#include "ui/controllers/security_pin_controller.h"

#include <QRegularExpression>

namespace velmora {

SecurityPinCallbacks::SecurityPinCallbacks(Verify onVerify, Cancel onCancel, QObject* parent)
    : QObject(parent)
    , onVerify(std::move(onVerify))
    , onCancel(std::move(onCancel)) {}

SecurityPinController::SecurityPinController(QObject* parent)
    : QObject(parent) {}

bool SecurityPinController::isAcceptable(const QString& pin) {
    // Accepts the empty string and partial PINs: "", "7" and "0123" match, while "12345" and "12a"
    // are refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{0,4}$"));
    return digits.match(pin).hasMatch();
}

void SecurityPinController::setCallbacks(QObject* callbacks) {
    callbacks_ = qobject_cast<SecurityPinCallbacks*>(callbacks);
    Q_EMIT callbacksChanged();
}

void SecurityPinController::setPin(const QString& pin) {
    // A refused or unchanged value still emits stateChanged, so the bound field is set back to
    // pin_ and drops the refused keystroke.
    if (pin == pin_ || !isAcceptable(pin)) {
        // The field shows the controller's PIN again.
        Q_EMIT stateChanged();
        return;
    }
    pin_ = pin;
    errorMessage_.clear();
    Q_EMIT stateChanged();
}

void SecurityPinController::verify() {
    verifyPin();
}

QCoro::Task<> SecurityPinController::verifyPin() {
    // Ignores presses while a check runs or before all four digits are typed.
    if (isVerifying_ || digitCount() != kPinLength) {
        co_return;
    }
    // The dialog may be destroyed while the check is awaited, so the guarded pointer is tested
    // before any member is touched again.
    QPointer<SecurityPinController> self = this;
    isVerifying_ = true;
    errorMessage_.clear();
    Q_EMIT stateChanged();

    const std::optional<QString> error = co_await check(pin_);
    if (!self) {
        co_return;
    }
    if (!error) {
        // Stays "verifying" while the dialog closes, so nothing can be pressed.
        Q_EMIT finished(true);
        co_return;
    }
    // A wrong PIN empties the boxes, so the next attempt starts from the first box.
    pin_.clear();
    isVerifying_ = false;
    errorMessage_ = *error;
    Q_EMIT stateChanged();
    Q_EMIT refocusRequested();
}

QCoro::Task<std::optional<QString>> SecurityPinController::check(QString pin) {
    QPointer<SecurityPinCallbacks> callbacks = callbacks_;
    // Missing callbacks count as a failed check, so the dialog shows the fixed fallback text
    // instead of hanging.
    if (!callbacks || !callbacks->onVerify) {
        co_return kVerifyFailed;
    }
    // The dialog must always get a text to show, whatever the check ran into.
    try {
        co_return co_await callbacks->onVerify(std::move(pin));
    } catch (...) {
        co_return kVerifyFailed;
    }
}

void SecurityPinController::cancel() {
    // Cancel is refused while a check runs; this also covers the time after success while the
    // dialog is closing.
    if (isVerifying_) {
        return;
    }
    if (callbacks_ && callbacks_->onCancel) {
        callbacks_->onCancel();
    }
    Q_EMIT finished(false);
}

} // namespace velmora
