// The app's real window started again over a connection that its native host kept
// while the app was gone. Who is signed in at the next start decides where the
// connection shows: the residential panel of the account that made it, the banner of
// the profile in force, or the banner of a connection that no panel shows. The
// Disconnect that shows ends all of it: the settings as they were, no forwarder, the
// host offline, Chrome's policy off, and the service session closed when this session
// can close it (otherwise the user is told it expires on its own). What the host finds
// half-ended (a disconnect killed half-way) it finishes without being asked.
#include "child_process.h"
#include "connection/connection_coordinator.h"
#include "connection_record.h"
#include "providers/app_provider.h"
#include "providers/proxy_provider.h"
#include "proxy_backend.h"
#include "qt_printers.h"
#include "window_app.h"

#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmora {
namespace {

using testing::WindowAppTest;

// Who is signed in when the app starts again.
enum class Session {
    sameAccount,    // the account that connected, its session kept
    signedOut,      // the stored session is gone; the app was used before
    anotherAccount, // signed out, then another account signs in
    guest,          // nobody ever signed in on this app's preferences
};
enum class Kind { residential, manual };
// What happens to the connection while the app is not running.
enum class Meanwhile {
    untouched,
    // The forwarder's control socket is removed, as a logout clearing the runtime
    // directory does; the forwarder itself runs on.
    controlSocketDeleted,
    // The app was killed in the middle of a disconnect: the record says so, the settings
    // are back, the forwarder and Chrome's policy are still there.
    killedDuringDisconnect,
};
// Where the window shows the connection after the restart, and so which Disconnect ends it.
enum class Shown { residentialPanel, profileBanner, unshownBanner, nothing };
// What becomes of the service session of the connection once it has ended.
enum class ServiceSession {
    closed,          // this session made the connection and closes its session
    expiresOnItsOwn, // no session here can close it: the user is told
    noneOpened,      // a manual profile opens none
    leftAlone,       // a disconnect killed before it reached the service
};
enum class Press { mouse, keyboard };

struct RestartCase {
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    Session session;
    Kind kind;
    Meanwhile meanwhile;
    Shown shown;
    ServiceSession serviceSession;
    Press press;
};

const QString kAnotherEmail = QStringLiteral("demo@velmora.test");
const QString kAnotherPassword = QStringLiteral("demo-pass-2025");
const QString kUnshownTitle =
    QStringLiteral("Residential proxy · Los Angeles, California, United States");
const QString kExpiresOnItsOwn = QStringLiteral(
    "The proxy was disconnected on this device. Its service session will expire on its own.");

bool runs(long long pid) {
    return testing::processRuns(pid);
}

class WindowRestartTest : public WindowAppTest, public ::testing::WithParamInterface<RestartCase> {
protected:
    void SetUp() override {
        WindowAppTest::SetUp();
        const RestartCase& c = GetParam();
        // A guest's profile is made from the first start; every other connection by the
        // PIN account of a returning user.
        if (!(c.session == Session::guest && c.kind == Kind::manual)) {
            preferences->setBool(QStringLiteral("onboarding_complete"), true);
        }
        ASSERT_NO_FATAL_FAILURE(startApp());
    }

    void TearDown() override {
        // A forwarder this test failed to see ended is not left for the next one.
        for (const int pid : forwarders) {
            if (runs(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
        WindowAppTest::TearDown();
    }

    void connect(const RestartCase& c) {
        if (c.session == Session::guest && c.kind == Kind::manual) {
            ASSERT_NO_FATAL_FAILURE(skipOnboarding());
        } else {
            ASSERT_NO_FATAL_FAILURE(signInWithPin());
        }
        if (c.kind == Kind::residential) {
            ASSERT_NO_FATAL_FAILURE(pickLosAngeles());
            ASSERT_NO_FATAL_FAILURE(pressConnect());
            ASSERT_FALSE(detailsValues().isEmpty())
                << context->app()->errorMessage().value_or(QString()).toStdString();
            // WebRTC protection is on by default: its end is part of the connection's.
            ASSERT_TRUE(chromePolicyOn());
        } else {
            ASSERT_NO_FATAL_FAILURE(addProfile());
            ASSERT_NO_FATAL_FAILURE(connectProfile());
        }
        ASSERT_NO_FATAL_FAILURE(closeDetails());
        ASSERT_TRUE(forwarderPort().has_value());
        forwarders = sandbox.forwarderPids();
        ASSERT_EQ(forwarders.size(), 1u);
    }

    void restart(const RestartCase& c) {
        ASSERT_NO_FATAL_FAILURE(restartAppAfter([&] {
            forget(c.session, c.kind);
            ASSERT_NO_FATAL_FAILURE(happen(c.meanwhile));
        }));
        ASSERT_NO_FATAL_FAILURE(arrive(c.session, c.kind));
    }

    // What the app's stores keep of the session at the next start.
    void forget(Session session, Kind kind) {
        if (session == Session::sameAccount) {
            return;
        }
        credentials = std::make_shared<MemoryCredentialStore>();
        if (session == Session::guest && kind == Kind::residential) {
            preferences = makeMemoryPreferencesStore();
            PreferencesStore::setInstance(preferences);
        }
    }

    void happen(Meanwhile meanwhile) {
        if (meanwhile == Meanwhile::controlSocketDeleted) {
            for (const auto& entry :
                 std::filesystem::directory_iterator(sandbox.controlDirectory())) {
                if (entry.path().filename().string().starts_with("velmora-tunnel-")) {
                    std::filesystem::remove(entry.path());
                }
            }
            ASSERT_TRUE(sandbox.forwarderPids().empty());
            ASSERT_TRUE(runs(forwarders.front()));
        }
        if (meanwhile == Meanwhile::killedDuringDisconnect) {
            ASSERT_NO_FATAL_FAILURE(leaveHalfDisconnected());
        }
    }

    // Where a disconnect stands when the app is killed between putting the settings
    // back and switching Chrome's policy off: its first step wrote the phase, and the
    // backend restored what the connection replaced.
    void leaveHalfDisconnected() {
        const host::ConnectionRecordFile file = host::ConnectionRecordFile::inAppDataDirectory();
        std::optional<host::ConnectionRecord> record = file.load();
        ASSERT_TRUE(record.has_value());
        record->phase = host::kPhaseDisconnecting;
        file.save(*record);
        const std::unique_ptr<host::ProxyBackend> backend = host::makeProxyBackendFromEnvironment();
        ASSERT_NE(backend, nullptr);
        ASSERT_TRUE(
            testing::run(backend->restore(record->replaced, record->forwarder.port)).succeeded());
        ASSERT_EQ(network.all(), before);
        ASSERT_TRUE(chromePolicyOn());
        ASSERT_TRUE(runs(forwarders.front()));
    }

    // From the splash screen to the dashboard of the session of the next start.
    void arrive(Session session, Kind kind) {
        if (session == Session::guest && kind == Kind::residential) {
            ASSERT_NO_FATAL_FAILURE(skipOnboarding());
        } else if (session == Session::anotherAccount) {
            ASSERT_NO_FATAL_FAILURE(signIn(kAnotherEmail, kAnotherPassword));
        } else {
            ASSERT_TRUE(routeIs("/home", kFirstScreen)) << shown();
        }
        // The residential tab, where a residential connection of one's own would show.
        if (kind == Kind::residential) {
            ASSERT_TRUE(driver->click(kResidentialTab)) << shown();
        }
    }

    // Whatever the window shows as in force from the app's start on is noted, so that a
    // banner that shows for a moment counts too.
    void appStarting() override {
        unshownEverShown = false;
        residentialEverConnected = false;
        profileEverActive = false;
        ConnectionCoordinator* coordinator = context->coordinator();
        QObject::connect(
            coordinator, &ConnectionCoordinator::changed, coordinator,
            [this, coordinator] { unshownEverShown |= coordinator->hasUnshownConnection(); });
        AppProvider* app = context->app();
        QObject::connect(app, &AppProvider::changed, app,
                         [this, app] { residentialEverConnected |= app->isConnected(); });
        AppProxyProvider* proxy = context->proxy();
        QObject::connect(proxy, &AppProxyProvider::changed, proxy, [this, proxy] {
            profileEverActive |= proxy->activeProfileId().has_value();
        });
    }

    bool unshownShown() const { return driver->find(QStringLiteral("unshownConnection")); }
    bool profileBannerShown() const {
        return driver->find(QStringLiteral("dashboardActiveProfile"));
    }
    bool residentialShownConnected() const {
        return driver->find(QStringLiteral("residentialDisconnect"));
    }

    void expectShownAfterRestart(Shown shown) {
        switch (shown) {
        case Shown::residentialPanel:
            ASSERT_TRUE(waitUntil([&] { return residentialShownConnected(); }, kFirstScreen))
                << "the residential panel shows the connection it finds running; " << this->shown();
            EXPECT_TRUE(context->app()->isConnected());
            EXPECT_FALSE(unshownEverShown) << "never as nobody's connection";
            EXPECT_FALSE(profileBannerShown());
            break;
        case Shown::profileBanner:
            ASSERT_TRUE(waitUntil([&] { return profileShownConnected(); }, kFirstScreen))
                << "the profile banner shows the connection it finds running; " << this->shown();
            EXPECT_NE(driver->find(QStringLiteral("disconnectProxyButton")), nullptr);
            EXPECT_FALSE(unshownEverShown) << "never as nobody's connection";
            break;
        case Shown::unshownBanner:
            ASSERT_TRUE(waitUntil([&] { return unshownShown(); }, kFirstScreen))
                << "a banner shows the connection that no panel shows; " << this->shown();
            EXPECT_EQ(driver->text(QStringLiteral("unshownConnectionTitle")), kUnshownTitle);
            EXPECT_NE(driver->find(QStringLiteral("unshownDisconnectButton")), nullptr);
            EXPECT_FALSE(residentialShownConnected()) << this->shown();
            EXPECT_FALSE(residentialEverConnected) << "never adopted as this account's";
            EXPECT_FALSE(context->app()->isConnected());
            break;
        case Shown::nothing:
            // The host finishes what it finds half-done at the app's first question.
            ASSERT_TRUE(waitUntil([&] { return settingsRestored() && nothingRuns(); }, kConnect))
                << this->shown();
            EXPECT_FALSE(unshownEverShown || residentialEverConnected || profileEverActive);
            break;
        }
    }

    // Presses the Disconnect that shows, and waits until nothing is shown in force.
    void disconnect(Shown shown, Press press) {
        const QString button = disconnectButton(shown);
        if (button.isEmpty()) {
            return;
        }
        if (press == Press::keyboard) {
            ASSERT_TRUE(driver->tabTo(button)) << "the Disconnect is reachable with Tab";
            driver->press(Qt::Key_Space);
        } else {
            ASSERT_TRUE(driver->click(button)) << this->shown();
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                return !unshownShown() && !profileBannerShown() && !residentialShownConnected();
            },
            kConnect))
            << this->shown();
    }

    static QString disconnectButton(Shown shown) {
        switch (shown) {
        case Shown::residentialPanel:
            return QStringLiteral("residentialDisconnect");
        case Shown::profileBanner:
            return QStringLiteral("disconnectProxyButton");
        case Shown::unshownBanner:
            return QStringLiteral("unshownDisconnectButton");
        case Shown::nothing:
            break;
        }
        return QString();
    }

    // Nothing of the connection is left, and the window shows nothing in force.
    void expectNothingInForce() {
        EXPECT_TRUE(waitUntil([&] { return settingsRestored() && nothingRuns(); }))
            << "no forwarder of the connection runs";
        expectNothingApplied();
        EXPECT_FALSE(chromePolicyOn());
        EXPECT_FALSE(context->app()->isConnected());
        EXPECT_EQ(context->proxy()->activeProfileId(), std::nullopt);
        EXPECT_FALSE(context->coordinator()->hasUnshownConnection());
        EXPECT_FALSE(unshownShown() || profileBannerShown() || residentialShownConnected())
            << shown();
    }

    void expectServiceSession(ServiceSession expected) {
        const auto sessions = standin().state()["sessions"];
        switch (expected) {
        case ServiceSession::closed:
            ASSERT_EQ(sessions.size(), 1u);
            EXPECT_TRUE(waitUntil([&] {
                return !standin().state()["sessions"].at(0)["open"].get<bool>();
            })) << "the session that made the connection closes its service session";
            break;
        case ServiceSession::expiresOnItsOwn: {
            ASSERT_EQ(sessions.size(), 1u);
            const QQuickItem* bar = waitForMessageBar();
            ASSERT_NE(bar, nullptr) << shown();
            EXPECT_EQ(bar->property("text").toString(), kExpiresOnItsOwn);
            EXPECT_FALSE(bar->property("isError").toBool());
            break;
        }
        case ServiceSession::noneOpened:
            EXPECT_TRUE(sessions.empty());
            break;
        case ServiceSession::leftAlone:
            break;
        }
    }

    bool nothingRuns() const { return std::none_of(forwarders.begin(), forwarders.end(), runs); }

    bool chromePolicyOn() const {
        return QFileInfo::exists(QString::fromStdString(
            helper->policyRoot() + "/Library/Managed Preferences/com.google.Chrome.plist"));
    }

    // The forwarder of the connection, as its control socket named it before the restart.
    std::vector<int> forwarders;
    bool unshownEverShown = false;
    bool residentialEverConnected = false;
    bool profileEverActive = false;
};

TEST_P(WindowRestartTest, ShowsTheConnectionItFindsAndItsDisconnectEndsAllOfIt) {
    const RestartCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect(c));
    ASSERT_NO_FATAL_FAILURE(restart(c));

    ASSERT_NO_FATAL_FAILURE(expectShownAfterRestart(c.shown));
    ASSERT_NO_FATAL_FAILURE(disconnect(c.shown, c.press));

    expectNothingInForce();
    expectServiceSession(c.serviceSession);
}

using enum Session;
using enum Kind;
using enum Meanwhile;
using enum Shown;
using enum ServiceSession;
using enum Press;

// Every session with either kind; the control socket gone for each road a Disconnect
// takes (the residential holder, the profile holder, the coordinator).
INSTANTIATE_TEST_SUITE_P(
    AfterARestart, WindowRestartTest,
    ::testing::Values(
        RestartCase{"same_account_residential", sameAccount, residential, untouched,
                    residentialPanel, closed, mouse},
        RestartCase{"same_account_manual", sameAccount, manual, untouched, profileBanner,
                    noneOpened, keyboard},
        RestartCase{"signed_out_residential", signedOut, residential, untouched, unshownBanner,
                    expiresOnItsOwn, keyboard},
        RestartCase{"signed_out_manual", signedOut, manual, untouched, profileBanner, noneOpened,
                    mouse},
        RestartCase{"another_account_residential", anotherAccount, residential, untouched,
                    unshownBanner, expiresOnItsOwn, mouse},
        RestartCase{"another_account_manual", anotherAccount, manual, untouched, profileBanner,
                    noneOpened, mouse},
        RestartCase{"guest_residential", guest, residential, untouched, unshownBanner,
                    expiresOnItsOwn, mouse},
        RestartCase{"guest_manual", guest, manual, untouched, profileBanner, noneOpened, mouse},
        RestartCase{"same_account_residential_control_socket_deleted", sameAccount, residential,
                    controlSocketDeleted, residentialPanel, closed, mouse},
        RestartCase{"same_account_manual_control_socket_deleted", sameAccount, manual,
                    controlSocketDeleted, profileBanner, noneOpened, mouse},
        RestartCase{"signed_out_residential_control_socket_deleted", signedOut, residential,
                    controlSocketDeleted, unshownBanner, expiresOnItsOwn, mouse},
        RestartCase{"killed_during_a_disconnect", sameAccount, residential, killedDuringDisconnect,
                    Shown::nothing, leftAlone, mouse}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
