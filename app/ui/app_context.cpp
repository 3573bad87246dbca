#include "ui/app_context.h"

#include "platform/preferences_store.h"
#include "platform/url_opener.h"

#include <QJSEngine>

namespace velmora {

namespace {

AppContext*& currentContext() {
    static AppContext* context = nullptr;
    return context;
}

} // namespace

AppContext::AppContext(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , dependencies_(std::move(dependencies)) {
    messageBarTimer_.setSingleShot(true);
    connect(&messageBarTimer_, &QTimer::timeout, this, [this] {
        messageBarText_.clear();
        Q_EMIT messageBarTextChanged();
    });
    currentContext() = this;
}

AppContext::~AppContext() {
    if (currentContext() == this) {
        currentContext() = nullptr;
    }
    delete coordinator_.data();
    delete proxy_.data();
    delete app_.data();
    delete auth_.data();
}

AppContext* AppContext::current() {
    return currentContext();
}

AppContext* AppContext::create(QQmlEngine*, QJSEngine*) {
    AppContext* context = current();
    Q_ASSERT_X(context, "AppContext::create", "the view tree needs a context before QML runs");
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

AuthProvider* AppContext::auth() {
    if (!auth_) {
        auth_ =
            new AuthProvider(dependencies_.credentials, settings().apiBaseUrl(), timing(), this);
        created_.append(QStringLiteral("AuthProvider"));
    }
    return auth_;
}

AppProvider* AppContext::app() {
    if (!app_) {
        AuthProvider* session = auth();
        app_ = new AppProvider(timing(), this);
        app_->setConnectionGate(gate_);
        created_.append(QStringLiteral("AppProvider"));
        // The binding's update step: once now, then after every notification of
        // the session holder. It only hands over the (same) session holder, so
        // it notifies nobody by itself.
        app_->setAuthProvider(session);
        connect(session, &AuthProvider::changed, app_,
                [this, session] { app_->setAuthProvider(session); });
    }
    return app_;
}

AppProxyProvider* AppContext::proxy() {
    if (!proxy_) {
        proxy_ = new AppProxyProvider(dependencies_.credentials, timing(), this);
        proxy_->setConnectionGate(gate_);
        created_.append(QStringLiteral("AppProxyProvider"));
    }
    return proxy_;
}

ConnectionCoordinator* AppContext::coordinator() {
    if (!coordinator_) {
        coordinator_ = new ConnectionCoordinator(auth(), app(), proxy(), gate_, this);
        connect(coordinator_, &ConnectionCoordinator::notice, this, &AppContext::showNotice);
    }
    return coordinator_;
}

QStringList AppContext::createdHolders() const {
    return created_;
}

PreferencesStore& AppContext::preferences() {
    return PreferencesStore::instance();
}

UrlOpener& AppContext::urlOpener() {
    return UrlOpener::instance();
}

void AppContext::showMessageBar(const QString& text) {
    showBar(text, true);
}

void AppContext::showNotice(const QString& text) {
    showBar(text, false);
}

void AppContext::showBar(const QString& text, bool isError) {
    messageBarText_ = text;
    messageBarIsError_ = isError;
    messageBarTimer_.start(timing().snackBar);
    Q_EMIT messageBarTextChanged();
}

} // namespace velmora
