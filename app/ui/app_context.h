#pragma once

#include "config/build_settings.h"
#include "config/timing.h"
#include "connection/connection_coordinator.h"
#include "platform/credential_store.h"
#include "platform/dialog_host.h"
#include "platform/navigator.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace velmora {

class PreferencesStore;
class UrlOpener;

// What the view tree shares: the three state holders, each created on its first
// use and disposed with the tree, the route stack, the dialog host and the red
// message bar at the bottom of the window.
//
// Views observe a holder by binding to its properties (AppContext.auth.isSignedIn
// re-evaluates after every notification); controllers read it once with auth(),
// app() or proxy() inside their handlers.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The route stack the window's StackView follows.
    Q_PROPERTY(velmora::Navigator* navigator READ navigator CONSTANT)
    // Dialogs and full-screen sheets that flows wait for.
    Q_PROPERTY(velmora::DialogHost* dialogs READ dialogs CONSTANT)
    // The session holder (created on first use).
    Q_PROPERTY(velmora::AuthProvider* auth READ auth CONSTANT)
    // The residential holder, bound to the session holder (created on first use).
    Q_PROPERTY(velmora::AppProvider* app READ app CONSTANT)
    // The proxy profile holder (created on first use).
    Q_PROPERTY(velmora::AppProxyProvider* proxy READ proxy CONSTANT)
    // The owner of the connection across both flows (created on first use, with the
    // three holders).
    Q_PROPERTY(velmora::ConnectionCoordinator* connection READ coordinator CONSTANT)
    // The text of the red message bar; empty when it is hidden.
    Q_PROPERTY(QString messageBarText READ messageBarText NOTIFY messageBarTextChanged)
    // Whether the bar's text reports a failure (red) rather than a done action.
    Q_PROPERTY(bool messageBarIsError READ messageBarIsError NOTIFY messageBarTextChanged)

public:
    struct Dependencies {
        BuildSettings settings = BuildSettings::fromEnvironment();
        Timing timing{};
        std::shared_ptr<CredentialStore> credentials;
    };

    // Becomes the current context until it is destroyed or another one is made.
    explicit AppContext(Dependencies dependencies, QObject* parent = nullptr);
    // Disposes the holders, the last-created first.
    ~AppContext() override;

    static AppContext* current();
    // The QML singleton: the current context, owned by C++.
    static AppContext* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    Navigator* navigator() { return &navigator_; }
    DialogHost* dialogs() { return &dialogs_; }
    AuthProvider* auth();
    AppProvider* app();
    AppProxyProvider* proxy();
    ConnectionCoordinator* coordinator();
    // The holders created so far, by class name, in the order they were made.
    QStringList createdHolders() const;

    const BuildSettings& settings() const { return dependencies_.settings; }
    const Timing& timing() const { return dependencies_.timing; }
    // The secure store the holders keep their secrets in; screens that keep
    // one of their own (the remembered password) use it too.
    std::shared_ptr<CredentialStore> credentialStore() const { return dependencies_.credentials; }
    PreferencesStore& preferences();
    UrlOpener& urlOpener();

    QString messageBarText() const { return messageBarText_; }
    bool messageBarIsError() const { return messageBarIsError_; }
    // Shows the text in the red bar for the snack-bar time, replacing any other.
    void showMessageBar(const QString& text);
    // The same bar in the neutral look, for an action that went through.
    void showNotice(const QString& text);

Q_SIGNALS:
    void messageBarTextChanged();

private:
    void showBar(const QString& text, bool isError);

    Dependencies dependencies_;
    Navigator navigator_;
    DialogHost dialogs_;
    QPointer<AuthProvider> auth_;
    QPointer<AppProvider> app_;
    QPointer<AppProxyProvider> proxy_;
    QPointer<ConnectionCoordinator> coordinator_;
    // Shared by the holders and the coordinator, whichever is made first.
    std::shared_ptr<ConnectionGate> gate_ = std::make_shared<ConnectionGate>();
    QStringList created_;
    QString messageBarText_;
    bool messageBarIsError_ = true;
    QTimer messageBarTimer_;
};

} // namespace velmora
