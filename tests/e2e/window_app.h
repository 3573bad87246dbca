#pragma once

// The app's own window (the whole QML tree of the desktop app, offscreen) over the real
// stack: the stand-in service, the real native host on its macOS backend, its forwarder
// and the real helper in front of the fake networksetup. The steps a user takes on
// both roads (a manual profile, a residential city) are here, driven with the mouse
// and keyboard; the tests put them together.
#include "platform/credential_store.h"
#include "platform/url_opener.h"
#include "real_host_fixture.h"
#include "ui/app_context.h"
#include "window_driver.h"

#include <QQmlApplicationEngine>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velmora::testing {

class WindowAppTest : public RealHostTest {
protected:
    // The splash screen's restore: the session, the catalogue and the update check.
    static constexpr std::chrono::seconds kFirstScreen{30};
    // A connect through the whole stack, from the press to the details sheet.
    static constexpr std::chrono::seconds kConnect{20};
    static inline const QString kProfileName = QStringLiteral("Office gateway");
    static inline const QString kManualTab = QStringLiteral("dashboardTab2");
    static inline const QString kResidentialTab = QStringLiteral("dashboardTab0");

    void SetUp() override;
    void TearDown() override;

    // The app as main() puts it together, over the stores a previous run left (the
    // preferences, the credentials, the host's connection record), its window shown.
    void startApp();
    // The window closes and the holders go, as when the app quits; the host keeps the
    // connection record for the next start.
    void quitApp();
    void restartApp();
    // The app ends and its host with it, as when the app is killed; `meanwhile` then
    // happens to what they leave (the record, the forwarder, the stores, the system),
    // and the app starts again over it.
    void restartAppAfter(const std::function<void()>& meanwhile);

    // Called by startApp once the app's context is made, before its window loads.
    virtual void appStarting() {}

    // What a failure message shows: the route and the names of what is shown.
    std::string shown() const;
    bool routeIs(const char* route, std::chrono::milliseconds within = WindowDriver::kPatience);

    // First start: through the onboarding pages to "Later", on to the home screen.
    void skipOnboarding();
    // From the empty manual tab, a profile for the HTTP proxy with its login.
    void addProfile();
    // Connect on the profile's row; the approval explanation, the first time, is
    // accepted and the details sheet of the new connection opens.
    void connectProfile();

    // From the signed-out home, the account that asks for its security PIN, through the
    // sign-in screen and the PIN dialog, back home onto the residential tab.
    void signInWithPin();
    // The same for an account that asks for no PIN.
    void signIn(const QString& email, const QString& password);
    // The first and the last part of a sign-in: up to the sign-in screen's button, and
    // from the home screen of the signed-in account onto the residential tab.
    void submitSignIn(const QString& email, const QString& password);
    void arriveHomeSignedIn();
    // Opens the picker, searches for `query` and chooses the row titled `title` whose
    // subtitle holds `place` (the catalogue has more than one Los Angeles).
    void pick(const QString& query, const QString& title, const QString& place = QString());
    void pickLosAngeles();
    // Presses Connect and, the first time, lets the administrator approval go on.
    void pressConnect();
    // The values of the connection details sheet's rows, once it shows.
    QStringList detailsValues();
    // The sheet is closed and gone, its dimmed backdrop too.
    void closeDetails();

    // The red (or neutral) bar at the bottom of the window, once it shows.
    QQuickItem* waitForMessageBar();

    bool profileShownConnected() const;
    bool profileShownIdle() const;
    bool settingsRestored() const { return network.all() == before; }

    std::shared_ptr<MemoryUrlOpener> opener;
    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<WindowDriver> driver;
    // Every route the window has shown since the app started, in order.
    QStringList routesShown;
};

} // namespace velmora::testing
