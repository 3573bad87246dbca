// The residential holder and the native host in a process of their own, so that a test
// can kill it at any step of a connect as a crash or `kill -9` would end the app.
//
//   connect_child <API base URL>
//
// Standard input: the account's e-mail and password on one line each (never arguments
// or environment), then, once "connected" has been written, one more line to
// disconnect. Standard output: "connected" or "failed", then "disconnected". The host's
// settings come from the environment, as in the app.
#include "native_host.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <iostream>
#include <memory>
#include <string>

namespace {

using velmora::testing::run;

std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

void report(const char* what) {
    std::cout << what << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
    std::unique_ptr<velmora::NativeHost> host(velmora::registerNativeHost(nullptr));

    const QString email = QString::fromStdString(readLine());
    const QString password = QString::fromStdString(readLine());
    velmora::AuthProvider auth(std::make_shared<velmora::MemoryCredentialStore>(),
                               QString::fromLocal8Bit(argv[1]));
    if (run(auth.login(email, password)).value != velmora::AuthLoginOutcome::authenticated) {
        report("failed");
        return 1;
    }
    velmora::AppProvider provider;
    provider.setBuildSettings(velmora::BuildSettings::fromEnvironment());
    provider.setAuthProvider(&auth);
    if (!run(provider.connect()).value.value_or(false)) {
        report("failed");
        return 1;
    }
    report("connected");
    readLine();
    run(provider.disconnect());
    report(provider.isConnected() ? "failed" : "disconnected");
    return 0;
}
