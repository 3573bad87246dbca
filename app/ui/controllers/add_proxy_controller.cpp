#include "ui/controllers/add_proxy_controller.h"

#include "platform/navigator.h"
#include "providers/proxy_provider.h"
#include "ui/app_context.h"

#include <QDateTime>
#include <QJSValue>
#include <QLoggingCategory>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcAddProxy, "velmora.profiles", QtWarningMsg)

const QString kHomeRoute = QStringLiteral("/home");

std::optional<qint64> portNumber(const QString& text) {
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional(number) : std::nullopt;
}

QVariant plainVariant(const QVariant& value) {
    // QML hands a JavaScript object over as it is.
    return value.typeId() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

// The id of the profile a view hands over, as the holder's row or in its stored
// form; empty for anything else.
QString profileId(const QVariant& argument) {
    if (argument.metaType() == QMetaType::fromType<ProfileSummary>()) {
        return argument.value<ProfileSummary>().id;
    }
    if (argument.typeId() == QMetaType::QVariantMap) {
        return argument.toMap().value(QStringLiteral("id")).toString();
    }
    return {};
}

} // namespace

AddProxyController::Errors AddProxyController::validate(const Form& form) {
    Errors errors;
    // Only an empty field is missing: blanks count as an entry.
    if (form.name.isEmpty()) {
        errors.name = kRequired;
    }
    if (form.host.isEmpty()) {
        errors.host = kRequired;
    }
    if (form.port.isEmpty()) {
        errors.port = kRequired;
    } else if (!portNumber(form.port)) {
        errors.port = kInvalid;
    }
    return errors;
}

std::optional<ProxyProfile> AddProxyController::profileFrom(const QString& id, const Form& form) {
    if (!validate(form).passed()) {
        return std::nullopt;
    }
    ProxyProfile profile;
    profile.id = id;
    profile.name = form.name.trimmed();
    profile.host = form.host.trimmed();
    profile.port = *portNumber(form.port);
    profile.protocol = form.protocol;
    profile.requiresAuth = form.requiresAuth;
    if (form.requiresAuth) {
        profile.username = form.username;
        profile.password = form.password;
    }
    return profile;
}

AddProxyController::AddProxyController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current())
    , id_(QString::number(QDateTime::currentMSecsSinceEpoch())) {}

QStringList AddProxyController::protocols() {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks5")};
}

template <typename Value>
void AddProxyController::setField(Value Form::*field, const Value& value) {
    if (form_.*field == value) {
        return;
    }
    form_.*field = value;
    Q_EMIT fieldsChanged();
}

void AddProxyController::setName(const QString& name) {
    setField(&Form::name, name.left(kNameLimit));
}

void AddProxyController::setHost(const QString& host) {
    setField(&Form::host, host);
}

void AddProxyController::setPort(const QString& port) {
    setField(&Form::port, port);
}

void AddProxyController::setProtocol(const QString& protocol) {
    setField(&Form::protocol, protocol);
}

void AddProxyController::setRequiresAuth(bool requiresAuth) {
    setField(&Form::requiresAuth, requiresAuth);
}

void AddProxyController::setUsername(const QString& username) {
    setField(&Form::username, username);
}

void AddProxyController::setPassword(const QString& password) {
    setField(&Form::password, password);
}

void AddProxyController::start(const QVariant& routeArgument) {
    if (isEditing_) {
        return;
    }
    if (const auto profile = editedProfile(routeArgument)) {
        isEditing_ = true;
        id_ = profile->id;
        fillFrom(*profile);
        return;
    }
    id_ = QString::number(QDateTime::currentMSecsSinceEpoch());
}

std::optional<ProxyProfile> AddProxyController::editedProfile(const QVariant& routeArgument) const {
    const QString id = profileId(plainVariant(routeArgument));
    if (id.isEmpty() || !context_) {
        return std::nullopt;
    }
    // The views hand profiles on without their passwords; the holder has them.
    std::optional<ProxyProfile> stored = context_->proxy()->findProfile(id);
    if (!stored) {
        qCWarning(lcAddProxy) << "A profile the holder does not know opens an empty form.";
    }
    return stored;
}

void AddProxyController::fillFrom(const ProxyProfile& profile) {
    form_ = Form{
        .name = profile.name,
        .host = profile.host,
        .port = QString::number(profile.port),
        .protocol = profile.protocol,
        .requiresAuth = profile.requiresAuth,
        .username = profile.username.value_or(QString()),
        .password = profile.password.value_or(QString()),
    };
    Q_EMIT fieldsChanged();
}

bool AddProxyController::save() {
    errors_ = validate(form_);
    Q_EMIT validationChanged();
    const auto profile = profileFrom(id_, form_);
    if (!profile || !context_) {
        return false;
    }
    // The store finishes on its own; the list shows the profile at once.
    context_->proxy()->saveProxy(*profile);
    const bool editing = isEditing_;
    QPointer<AppContext> context = context_;
    leave();
    if (context) {
        context->showNotice(editing ? QStringLiteral("Profile updated")
                                    : QStringLiteral("Profile saved"));
    }
    return true;
}

void AddProxyController::leave() {
    if (!context_) {
        return;
    }
    Navigator* navigator = context_->navigator();
    if (navigator->routes().size() > 1) {
        navigator->pop();
    } else {
        navigator->replace(kHomeRoute);
    }
}

} // namespace velmora
