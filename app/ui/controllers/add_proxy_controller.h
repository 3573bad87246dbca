#pragma once

#include "models/proxy_profile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora {

class AppContext;

// The add and edit form of a manual proxy profile. A profile as the route
// argument edits it (its id is kept, so saving replaces it in place); anything
// else adds a new one. The fields are checked only when Save is pressed.
class AddProxyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "Profile Name", at most kNameLimit characters.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    // "Host".
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY fieldsChanged)
    // "Port", as typed.
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY fieldsChanged)
    // The chosen protocol.
    Q_PROPERTY(QString protocol READ protocol WRITE setProtocol NOTIFY fieldsChanged)
    // "Requires Authentication"; the credential fields show only while it is on.
    Q_PROPERTY(bool requiresAuth READ requiresAuth WRITE setRequiresAuth NOTIFY fieldsChanged)
    // "Username", as typed.
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    // "Password", as typed.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    // An existing profile is being edited.
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY fieldsChanged)
    // The protocols the drop-down offers.
    Q_PROPERTY(QStringList protocols READ protocols CONSTANT)
    // Where the chosen protocol stands among them; -1 for a stored one they lack.
    Q_PROPERTY(int protocolIndex READ protocolIndex NOTIFY fieldsChanged)
    // The longest name the field accepts.
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    // The messages under the fields after the last Save; empty when a field passed.
    Q_PROPERTY(QString nameError READ nameError NOTIFY validationChanged)
    Q_PROPERTY(QString hostError READ hostError NOTIFY validationChanged)
    Q_PROPERTY(QString portError READ portError NOTIFY validationChanged)

public:
    static constexpr int kNameLimit = 25;
    static inline const QString kRequired = QStringLiteral("Required");
    static inline const QString kInvalid = QStringLiteral("Invalid");

    // What the fields hold.
    struct Form {
        QString name;
        QString host;
        QString port;
        QString protocol = QStringLiteral("http");
        bool requiresAuth = false;
        QString username;
        QString password;
    };

    // The message of each field; empty when it passed.
    struct Errors {
        QString name;
        QString host;
        QString port;

        bool passed() const { return name.isEmpty() && host.isEmpty() && port.isEmpty(); }
        bool operator==(const Errors&) const = default;
    };

    static Errors validate(const Form& form);
    // The profile a valid form saves as: trimmed name and host, credentials only
    // while authentication is on, a manual profile without place or expiry.
    // Nothing when the form does not pass.
    static std::optional<ProxyProfile> profileFrom(const QString& id, const Form& form);

    explicit AddProxyController(QObject* parent = nullptr);

    QString name() const { return form_.name; }
    void setName(const QString& name);
    QString host() const { return form_.host; }
    void setHost(const QString& host);
    QString port() const { return form_.port; }
    void setPort(const QString& port);
    QString protocol() const { return form_.protocol; }
    void setProtocol(const QString& protocol);
    bool requiresAuth() const { return form_.requiresAuth; }
    void setRequiresAuth(bool requiresAuth);
    QString username() const { return form_.username; }
    void setUsername(const QString& username);
    QString password() const { return form_.password; }
    void setPassword(const QString& password);
    bool isEditing() const { return isEditing_; }
    static QStringList protocols();
    int protocolIndex() const { return static_cast<int>(protocols().indexOf(form_.protocol)); }
    static int nameLimit() { return kNameLimit; }
    QString nameError() const { return errors_.name; }
    QString hostError() const { return errors_.host; }
    QString portError() const { return errors_.port; }

    // The id the saved profile will carry.
    const QString& id() const { return id_; }
    const Form& form() const { return form_; }

    // Takes the route argument: a profile the holder knows (its ProfileSummary, or
    // its stored form as a map) switches to editing it, once.
    Q_INVOKABLE void start(const QVariant& routeArgument);
    // "Save Profile": checks the form, hands the profile to the holder without
    // waiting, leaves and confirms. False when a field did not pass.
    Q_INVOKABLE bool save();
    // Back when there is a screen to go back to, else to the home screen.
    Q_INVOKABLE void leave();

Q_SIGNALS:
    void fieldsChanged();
    void validationChanged();

private:
    std::optional<ProxyProfile> editedProfile(const QVariant& routeArgument) const;
    void fillFrom(const ProxyProfile& profile);
    template <typename Value> void setField(Value Form::*field, const Value& value);

    QPointer<AppContext> context_;
    QString id_;
    Form form_;
    Errors errors_;
    bool isEditing_ = false;
};

} // namespace velmora
