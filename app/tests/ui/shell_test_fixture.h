#pragma once

#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "qt_printers.h"
#include "standin_server.h"
#include "task_runner.h"
#include "ui/app_context.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace velmora::testing {

inline const QString kDemoEmail = QStringLiteral("demo@velmora.test");

// An app context against the stand-in service, with in-memory stores and a URL
// opener that only records.
class ShellTest : public ::testing::Test {
protected:
    // Every test in the suite shares this server; SetUp's reset() is what separates the tests.
    static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        server_->reset();
        // Installed globally so that code reaching the preferences and URL opener through their
        // instances sees this test's objects.
        preferences = makeMemoryPreferencesStore();
        PreferencesStore::setInstance(preferences);
        opener = std::make_shared<MemoryUrlOpener>();
        UrlOpener::setInstance(opener);
        // Never installed globally; the app reaches it only through the Dependencies passed in
        // makeContext.
        credentials = std::make_shared<MemoryCredentialStore>();
    }

    void TearDown() override {
        // The context goes first, so it is destroyed while the stores it may still use are
        // installed.
        context.reset();
        PreferencesStore::setInstance(nullptr);
        UrlOpener::setInstance(nullptr);
    }

    AppContext& makeContext(Timing timing = shortTiming()) {
        BuildSettings settings = BuildSettings::compiled();
        settings.webOrigin = qs(server().baseUrl());
        context = std::make_unique<AppContext>(AppContext::Dependencies{
            .settings = settings, .timing = timing, .credentials = credentials});
        return *context;
    }

    // A 30 ms splash minimum and a 200 ms snack bar keep waits in tests short.
    static Timing shortTiming() {
        Timing timing;
        timing.splashMinimum = std::chrono::milliseconds(30);
        timing.snackBar = std::chrono::milliseconds(200);
        return timing;
    }

    StandinServer& server() { return *server_; }

    // A session token of the demo account, as a previous run stored it.
    void storeLiveToken() {
        // Logs in through the server and stores the returned token under the auth provider's key.
        // A failed ASSERT here leaves only this helper, not the calling test.
        const auto answer = nlohmann::ordered_json::parse(server().post(
            "/api/app/login", R"({"email":"demo@velmora.test","password":"demo-pass-2025"})"));
        ASSERT_TRUE(
            run(credentials->write(AuthProvider::kTokenKey, qs(answer["token"].get<std::string>())))
                .succeeded());
    }

    // Makes the next /update answer offer an update.
    void offerUpdate(bool mandatory,
                     const std::string& downloadUrl = "https://velmora.test/d.dmg") {
        nlohmann::ordered_json body = {{"update_available", true},
                                       {"version_name", "2.0.0"},
                                       {"title", "Velmora 2.0"},
                                       {"download_url", downloadUrl},
                                       {"force_update", mandatory}};
        // Served as the update endpoint's answer with status 200, so the app sees this body
        // instead of the server's own.
        server().addFault({{"path", "/api/app/update"}, {"status", 200}, {"body", body.dump()}});
    }

    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<MemoryUrlOpener> opener;
    std::shared_ptr<MemoryCredentialStore> credentials;
    // Empty until makeContext is called.
    std::unique_ptr<AppContext> context;

private:
    static inline std::unique_ptr<StandinServer> server_;
};

} // namespace velmora::testing
