/*
 * Drives the e-mail verification screen: the code field, verification and resend through the auth
 * provider, and a resend cooldown counted down by a repeating timer. The cooldown starts at
 * construction, and after a successful resend it restarts from the configured length. Errors go
 * through a timed holder whose changes, like the auth provider's, emit stateChanged. Info and
 * error messages are cleared before each request. Success clears the navigation stack and opens
 * home.
 */
#include "ui/controllers/verify_email_controller.h"

#include "providers/auth_provider.h"
#include "ui/app_context.h"

namespace velmora {

namespace {

// Without a context, the default-constructed timing values are used.
Timing timingOf(const AppContext* context) {
    return context ? context->timing() : Timing{};
}

} // namespace

VerifyEmailController::VerifyEmailController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current())
    , resendCooldown_(timingOf(context_).resendCooldownSeconds)
    , error_(timingOf(context_).errorDisplay, [this] { Q_EMIT stateChanged(); }) {
    // One tick per interval; resendCooldown_ counts the remaining ticks.
    cooldownTimer_.setInterval(timingOf(context_).resendCooldownTick);
    connect(&cooldownTimer_, &QTimer::timeout, this, &VerifyEmailController::tick);
    if (context_) {
        connect(context_->auth(), &AuthProvider::changed, this,
                &VerifyEmailController::stateChanged);
    }
    startCooldown();
}

QString VerifyEmailController::resendLabelFor(int cooldown) {
    return cooldown == 0 ? QStringLiteral("Resend verification code")
                         : QStringLiteral("Resend code in %1s").arg(cooldown);
}

// The route argument is the e-mail address the code was sent to, used by both requests.
void VerifyEmailController::setRouteArgument(const QVariant& argument) {
    email_ = argument.toString();
    Q_EMIT emailChanged();
}

QString VerifyEmailController::instruction() const {
    return QStringLiteral("Enter the code sent to ") + email_ + QStringLiteral(".");
}

void VerifyEmailController::setCode(const QString& code) {
    if (code != code_) {
        code_ = code;
        Q_EMIT codeChanged();
    }
}

bool VerifyEmailController::busy() const {
    return context_ && context_->auth()->isBusy();
}

void VerifyEmailController::startCooldown() {
    cooldownTimer_.start();
}

void VerifyEmailController::tick() {
    // From 3, the ticks give 2, then 1, then stop at 0; the last tick sets 0 and stops instead of
    // decrementing, so the counter never goes below zero.
    if (resendCooldown_ > 1) {
        --resendCooldown_;
    } else {
        cooldownTimer_.stop();
        resendCooldown_ = 0;
    }
    Q_EMIT stateChanged();
}

void VerifyEmailController::hideMessages() {
    clearError();
    if (!infoMessage_.isEmpty()) {
        infoMessage_.clear();
        Q_EMIT stateChanged();
    }
}

void VerifyEmailController::verify() {
    verifyCode();
}

QCoro::Task<> VerifyEmailController::verifyCode() {
    if (!context_) {
        co_return;
    }
    // Only the length is checked; the numeric keyboard guards the rest.
    const QString code = code_.trimmed();
    if (code.size() != kCodeLength) {
        showError(kBadCode);
        co_return;
    }
    hideMessages();

    QPointer<VerifyEmailController> self = this;
    QPointer<AppContext> context = context_;
    QPointer<AuthProvider> auth = context_->auth();
    const bool verified = co_await auth->verifyEmail(email_, code);
    // The controller may be destroyed during the request; the context is guarded too because it is
    // used for navigation.
    if (!self || !context) {
        co_return;
    }
    if (verified) {
        context->navigator()->removeAllAndPush(QStringLiteral("/home"));
        co_return;
    }
    // The provider's own error text is preferred, and the fixed text is used only when it is empty
    // or the provider is gone.
    const QString holderError = auth ? auth->errorText() : QString();
    showError(holderError.isEmpty() ? kVerifyFailed : holderError);
}

void VerifyEmailController::resend() {
    resendCode();
}

QCoro::Task<> VerifyEmailController::resendCode() {
    // Presses are ignored during the cooldown, and the guard holds even if the button is not
    // disabled.
    if (resendCooldown_ > 0 || !context_) {
        co_return;
    }
    hideMessages();

    QPointer<VerifyEmailController> self = this;
    QPointer<AuthProvider> auth = context_->auth();
    const bool sent = co_await auth->resendVerification(email_);
    if (!self) {
        co_return;
    }
    if (!sent) {
        const QString holderError = auth ? auth->errorText() : QString();
        showError(holderError.isEmpty() ? kResendFailed : holderError);
        co_return;
    }
    // The count is reset before the timer restarts, so the label reads the full cooldown again at
    // once.
    resendCooldown_ = timingOf(context_).resendCooldownSeconds;
    infoMessage_ = kCodeSent;
    Q_EMIT stateChanged();
    startCooldown();
}

void VerifyEmailController::backToSignIn() {
    if (context_) {
        context_->navigator()->replace(QStringLiteral("/login"));
    }
}

void VerifyEmailController::showError(QString text) {
    error_.set(std::move(text));
    Q_EMIT stateChanged();
}

void VerifyEmailController::clearError() {
    // Emits only when there was an error to remove.
    if (error_.text()) {
        error_.set(std::nullopt);
        Q_EMIT stateChanged();
    }
}

} // namespace velmora
