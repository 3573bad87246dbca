#pragma once

#include "providers/expiring_message.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The e-mail verification screen: the code check, new codes limited by a
// countdown, and the two message boxes.
class VerifyEmailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The route's argument: the address to verify (the empty text without one).
    Q_PROPERTY(QVariant routeArgument READ routeArgument WRITE setRouteArgument NOTIFY emailChanged)
    // The address to verify.
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    // "Enter the code sent to " followed by the address and ".".
    Q_PROPERTY(QString instruction READ instruction NOTIFY emailChanged)
    // The code field.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // Seconds until a new code may be asked for; 0 when it may.
    Q_PROPERTY(int resendCooldown READ resendCooldown NOTIFY stateChanged)
    // The resend button's text for the countdown.
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY stateChanged)
    // The resend button may be pressed.
    Q_PROPERTY(bool canResend READ canResend NOTIFY stateChanged)
    // The session holder is at work: the buttons wait.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The red message box; empty when it is hidden.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // The accent message box; empty when it is hidden.
    Q_PROPERTY(QString infoMessage READ infoMessage NOTIFY stateChanged)

public:
    static constexpr int kCodeLength = 6;
    static inline const QString kBadCode =
        QStringLiteral("Enter the 6-digit code from your email.");
    static inline const QString kVerifyFailed = QStringLiteral("Unable to verify your email.");
    static inline const QString kResendFailed = QStringLiteral("Unable to resend the code.");
    static inline const QString kCodeSent =
        QStringLiteral("A fresh verification code is on its way.");

    // Starts the countdown at once.
    explicit VerifyEmailController(QObject* parent = nullptr);

    static QString resendLabelFor(int cooldown);

    QVariant routeArgument() const { return email_; }
    void setRouteArgument(const QVariant& argument);
    QString email() const { return email_; }
    QString instruction() const;
    QString code() const { return code_; }
    void setCode(const QString& code);
    int resendCooldown() const { return resendCooldown_; }
    QString resendLabel() const { return resendLabelFor(resendCooldown_); }
    bool canResend() const { return resendCooldown_ == 0 && !busy(); }
    bool busy() const;
    QString errorMessage() const { return error_.text().value_or(QString()); }
    QString infoMessage() const { return infoMessage_; }

    // "Verify Email" and the code field's submit.
    Q_INVOKABLE void verify();
    QCoro::Task<> verifyCode();
    // "Resend verification code".
    Q_INVOKABLE void resend();
    QCoro::Task<> resendCode();
    // "Back to sign in".
    Q_INVOKABLE void backToSignIn();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void stateChanged();

private:
    void startCooldown();
    void tick();
    void hideMessages();

    QPointer<AppContext> context_;
    QString email_;
    QString code_;
    int resendCooldown_;
    QTimer cooldownTimer_;
    ExpiringMessage error_;
    void showError(QString text);
    void clearError();
    QString infoMessage_;
};

} // namespace velmora
