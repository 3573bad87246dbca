#include "window_app.h"

#include "standin_fixtures.h"
#include "ui/ui_setup.h"

namespace velmora::testing {

namespace {

constexpr int kOnboardingPagesAtMost = 10;

} // namespace

void WindowAppTest::SetUp() {
    RealHostTest::SetUp();
    opener = std::make_shared<MemoryUrlOpener>();
    UrlOpener::setInstance(opener);
    credentials = std::make_shared<MemoryCredentialStore>();
}

void WindowAppTest::TearDown() {
    quitApp();
    UrlOpener::setInstance(nullptr);
    RealHostTest::TearDown();
}

void WindowAppTest::startApp() {
    Timing timing = stackTiming();
    timing.splashMinimum = std::chrono::milliseconds(30);
    timing.signInOverlayMinimum = std::chrono::milliseconds(30);
    context = std::make_unique<AppContext>(
        AppContext::Dependencies{.settings = standinBuildSettings(serviceUrls()),
                                 .timing = timing,
                                 .credentials = credentials});
    Navigator* navigator = context->navigator();
    QObject::connect(navigator, &Navigator::stackChanged, context.get(),
                     [this, navigator] { routesShown.append(navigator->currentRoute()); });
    appStarting();
    engine = std::make_unique<QQmlApplicationEngine>();
    prepareQmlEngine(*engine);
    engine->load(velmoraAppUrl());
    ASSERT_EQ(engine->rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
    ASSERT_NE(window, nullptr);
    driver = std::make_unique<WindowDriver>(*window);
    ASSERT_TRUE(driver->show());
}

void WindowAppTest::quitApp() {
    driver.reset();
    engine.reset();
    context.reset();
}

void WindowAppTest::restartApp() {
    quitApp();
    startHost();
    startApp();
}

void WindowAppTest::restartAppAfter(const std::function<void()>& meanwhile) {
    quitApp();
    // Calls the quit app made may still run in the host: a call of ours waits for them.
    run(NativeVpnController::connectionState());
    host.reset();
    meanwhile();
    startHost();
    startApp();
}

std::string WindowAppTest::shown() const {
    const QString route = context ? context->navigator()->currentRoute() : QString();
    const QStringList names = driver ? driver->shownNames() : QStringList();
    return (QStringLiteral("route ") + route + QStringLiteral(", shown: ") + names.join(u' '))
        .toStdString();
}

bool WindowAppTest::routeIs(const char* route, std::chrono::milliseconds within) {
    return WindowDriver::waitUntil(
        [&] { return context->navigator()->currentRoute() == QLatin1String(route); }, within);
}

void WindowAppTest::skipOnboarding() {
    ASSERT_NE(driver->waitFor(QStringLiteral("onboardingPager"), kFirstScreen), nullptr) << shown();
    for (int page = 0;
         page < kOnboardingPagesAtMost && !driver->find(QStringLiteral("laterButton")); ++page) {
        ASSERT_TRUE(driver->click(QStringLiteral("nextButton")));
        driver->waitUntil([&] { return driver->find(QStringLiteral("laterButton")); },
                          std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(driver->click(QStringLiteral("laterButton")));
    ASSERT_TRUE(routeIs("/home")) << shown();
}

void WindowAppTest::addProfile() {
    ASSERT_TRUE(driver->click(kManualTab)) << shown();
    ASSERT_TRUE(driver->click(QStringLiteral("emptyAddProxyButton"))) << shown();

    ASSERT_TRUE(driver->typeInto(QStringLiteral("nameField"), kProfileName)) << shown();
    ASSERT_TRUE(driver->typeInto(QStringLiteral("hostField"), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(
        driver->typeInto(QStringLiteral("portField"), QString::number(servers->http.port())));
    ASSERT_TRUE(driver->click(QStringLiteral("authSwitch")));
    ASSERT_TRUE(driver->typeInto(QStringLiteral("usernameField"), qs(kHttpLogin.username)));
    ASSERT_TRUE(driver->typeInto(QStringLiteral("passwordField"), qs(kHttpLogin.password)));
    ASSERT_TRUE(driver->click(QStringLiteral("saveProfileButton")));

    ASSERT_NE(driver->waitFor(QStringLiteral("profilesList")), nullptr)
        << "back on the manual tab with the new profile; " << shown();
    EXPECT_EQ(driver->text(QStringLiteral("profileName")), kProfileName);
}

void WindowAppTest::connectProfile() {
    ASSERT_TRUE(driver->click(kManualTab));
    ASSERT_TRUE(driver->click(QStringLiteral("connectButton")));
    ASSERT_TRUE(driver->click(QStringLiteral("adminContinue"))) << shown();
    ASSERT_NE(driver->waitFor(QStringLiteral("connectionDetailsRows"), kConnect), nullptr)
        << driver->text(QStringLiteral("inlineErrorText")).toStdString();
}

void WindowAppTest::submitSignIn(const QString& email, const QString& password) {
    ASSERT_TRUE(routeIs("/home", kFirstScreen)) << shown();
    ASSERT_TRUE(driver->click(QStringLiteral("homeSignInButton")));
    ASSERT_TRUE(routeIs("/login")) << shown();
    ASSERT_TRUE(driver->typeInto(QStringLiteral("emailField"), email));
    ASSERT_TRUE(driver->typeInto(QStringLiteral("passwordField"), password));
    ASSERT_TRUE(driver->click(QStringLiteral("loginButton")));
}

void WindowAppTest::arriveHomeSignedIn() {
    ASSERT_TRUE(routeIs("/home", std::chrono::seconds(20))) << shown();
    ASSERT_TRUE(context->auth()->isSignedIn());
    ASSERT_TRUE(driver->click(kResidentialTab));
    ASSERT_NE(driver->waitFor(QStringLiteral("residentialPanel")), nullptr) << shown();
}

void WindowAppTest::signInWithPin() {
    ASSERT_NO_FATAL_FAILURE(
        submitSignIn(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025")));
    ASSERT_TRUE(driver->typeInto(QStringLiteral("pinField"), QStringLiteral("4821"))) << shown();
    ASSERT_TRUE(driver->waitUntil(
        [&] { return driver->text(QStringLiteral("pinField")) == QStringLiteral("4821"); }));
    ASSERT_TRUE(driver->click(QStringLiteral("pinConfirmButton")));
    ASSERT_NO_FATAL_FAILURE(arriveHomeSignedIn());
}

void WindowAppTest::signIn(const QString& email, const QString& password) {
    ASSERT_NO_FATAL_FAILURE(submitSignIn(email, password));
    ASSERT_NO_FATAL_FAILURE(arriveHomeSignedIn());
}

void WindowAppTest::pick(const QString& query, const QString& title, const QString& place) {
    ASSERT_TRUE(driver->click(QStringLiteral("locationSelector"))) << shown();
    ASSERT_TRUE(driver->typeInto(QStringLiteral("pickerSearchField"), query));
    // The rows move once the search applies; a click before lands on another one.
    const QObject* picker =
        driver->waitFor(QStringLiteral("locationPicker"))->property("controller").value<QObject*>();
    ASSERT_TRUE(
        driver->waitUntil([&] { return picker->property("appliedQuery").toString() == query; }));
    QQuickItem* row = nullptr;
    driver->waitUntil([&] {
        for (QQuickItem* candidate : driver->named(QStringLiteral("pickerRow_"))) {
            if (candidate->property("title") == title &&
                candidate->property("subtitle").toString().contains(place)) {
                row = candidate;
                return true;
            }
        }
        return false;
    });
    ASSERT_NE(row, nullptr) << "no row " << title.toStdString();
    ASSERT_TRUE(driver->click(row));
    ASSERT_TRUE(driver->waitUntil([&] { return !driver->find(QStringLiteral("locationPicker")); }));
}

void WindowAppTest::pickLosAngeles() {
    pick(QStringLiteral("Los Angeles"), QStringLiteral("Los Angeles"),
         QStringLiteral("United States"));
}

void WindowAppTest::pressConnect() {
    ASSERT_TRUE(driver->click(QStringLiteral("residentialConnect"))) << shown();
    ASSERT_TRUE(driver->click(QStringLiteral("adminContinue"))) << shown();
}

QStringList WindowAppTest::detailsValues() {
    QStringList values;
    driver->waitUntil(
        [&] {
            values.clear();
            QQuickItem* rows = driver->find(QStringLiteral("connectionDetailsRows"));
            if (!rows) {
                return false;
            }
            for (const QQuickItem* row : driver->named(QStringLiteral("infoRow_"), rows)) {
                values.append(row->property("value").toString());
            }
            return !values.isEmpty();
        },
        kConnect);
    return values;
}

void WindowAppTest::closeDetails() {
    ASSERT_TRUE(driver->click(QStringLiteral("connectionDetailsClose")));
    ASSERT_TRUE(driver->waitUntil([&] {
        return !driver->find(QStringLiteral("connectionDetailsContent")) &&
               !driver->find(QStringLiteral("connectionDetailsRows"));
    }));
}

QQuickItem* WindowAppTest::waitForMessageBar() {
    return driver->waitFor(
        QStringLiteral("messageBar"), WindowDriver::kPatience,
        [](QQuickItem* bar) { return !bar->property("text").toString().isEmpty(); });
}

bool WindowAppTest::profileShownConnected() const {
    return driver->text(QStringLiteral("activeProfileName")) == kProfileName;
}

bool WindowAppTest::profileShownIdle() const {
    return !driver->find(QStringLiteral("dashboardActiveProfile")) &&
           driver->find(QStringLiteral("connectButton"));
}

} // namespace velmora::testing
