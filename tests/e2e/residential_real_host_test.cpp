// The residential holder signed in to the stand-in, connecting through the real native
// host: the forwarder in front of a real SOCKS5 gateway that leaves from the address the
// stand-in's echo places in the United States, the helper applying the system settings.
#include "child_process.h"
#include "location_choice.h"
#include "platform/credential_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace velmora {

namespace {

using testing::kGatewayLogin;
using testing::ProcessPipe;
using testing::qs;
using testing::RealHostTest;
using testing::run;
using testing::selectLocation;

const std::string kDemoPassword = "demo-pass-2025";

class ResidentialRealHostTest : public RealHostTest {
protected:
    void SetUp() override {
        RealHostTest::SetUp();
        signIn();
    }

    void signIn() {
        auth = std::make_unique<AuthProvider>(std::make_shared<MemoryCredentialStore>(),
                                              qs(standin().apiUrl()), timing());
        const auto outcome = run(auth->login(QStringLiteral("demo@velmora.test"),
                                             QString::fromStdString(kDemoPassword)));
        ASSERT_EQ(outcome.value, AuthLoginOutcome::authenticated);
        provider = makeProvider();
    }
    void TearDown() override {
        provider.reset();
        auth.reset();
        RealHostTest::TearDown();
    }

    // Error texts stay until the test has read them.
    static Timing timing() {
        Timing timing = stackTiming();
        timing.errorDisplay = std::chrono::seconds(30);
        return timing;
    }

    // A holder as the start-up wiring makes it, with the service's catalogue.
    std::unique_ptr<AppProvider> makeProvider() {
        auto made = std::make_unique<AppProvider>(timing());
        made->setBuildSettings(testing::standinBuildSettings(standin()));
        made->setAuthProvider(auth.get());
        AppApiClient client(qs(standin().apiUrl()));
        client.setToken(auth->token());
        made->installLocations(run(client.locations()).value.value());
        return made;
    }

    // Selects a country, and a region and city of it, by their codes in the catalogue.
    void select(const char* countryCode, const char* stateCode = nullptr,
                const char* cityCode = nullptr) {
        selectLocation(*provider, countryCode, stateCode, cityCode);
        ASSERT_EQ(provider->selectedCountry()->countryCode, QLatin1String(countryCode));
        ASSERT_EQ(provider->selectedCity().has_value(), cityCode != nullptr);
    }

    bool connect() { return run(provider->connect()).value.value_or(false); }

    nlohmann::ordered_json sessions() { return standin().state()["sessions"]; }

    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppProvider> provider;
};

TEST_F(ResidentialRealHostTest, ConnectsACityAndDisconnectsAgain) {
    select("US", "CA", "LOS_ANGELES");
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();

    ASSERT_TRUE(provider->diagnostics().has_value());
    EXPECT_EQ(provider->diagnostics()->ip, "127.0.0.2");
    EXPECT_EQ(provider->diagnostics()->country, "United States");
    ASSERT_EQ(provider->recentConnections().size(), 1);
    EXPECT_EQ(provider->recentConnections().first().key(), "US|california|los angeles");

    const auto session = sessions().at(0);
    EXPECT_TRUE(session["open"].get<bool>());
    const NativeVpnSnapshot state = hostState();
    EXPECT_EQ(state.phase, NativeVpnPhase::connected);
    EXPECT_EQ(state.connectionType, QStringLiteral("residential"));
    EXPECT_EQ(state.sessionId, session["id"].get<qint64>());
    EXPECT_EQ(state.city, QStringLiteral("Los Angeles"));
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, servers->gateway.port());
    EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
    expectNeverInToolCalls(kGatewayLogin.password);
    expectNeverInToolCalls(kDemoPassword);

    ASSERT_TRUE(waitUntil([&] { return !standin().state()["connection_stats"].empty(); }));
    const auto stats = standin().state()["connection_stats"].at(0);
    EXPECT_EQ(stats["session_id"], session["id"]);
    EXPECT_EQ(stats["external_ip"], "127.0.0.2");

    run(provider->disconnect());
    EXPECT_FALSE(provider->isConnected());
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
}

TEST_F(ResidentialRealHostTest, AGatewayExitingInAnotherCountryLeavesNothingApplied) {
    select("GB");
    EXPECT_FALSE(connect());

    EXPECT_EQ(
        provider->errorMessage(),
        QStringLiteral("The proxy returned the wrong country. Please try this location again."));
    EXPECT_FALSE(provider->isConnected());
    EXPECT_TRUE(provider->recentConnections().isEmpty());
    EXPECT_FALSE(helper->toolCalls().empty()) << "the proxy was applied before the check";
    expectNothingApplied();
    const auto opened = sessions();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened.at(0)["open"].get<bool>());
    EXPECT_TRUE(standin().state()["connection_stats"].empty());
}

TEST_F(ResidentialRealHostTest, AFreshHolderAdoptsTheConnectionOfARestartedHost) {
    select("US", "CA", "LOS_ANGELES");
    const QDateTime pressed = QDateTime::currentDateTime();
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();
    const ConnectionAuthorization first = *provider->authorization();
    const QDateTime connectedAt = *provider->connectedAt();

    // The app ends and starts again; the connection lives on in the system settings,
    // the forwarder and the host's record.
    provider = makeProvider();
    startHost();
    run(provider->syncNativeState());

    ASSERT_TRUE(provider->isConnected());
    const ConnectionAuthorization& adopted = *provider->authorization();
    EXPECT_EQ(adopted.sessionId, first.sessionId);
    EXPECT_EQ(adopted.country, first.country);
    EXPECT_EQ(adopted.protocol, QStringLiteral("socks5"));
    EXPECT_EQ(adopted.targetState, QStringLiteral("California"));
    EXPECT_EQ(adopted.targetCity, QStringLiteral("Los Angeles"));
    EXPECT_EQ(adopted.password, QString()) << "the host never hands credentials back";
    // The host's time is when it applied the proxy, before the exit was inspected.
    ASSERT_TRUE(provider->connectedAt().has_value());
    EXPECT_GE(*provider->connectedAt(), pressed.addMSecs(-1));
    EXPECT_LE(*provider->connectedAt(), connectedAt);
    EXPECT_EQ(provider->selectedCountry()->countryCode, "US");
    ASSERT_TRUE(provider->selectedCity().has_value());
    EXPECT_EQ(provider->selectedCity()->code, "LOS_ANGELES");
    EXPECT_TRUE(forwarderPort().has_value());

    run(provider->disconnect());
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
}

TEST_F(ResidentialRealHostTest, ADeadForwarderEndsTheSessionAtTheNextSync) {
    select("US", "TX");
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();
    killForwarder();

    run(provider->syncNativeState());
    EXPECT_FALSE(provider->isConnected());
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>()) << "nothing more is charged";
}

// The holder and the host in a child process, as in the app, signed in as the demo
// account (the password travels on its standard input).
class ConnectChild {
public:
    ConnectChild(const std::string& apiUrl, const std::string& consoleFile) {
        const int console =
            ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        pid_ = testing::startProcess({VELMORA_CONNECT_CHILD, apiUrl}, output_.write, console,
                                     std::nullopt, input_.read);
        ::close(console);
        output_.closeWrite();
        input_.closeRead();
        say("demo@velmora.test\n" + kDemoPassword + "\n");
    }
    ~ConnectChild() { testing::stopProcess(pid_); }

    void say(const std::string& line) {
        ASSERT_EQ(::write(input_.write, line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
    }
    bool said(const std::string& text, std::chrono::milliseconds within) {
        return testing::readUntilContains(output_.read, text, said_, within);
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        testing::waitForExit(pid_, std::chrono::seconds(5));
    }
    pid_t pid() const { return pid_; }

private:
    ProcessPipe input_;
    ProcessPipe output_;
    std::string said_;
    pid_t pid_ = -1;
};

// Where a connect is when something dies.
enum class Step {
    atTheService,     // /connect is on its way
    forwarderStarted, // the host reads the settings it will replace: no record yet
    recordWritten,    // the helper applies the settings (the chain then fails)
    settingsApplied,  // the exit is being inspected
    connected,
};
enum class Victim { app, standin, helper };

struct KillCase {
    friend void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    Victim victim;
    Step step;
};

class KilledConnect : public ResidentialRealHostTest,
                      public ::testing::WithParamInterface<KillCase> {
protected:
    std::string holdFile() const { return network.directory() + "/hold"; }

    void holdAt(Step step) {
        const auto delayOnce = [](const char* path) {
            return nlohmann::ordered_json{{"path", path}, {"delay_ms", 15000}, {"times", 1}};
        };
        switch (step) {
        case Step::atTheService:
            standin().addFault(delayOnce("/api/app/connect"));
            break;
        case Step::forwarderStarted:
            testing::writeBytes(holdFile(), "-getwebproxy");
            break;
        case Step::recordWritten:
            testing::writeBytes(holdFile(), "-setwebproxy");
            break;
        case Step::settingsApplied:
            standin().addFault(delayOnce("/ip-echo"));
            break;
        case Step::connected:
            break;
        }
    }

    bool reached(Step step, ConnectChild& child) {
        switch (step) {
        case Step::atTheService:
            return requested("/api/app/connect");
        case Step::forwarderStarted:
        case Step::recordWritten:
            return std::filesystem::exists(network.directory() + "/held");
        case Step::settingsApplied:
            return forwarderPort().has_value();
        case Step::connected:
            return child.said("connected", std::chrono::milliseconds(50));
        }
        return false;
    }

    // A held tool call goes on; one of the helper's chain fails, so that nothing of it
    // is applied.
    void release(Step step) {
        if (step == Step::recordWritten) {
            testing::writeBytes(network.directory() + "/fail-held", "");
        }
        std::filesystem::remove(holdFile());
    }

    // The victim dies; whatever was started in its place comes back.
    void kill(Victim victim, Step step, ConnectChild& child) {
        switch (victim) {
        case Victim::app:
            child.kill();
            break;
        case Victim::standin:
            servers->stopStandin();
            break;
        case Victim::helper:
            helper.reset();
            break;
        }
        release(step);
        if (victim == Victim::app) {
            return;
        }
        EXPECT_TRUE(child.said("failed", std::chrono::seconds(30)));
        if (victim == Victim::standin) {
            servers->startStandin();
            signIn();
        } else {
            startHelper();
        }
    }
};

// The next start finds either nothing applied, or a connection that is really in force
// and that it can end; either way the user's own settings come back.
TEST_P(KilledConnect, TheNextStartIsConsistentAndTheSettingsComeBack) {
    const KillCase& c = GetParam();
    holdAt(c.step);
    ConnectChild child(standin().apiUrl(), sandbox.path("child.log"));
    ASSERT_TRUE(waitUntil([&] { return reached(c.step, child); }, std::chrono::seconds(30)))
        << testing::readBytes(sandbox.path("child.log"));
    kill(c.victim, c.step, child);

    startHost();
    provider = makeProvider();
    run(provider->syncNativeState());
    if (provider->isConnected()) {
        EXPECT_TRUE(forwarderPort().has_value()) << "shown connected, the system must use it";
        EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
        run(provider->disconnect());
        EXPECT_FALSE(provider->isConnected());
    }
    expectNothingApplied();
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, KilledConnect,
    ::testing::Values(
        KillCase{"app_at_the_service", Victim::app, Step::atTheService},
        KillCase{"app_after_the_forwarder_started", Victim::app, Step::forwarderStarted},
        KillCase{"app_after_the_record", Victim::app, Step::recordWritten},
        KillCase{"app_after_the_settings_applied", Victim::app, Step::settingsApplied},
        KillCase{"app_when_connected", Victim::app, Step::connected},
        KillCase{"standin_while_the_exit_is_inspected", Victim::standin, Step::settingsApplied},
        KillCase{"helper_while_it_applies", Victim::helper, Step::recordWritten}),
    [](const auto& info) { return std::string(info.param.name); });

// Every file under `root` whose bytes hold `secret`.
std::vector<std::string> filesHolding(const std::filesystem::path& root,
                                      const std::string& secret) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
        if (entry.is_regular_file(ignored) &&
            testing::readBytes(entry.path()).find(secret) != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// The command lines and environments of every process whose environment names `marker`
// (a path of the test's own): the app's, the forwarder's, the helper's.
std::string processArguments(const std::string& marker) {
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string environment = testing::readBytes(entry.path() / "environ");
        if (environment.find(marker) != std::string::npos) {
            all += testing::readBytes(entry.path() / "cmdline") + '\n' + environment + '\n';
        }
    }
    return all;
}

TEST_F(ResidentialRealHostTest, AFullRunLeavesNoSecretInFilesLogsOrArguments) {
    sandbox.setEnvironment("QT_LOGGING_RULES", "velmora.*=true");
    ConnectChild child(standin().apiUrl(), sandbox.path("child.log"));
    ASSERT_TRUE(child.said("connected", std::chrono::seconds(30)))
        << testing::readBytes(sandbox.path("child.log"));
    const std::string whileConnected = processArguments(sandbox.path(""));
    ASSERT_NE(whileConnected.find("velmora-tunnel"), std::string::npos);
    ASSERT_NE(whileConnected.find("velmora-proxyhelper"), std::string::npos);
    const std::string recordWhileConnected = testing::readBytes(
        sandbox.home() + "/.local/share/Velmora/Velmora VPN/native_connection.json");
    ASSERT_FALSE(recordWhileConnected.empty());
    child.say("\n");
    ASSERT_TRUE(child.said("disconnected", std::chrono::seconds(30)));
    EXPECT_EQ(testing::waitForExit(child.pid(), std::chrono::seconds(10)), 0);
    expectNothingApplied();

    std::vector<std::string> secrets = {kDemoPassword, kGatewayLogin.password};
    const auto state = standin().state();
    for (const auto& request : state["requests"]) {
        const auto& authorization = request["headers"]["Authorization"];
        if (authorization.is_string()) {
            secrets.push_back(
                authorization.get<std::string>().substr(std::string("Bearer ").size()));
        }
    }
    ASSERT_GT(secrets.size(), 2u) << "the session token is known";
    ASSERT_FALSE(testing::readBytes(sandbox.path("child.log")).empty()) << "the logs were on";
    for (const std::string& secret : secrets) {
        EXPECT_EQ(whileConnected.find(secret), std::string::npos) << secret;
        EXPECT_EQ(recordWhileConnected.find(secret), std::string::npos) << secret;
        EXPECT_EQ(filesHolding(sandbox.path(""), secret), std::vector<std::string>{}) << secret;
        EXPECT_EQ(filesHolding(helper->path(""), secret), std::vector<std::string>{}) << secret;
    }
}

} // namespace
} // namespace velmora
