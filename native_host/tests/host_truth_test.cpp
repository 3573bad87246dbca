// What the host says about a connection against what the system really does, and what
// it leaves behind: the real host object with the real forwarder, on the GNOME backend
// (gsettings with the key-file backend in a throw-away session) and on the macOS
// backend (the real helper in front of a fake networksetup), called the way the app's
// channel calls it.
#include "child_process.h"
#include "connection_record.h"
#include "desktop_sandbox.h"
#include "fake_network.h"
#include "gnome_proxy_backend.h"
#include "gsettings_tool.h"
#include "helper_process.h"
#include "native_host.h"
#include "proxy_backend.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

#include <signal.h>

namespace velmora::host {
namespace {

using velmora::testing::DesktopSandbox;
using velmora::testing::FakeLogin;
using velmora::testing::FakeNetwork;
using velmora::testing::FakeProxy;
using velmora::testing::readBytes;
using velmora::testing::run;
using velmora::testing::writeBytes;
using Settings = std::map<std::string, std::string>;

const std::string kUpstreamPassword = "res-pass-2025";

// Runs the event loop until `done` holds or `within` passes.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < within.count()) {
        run(QCoro::sleepFor(std::chrono::milliseconds(10)));
    }
    return done();
}

bool runs(long long pid) {
    return testing::processRuns(pid);
}

// How the user logs in to their own proxy.
struct Login {
    bool authenticated = false;
    std::string user;
    std::string password;

    bool operator==(const Login&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Login& login) {
        return out << (login.authenticated ? "on " : "off ") << login.user << " " << login.password;
    }
};

// How the user (or another program) points the settings elsewhere.
enum class Change { none, theSwitch, oneAddress };

// A backend's settings as the user and other programs see and change them.
class SystemSide {
public:
    virtual ~SystemSide() = default;
    virtual std::unique_ptr<ProxyBackend> makeBackend() const = 0;
    // Every setting a connection writes or must leave alone, by name.
    virtual Settings settings() const = 0;
    // Makes `change`; returns the name of the setting changed.
    virtual std::string pointElsewhere(Change change) = 0;
    // The login of the user's own authenticated proxy.
    virtual Login login() const = 0;
    // Every argument the settings tool has been called with.
    virtual std::vector<std::string> toolArguments() const = 0;
    // Whether Chrome's WebRTC policy is on; nullopt where the backend has no such switch.
    virtual std::optional<bool> webRtcProtected() const = 0;
    // The host's settings tool fails from now on, or works again.
    virtual void breakTool(bool broken) = 0;
};

// GNOME: the host's gsettings is a wrapper that logs its arguments.
class GnomeSide : public SystemSide {
public:
    explicit GnomeSide(const DesktopSandbox& sandbox)
        : tool_(sandbox.path("logged-gsettings"))
        , log_(sandbox.path("gsettings.log"))
        , broken_(sandbox.path("gsettings.broken")) {
        writeBytes(tool_, "#!/bin/sh\n[ -e '" + broken_ +
                              "' ] && exit 1\nprintf '%s\\n' \"$*\" >> '" + log_ +
                              "'\nexec gsettings \"$@\"\n");
        std::filesystem::permissions(tool_, std::filesystem::perms::owner_all);
        gsettings::setUsersOwnProxy();
    }

    std::unique_ptr<ProxyBackend> makeBackend() const override {
        return std::make_unique<GnomeProxyBackend>(QString::fromStdString(tool_));
    }
    Settings settings() const override { return gsettings::getAll(gsettings::kProxyKeys); }
    std::string pointElsewhere(Change change) override {
        const std::string key = change == Change::theSwitch ? "org.gnome.system.proxy mode"
                                                            : "org.gnome.system.proxy.https host";
        gsettings::set(key, change == Change::theSwitch ? "'none'" : "'mine.example'");
        return key;
    }
    Login login() const override {
        return {gsettings::get("org.gnome.system.proxy.http use-authentication") == "true",
                gsettings::get("org.gnome.system.proxy.http authentication-user"),
                gsettings::get("org.gnome.system.proxy.http authentication-password")};
    }
    std::vector<std::string> toolArguments() const override {
        std::vector<std::string> lines;
        std::istringstream log(readBytes(log_));
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::optional<bool> webRtcProtected() const override { return std::nullopt; }
    void breakTool(bool broken) override {
        if (broken) {
            writeBytes(broken_, "");
        } else {
            std::filesystem::remove(broken_);
        }
    }

    // How often the host has listed the settings.
    std::size_t listings() const {
        const std::vector<std::string> calls = toolArguments();
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](auto& call) {
            return call.starts_with("list-recursively");
        }));
    }

private:
    std::string tool_;
    std::string log_;
    std::string broken_;
};

// macOS: every service's proxies name a server, so that what comes back compares as is.
class MacosSide : public SystemSide {
public:
    static inline const std::string kWifi = "Wi-Fi";
    static inline const std::string kLan = "USB 10/100/1000 LAN";

    explicit MacosSide(DesktopSandbox& sandbox)
        : network(sandbox.path("network"), {kWifi, "*Bluetooth PAN", kLan}) {
        network.setProxy(kWifi, "web", {true, "corp-proxy.example", 3128});
        network.setLogin(kWifi, "web", {true, "dana", "S3cret pw, never ours"});
        network.setProxy(kWifi, "secureweb", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "socksfirewall", {false, "old-socks.example", 1080});
        network.setProxy(kLan, "web", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "secureweb", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "socksfirewall", {false, "lan-socks.example", 1081});
        network.setProxy("Bluetooth PAN", "web", {true, "bt-proxy.example", 8080});
        helper = velmora::testing::startHelperForHost(network, sandbox, "http://127.0.0.1:9/");
        if (!helper->waitUntilListening()) {
            throw std::runtime_error("the helper does not listen");
        }
    }

    std::unique_ptr<ProxyBackend> makeBackend() const override {
        return makeProxyBackendFromEnvironment(); // the sandbox names the helper and the tool
    }
    Settings settings() const override {
        Settings settings;
        for (const auto& [key, proxy] : network.all()) {
            const std::size_t kindAt = key.rfind(' ');
            const FakeLogin login = network.login(key.substr(0, kindAt), key.substr(kindAt + 1));
            std::ostringstream text;
            text << proxy << " " << login;
            settings[key] = text.str();
        }
        return settings;
    }
    std::string pointElsewhere(Change change) override {
        if (change == Change::theSwitch) {
            FakeProxy proxy = network.proxy(kLan, "web");
            proxy.enabled = false;
            network.setProxy(kLan, "web", proxy);
            return kLan + " web";
        }
        network.setProxy(kLan, "secureweb", {true, "mine.example", 8888});
        return kLan + " secureweb";
    }
    Login login() const override {
        const FakeLogin login = network.login(kWifi, "web");
        return {login.authenticated, login.user, login.password};
    }
    std::vector<std::string> toolArguments() const override {
        std::vector<std::string> arguments;
        for (const auto& call : helper->toolCalls()) {
            arguments.insert(arguments.end(), call.begin(), call.end());
        }
        return arguments;
    }
    std::optional<bool> webRtcProtected() const override {
        return std::filesystem::exists(helper->policyRoot() +
                                       "/Library/Managed Preferences/com.google.Chrome.plist");
    }

    void breakTool(bool broken) override {
        const std::string away = helper->toolPath() + ".away";
        std::filesystem::rename(broken ? helper->toolPath() : away,
                                broken ? away : helper->toolPath());
    }

    // A call of `subcommand` waits while the hold file is there.
    void hold(const std::string& subcommand) const {
        writeBytes(network.directory() + "/hold", subcommand);
    }
    bool holding() const { return std::filesystem::exists(network.directory() + "/held"); }
    // Lets the held call go on: failing (so that the rest of its chain never runs), or not.
    void letGo(bool failing) const {
        if (failing) {
            writeBytes(network.directory() + "/fail-held", "");
        }
        std::filesystem::remove(network.directory() + "/hold");
    }

    FakeNetwork network;
    std::unique_ptr<velmora::testing::HelperProcess> helper;
};

enum class Backend { gnome, macos };

const char* nameOf(Backend backend) {
    return backend == Backend::gnome ? "gnome" : "macos";
}

void PrintTo(Backend backend, std::ostream* out) {
    *out << nameOf(backend);
}

class HostTest : public ::testing::Test {
protected:
    void TearDown() override { host.reset(); }

    void useBackend(Backend backend) {
        if (backend == Backend::gnome) {
            side = std::make_unique<GnomeSide>(sandbox);
        } else {
            side = std::make_unique<MacosSide>(sandbox);
        }
        before = side->settings();
        startHost();
    }

    // A host over the record the previous one left, as after an app restart.
    void startHost() { startHost(side ? side->makeBackend() : nullptr); }
    void startHost(std::unique_ptr<ProxyBackend> backend) {
        host.reset(); // one host at a time, as in the app
        host = std::make_unique<NativeHost>(NativeHost::Parts{
            .backend = std::move(backend),
            .recordPath = QString::fromStdString(recordPath()),
            .echoUrl = QUrl(),
        });
    }

    Json call(const char* method, Json argument = nullptr) {
        const auto outcome = run(host->handle(QString::fromLatin1(method), std::move(argument)));
        EXPECT_TRUE(outcome.succeeded()) << method << ": " << outcome.otherError.value_or("");
        return outcome.value.value_or(Json());
    }

    // A residential connect as the app sends it. The upstream is never reached here:
    // only where programs are sent and what the host says matter.
    static Json connectArgument(bool webRtc) {
        return {{"host", "127.0.0.1"},
                {"port", 9},
                {"protocol", "socks5"},
                {"username", "velmora-res"},
                {"password", kUpstreamPassword},
                {"connectionType", "residential"},
                {"sessionId", 5001},
                {"accountId", "acct-7f3c"},
                {"countryCode", "US"},
                {"webRtcProtection", webRtc}};
    }

    void connect(bool webRtc) {
        ASSERT_EQ(call("connectProxy", connectArgument(webRtc)), Json(true));
        ASSERT_EQ(call("confirmProxyConnection"), Json(true));
    }

    std::string recordPath() const { return sandbox.path("native_connection.json"); }
    ConnectionRecord record() const {
        return ConnectionRecordFile(QString::fromStdString(recordPath())).load().value();
    }
    Json recordDocument() const { return parseJson(readBytes(recordPath())); }
    void rewriteRecord(const Json& document) const { writeBytes(recordPath(), document.dump()); }

    // Nothing of the connection is left, and the host says so.
    void expectNothingLeft(const ForwarderProcess& forwarder, const Settings& settings) {
        EXPECT_EQ(call("getConnectionState"), (Json{{"phase", "offline"}}));
        EXPECT_EQ(side->settings(), settings);
        EXPECT_FALSE(runs(forwarder.pid));
        EXPECT_FALSE(std::filesystem::exists(recordPath()));
        EXPECT_NE(side->webRtcProtected(), std::optional(true));
    }

    DesktopSandbox sandbox;
    std::unique_ptr<SystemSide> side;
    Settings before;
    std::unique_ptr<NativeHost> host;
};

// Where the record and the forwarder stand when the host is asked.
enum class RecordAs {
    written,                    // as the connect left it
    disconnectingAfterRestore,  // a disconnect killed after putting the settings back
    disconnectingBeforeRestore, // a disconnect killed right after it began
    earlierVersion,             // without the account and the login
};
enum class Fate {
    alive,
    killed,
    controlSocketDeleted, // as a logout clearing the runtime directory leaves it: still serving
    stopped,              // hung: its control socket is there but silent
};

struct StateCase {
    friend void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

    const char* name;
    RecordAs record;
    Change change;
    Fate forwarder;
    bool restarted; // a new host (the app started again) is asked
    bool connected; // what the host reports; when not, nothing of the connection is left
};

const StateCase kStates[] = {
    {"in_force", RecordAs::written, Change::none, Fate::alive, false, true},
    {"in_force_after_a_restart", RecordAs::written, Change::none, Fate::alive, true, true},
    {"the_switch_changed", RecordAs::written, Change::theSwitch, Fate::alive, false, false},
    {"one_address_changed", RecordAs::written, Change::oneAddress, Fate::alive, false, false},
    {"changed_before_a_restart", RecordAs::written, Change::theSwitch, Fate::alive, true, false},
    {"forwarder_killed", RecordAs::written, Change::none, Fate::killed, false, false},
    {"forwarder_hung", RecordAs::written, Change::none, Fate::stopped, false, false},
    {"control_socket_deleted", RecordAs::written, Change::none, Fate::controlSocketDeleted, true,
     true},
    {"disconnecting_forwarder_alive", RecordAs::disconnectingAfterRestore, Change::none,
     Fate::alive, true, false},
    {"disconnecting_forwarder_killed", RecordAs::disconnectingAfterRestore, Change::none,
     Fate::killed, true, false},
    {"disconnecting_control_socket_deleted", RecordAs::disconnectingAfterRestore, Change::none,
     Fate::controlSocketDeleted, true, false},
    {"disconnecting_before_the_restore", RecordAs::disconnectingBeforeRestore, Change::none,
     Fate::alive, true, false},
    {"earlier_version", RecordAs::earlierVersion, Change::none, Fate::alive, true, true},
};

// A record as an earlier version wrote it: no account, no login in what it replaced.
void forgetNewFields(Json& value) {
    if (value.is_object()) {
        for (const char* key : {"accountId", "authenticated", "user",
                                "org.gnome.system.proxy.http use-authentication",
                                "org.gnome.system.proxy.http authentication-user"}) {
            value.erase(key);
        }
    }
    if (value.is_structured()) {
        for (Json& inner : value) {
            forgetNewFields(inner);
        }
    }
}

class StateTest : public HostTest,
                  public ::testing::WithParamInterface<std::tuple<Backend, StateCase>> {
protected:
    void prepareRecord(RecordAs as, const ConnectionRecord& recorded) {
        Json document = recordDocument();
        if (as == RecordAs::earlierVersion) {
            forgetNewFields(document);
        }
        if (as == RecordAs::disconnectingAfterRestore ||
            as == RecordAs::disconnectingBeforeRestore) {
            document["phase"] = "disconnecting";
        }
        rewriteRecord(document);
        if (as == RecordAs::disconnectingAfterRestore) {
            ASSERT_TRUE(
                run(side->makeBackend()->restore(recorded.replaced, recorded.forwarder.port))
                    .succeeded());
        }
    }

    void meet(Fate fate, const ForwarderProcess& forwarder) {
        if (fate == Fate::killed) {
            ::kill(static_cast<pid_t>(forwarder.pid), SIGKILL);
            ASSERT_TRUE(waitUntil([&] { return !runs(forwarder.pid); }));
        }
        if (fate == Fate::controlSocketDeleted) {
            ASSERT_TRUE(std::filesystem::remove(forwarder.controlPath.toStdString()));
        }
        if (fate == Fate::stopped) {
            ::kill(static_cast<pid_t>(forwarder.pid), SIGSTOP);
        }
    }
};

TEST_P(StateTest, OnlyWhatIsInForceIsReportedAndTheRestIsPutBack) {
    const auto& [backend, c] = GetParam();
    useBackend(backend);
    connect(true);
    const Settings applied = side->settings();
    const ConnectionRecord recorded = record();

    Settings expected = c.connected ? applied : before;
    prepareRecord(c.record, recorded);
    if (c.change != Change::none) {
        const std::string changed = side->pointElsewhere(c.change);
        expected[changed] = side->settings().at(changed); // the user's change stays
    }
    meet(c.forwarder, recorded.forwarder);
    if (c.restarted) {
        startHost();
    }

    if (!c.connected) {
        expectNothingLeft(recorded.forwarder, expected);
        EXPECT_EQ(call("getConnectionStatus"), Json(false));
        return;
    }
    const Json state = call("getConnectionState");
    EXPECT_EQ(state.value("phase", ""), "connected");
    EXPECT_EQ(state.value("sessionId", 0), 5001);
    EXPECT_EQ(state.contains("accountId"), c.record != RecordAs::earlierVersion);
    EXPECT_EQ(call("getConnectionStatus"), Json(true));
    EXPECT_EQ(side->settings(), expected);
    EXPECT_TRUE(runs(recorded.forwarder.pid));
    EXPECT_TRUE(std::filesystem::exists(recordPath()));
    EXPECT_NE(side->webRtcProtected(), std::optional(false));
}

INSTANTIATE_TEST_SUITE_P(Backends, StateTest,
                         ::testing::Combine(::testing::Values(Backend::gnome, Backend::macos),
                                            ::testing::ValuesIn(kStates)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

class BackendTest : public HostTest, public ::testing::WithParamInterface<Backend> {};

// The user's own proxy login is off while the forwarder is in place and comes back
// after; its password is never read into the record, never passed to a tool, never
// written.
TEST_P(BackendTest, TheUsersLoginComesBackAndItsPasswordIsNeverTouched) {
    useBackend(GetParam());
    const Login own = side->login();
    ASSERT_TRUE(own.authenticated);

    connect(false);
    const Login whileConnected = side->login();
    EXPECT_FALSE(whileConnected.authenticated);
    EXPECT_EQ(whileConnected.password, own.password);
    const std::string recordText = readBytes(recordPath());
    EXPECT_EQ(recordText.find("S3cret"), std::string::npos);
    EXPECT_EQ(recordText.find(kUpstreamPassword), std::string::npos);

    EXPECT_EQ(call("disconnectProxy"), Json(true));
    EXPECT_EQ(side->login(), own);
    EXPECT_EQ(side->settings(), before);
    for (const std::string& argument : side->toolArguments()) {
        EXPECT_EQ(argument.find("S3cret"), std::string::npos) << argument;
        EXPECT_EQ(argument.find("authentication-password"), std::string::npos) << argument;
        EXPECT_EQ(argument.find(kUpstreamPassword), std::string::npos) << argument;
    }
}

// Settings that cannot be read say nothing either way: the forwarder's word stands, and
// nothing of the connection is given up; once they can be read they decide again.
TEST_P(BackendTest, UnreadableSettingsGiveUpNothing) {
    useBackend(GetParam());
    connect(true);
    const Settings applied = side->settings();
    const ConnectionRecord recorded = record();

    side->breakTool(true);
    EXPECT_EQ(call("getConnectionState").value("phase", ""), "connected");
    side->breakTool(false);
    EXPECT_EQ(side->settings(), applied);
    EXPECT_TRUE(runs(recorded.forwarder.pid));
    EXPECT_EQ(record().phase, kPhaseConnected);
    EXPECT_NE(side->webRtcProtected(), std::optional(false));

    side->pointElsewhere(Change::oneAddress);
    EXPECT_EQ(call("getConnectionStatus"), Json(false));
    EXPECT_FALSE(runs(recorded.forwarder.pid));
}

TEST_P(BackendTest, TheAccountOfAResidentialConnectionIsRecordedAndReported) {
    useBackend(GetParam());
    connect(false);
    EXPECT_EQ(recordDocument()["values"].value("accountId", ""), "acct-7f3c");
    startHost();
    const Json state = call("getConnectionState");
    EXPECT_EQ(state.value("accountId", ""), "acct-7f3c");
    EXPECT_EQ(state.value("connectionType", ""), "residential");
    EXPECT_EQ(call("disconnectProxy"), Json(true));
    EXPECT_EQ(call("getConnectionState"), (Json{{"phase", "offline"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendTest, ::testing::Values(Backend::gnome, Backend::macos),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

struct CapabilityCase {
    friend void PrintTo(const CapabilityCase& c, std::ostream* out) { *out << c.name; }

    const char* name;
    std::optional<Backend> backend;
    Json answer;
};

class CapabilityTest : public HostTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilityTest, EachBackendSaysWhatItCanDo) {
    const CapabilityCase& c = GetParam();
    if (c.backend) {
        useBackend(*c.backend);
    } else {
        startHost(nullptr);
    }
    EXPECT_EQ(call("getPlatformCapabilities"), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Backends, CapabilityTest,
                         ::testing::Values(CapabilityCase{"gnome",
                                                          Backend::gnome,
                                                          {{"backend", "gnome"},
                                                           {"webRtcProtection", false},
                                                           {"administratorApproval", false}}},
                                           CapabilityCase{"macos",
                                                          Backend::macos,
                                                          {{"backend", "macos"},
                                                           {"webRtcProtection", true},
                                                           {"administratorApproval", true}}},
                                           CapabilityCase{"none",
                                                          std::nullopt,
                                                          {{"backend", ""},
                                                           {"webRtcProtection", false},
                                                           {"administratorApproval", false}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer needs neither the turn a connect holds nor the system settings.
TEST_F(HostTest, CapabilitiesAreAnsweredWhileAConnectHoldsTheTurn) {
    useBackend(Backend::macos);
    auto& macos = static_cast<MacosSide&>(*side);
    macos.hold("-listallnetworkservices");
    QCoro::Task<Json> connecting =
        host->handle(QStringLiteral("connectProxy"), connectArgument(false));
    ASSERT_TRUE(waitUntil([&] { return macos.holding(); }));

    const std::size_t toolCalls = side->toolArguments().size();
    QCoro::Task<Json> answering = host->handle(QStringLiteral("getPlatformCapabilities"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return answering.isReady(); }, std::chrono::seconds(2)));
    EXPECT_EQ(run(std::move(answering)).value.value_or(Json()).value("backend", ""), "macos");
    EXPECT_EQ(side->toolArguments().size(), toolCalls);

    macos.letGo(false);
    EXPECT_EQ(run(std::move(connecting)).value, Json(true));
}

// The host asks every second; while the settings file has not changed, gsettings is not
// run again, and a change is seen at the next call.
TEST_F(HostTest, AnUnchangedSettingsFileSparesTheListingAndAChangeIsSeenAtOnce) {
    useBackend(Backend::gnome);
    auto& gnome = static_cast<GnomeSide&>(*side);
    connect(false);
    // As if nothing had written the file for a minute.
    const std::string file = sandbox.home() + "/.config/glib-2.0/settings/keyfile";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) -
                                               std::chrono::minutes(1));

    EXPECT_EQ(call("getConnectionStatus"), Json(true));
    const std::size_t listings = gnome.listings();
    EXPECT_EQ(call("getConnectionStatus"), Json(true));
    EXPECT_EQ(call("getConnectionState").value("phase", ""), "connected");
    EXPECT_EQ(gnome.listings(), listings);

    side->pointElsewhere(Change::oneAddress);
    EXPECT_EQ(call("getConnectionStatus"), Json(false));
    EXPECT_GT(gnome.listings(), listings);
}

// The app dies in the middle of a disconnect (here: the helper holds the chain that
// puts the addresses back, which then fails half-way), leaving the forwarder running,
// WebRTC protection on and the record saying "disconnecting". The next host finishes it.
TEST_F(HostTest, AKillDuringADisconnectIsFinishedAtTheNextStart) {
    using namespace velmora::testing;
    useBackend(Backend::macos);
    auto& macos = static_cast<MacosSide&>(*side);
    host.reset(); // the child is the app now
    ProcessPipe input;
    ProcessPipe output;
    const pid_t child = startProcess({VELMORA_HOST_CHILD, recordPath()}, output.write, -1,
                                     std::nullopt, input.read);
    input.closeRead();
    output.closeWrite();
    const auto say = [&](const std::string& line) {
        ASSERT_EQ(::write(input.write, line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
    };
    say(connectArgument(true).dump() + "\n");
    std::string said;
    ASSERT_TRUE(readUntilContains(output.read, "connected", said, std::chrono::seconds(30)))
        << said;
    const ConnectionRecord recorded = record();
    ASSERT_EQ(side->webRtcProtected(), std::optional(true));

    macos.hold("-setsecurewebproxy");
    say("\n");
    ASSERT_TRUE(waitUntil([&] { return macos.holding(); }));
    EXPECT_EQ(recordDocument().value("phase", ""), "disconnecting");
    ::kill(child, SIGKILL);
    ASSERT_TRUE(waitForExit(child, std::chrono::seconds(5)).has_value());
    macos.letGo(true);
    ASSERT_NE(side->settings(), before);
    ASSERT_TRUE(runs(recorded.forwarder.pid));

    startHost();
    expectNothingLeft(recorded.forwarder, before);
}

} // namespace
} // namespace velmora::host
