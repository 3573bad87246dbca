#pragma once

#include "providers/expiring_message.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora {

class AppContext;
class AuthProvider;
class SecurityPinCallbacks;

// The sign-in screen: e-mail and password, the security-PIN step, the
// remembered sign-in data, "Later" and the website links. The sign-in itself is
// the session holder's; this screen adds the overlay's minimum time, the error
// banner and what happens afterwards.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The e-mail field.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    // The password field, exactly as typed.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    // The password is shown as dots.
    Q_PROPERTY(
        bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY fieldsChanged)
    // "Remember me" is ticked.
    Q_PROPERTY(bool rememberMe READ rememberMe WRITE setRememberMe NOTIFY fieldsChanged)
    // This screen's sign-in runs (the verification overlay is shown).
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY stateChanged)
    // This screen's sign-in or any work of the session holder runs: the
    // controls are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The error banner's text; empty when the banner is hidden.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    static inline const QString kRememberLoginKey = QStringLiteral("velmora_remember_login");
    static inline const QString kRememberedEmailKey = QStringLiteral("velmora_remembered_email");
    static inline const QString kRememberedPasswordKey =
        QStringLiteral("velmora_remembered_password");
    static inline const QString kMissingFields =
        QStringLiteral("Enter your email and password to continue.");
    static inline const QString kSignInFailed = QStringLiteral("Unable to sign in.");

    explicit LoginController(QObject* parent = nullptr);

    // The callbacks that connect the PIN dialog to the session holder.
    static std::unique_ptr<SecurityPinCallbacks> securityPinCallbacks(QPointer<AuthProvider> auth);

    QString email() const { return email_; }
    void setEmail(const QString& email);
    QString password() const { return password_; }
    void setPassword(const QString& password);
    bool obscurePassword() const { return obscurePassword_; }
    void setObscurePassword(bool obscure);
    bool rememberMe() const { return rememberMe_; }
    void setRememberMe(bool remember);
    bool isSigningIn() const { return isSigningIn_; }
    bool busy() const;
    QString errorMessage() const { return error_.text().value_or(QString()); }

    // Fills the fields from the remembered data, once.
    Q_INVOKABLE void start();
    QCoro::Task<> restoreRememberedLogin();
    // "Login" and the password field's submit.
    Q_INVOKABLE void login();
    // The sign-in; login() starts it, tests await it.
    QCoro::Task<> signIn();
    // "Later": home without an account, unless a sign-in runs.
    Q_INVOKABLE void continueLater();
    // "Forgot password?" and "Create an account": a page of the website.
    Q_INVOKABLE void openWebsite(const QString& path);

Q_SIGNALS:
    void fieldsChanged();
    void stateChanged();

private:
    QCoro::Task<bool> showSecurityPin();
    QCoro::Task<> completeLogin(QString email, QString password);
    QCoro::Task<> saveRememberedLogin(QString email, QString password);
    void setSigningIn(bool signingIn);

    QPointer<AppContext> context_;
    QString email_;
    QString password_;
    bool obscurePassword_ = true;
    bool rememberMe_ = false;
    bool isSigningIn_ = false;
    bool started_ = false;
    ExpiringMessage error_;
    void showError(QString text);
    void clearError();
};

} // namespace velmora
