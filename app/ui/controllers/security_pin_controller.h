#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <functional>
#include <optional>

namespace velmora {

// What the PIN dialog calls; it knows nothing else of the sign-in. `onVerify`
// yields nothing when the PIN was right and the error to show otherwise.
class SecurityPinCallbacks : public QObject {
    Q_OBJECT

public:
    using Verify = std::function<QCoro::Task<std::optional<QString>>(QString pin)>;
    using Cancel = std::function<void()>;

    SecurityPinCallbacks(Verify onVerify, Cancel onCancel, QObject* parent = nullptr);

    const Verify onVerify;
    const Cancel onCancel;
};

// The security PIN dialog: the four-digit PIN typed so far, the check through
// the callbacks, and the error line under the boxes.
class SecurityPinController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The SecurityPinCallbacks the dialog was opened with.
    Q_PROPERTY(QObject* callbacks READ callbacks WRITE setCallbacks NOTIFY callbacksChanged)
    // The PIN typed so far: digits only, at most four; anything else is refused.
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY stateChanged)
    // How many digits are typed (the dots shown).
    Q_PROPERTY(int digitCount READ digitCount NOTIFY stateChanged)
    // The box with the accent border: the next one to fill, or the last.
    Q_PROPERTY(int highlightedBox READ highlightedBox NOTIFY stateChanged)
    // The check is running.
    Q_PROPERTY(bool isVerifying READ isVerifying NOTIFY stateChanged)
    // "Confirm PIN" may be pressed: four digits and no check running.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
    // The error line under the boxes; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    static constexpr int kPinLength = 4;
    static inline const QString kVerifyFailed =
        QStringLiteral("Unable to verify your Security PIN. Please try again.");

    explicit SecurityPinController(QObject* parent = nullptr);

    static bool isAcceptable(const QString& pin);

    QObject* callbacks() const { return callbacks_; }
    void setCallbacks(QObject* callbacks);
    QString pin() const { return pin_; }
    void setPin(const QString& pin);
    int digitCount() const { return static_cast<int>(pin_.size()); }
    int highlightedBox() const { return std::min(digitCount(), kPinLength - 1); }
    bool isVerifying() const { return isVerifying_; }
    bool canConfirm() const { return digitCount() == kPinLength && !isVerifying_; }
    QString errorMessage() const { return errorMessage_; }

    // "Confirm PIN" and the done key.
    Q_INVOKABLE void verify();
    // The check; verify() starts it, tests await it.
    QCoro::Task<> verifyPin();
    // "Cancel": gives the PIN step up, unless a check runs.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void callbacksChanged();
    void stateChanged();
    // The dialog should close with this result.
    void finished(bool verified);
    // A wrong PIN: the field should take the keyboard focus again.
    void refocusRequested();

private:
    QCoro::Task<std::optional<QString>> check(QString pin);

    QPointer<SecurityPinCallbacks> callbacks_;
    QString pin_;
    bool isVerifying_ = false;
    QString errorMessage_;
};

} // namespace velmora
