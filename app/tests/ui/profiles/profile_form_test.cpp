// The add and edit form's checks and the profile it saves, the form's round trip
// through the proxy holder, and the text bridge of the profile views.
#include "core/json_variant.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "task_runner.h"
#include "ui/app_context.h"
#include "ui/controllers/add_proxy_controller.h"
#include "ui/controllers/connection_details_controller.h"
#include "ui/controllers/profile_view_texts.h"

#include <QCoroTimer>
#include <gtest/gtest.h>
#include <memory>

namespace velmora {
namespace {

using Form = AddProxyController::Form;
using Errors = AddProxyController::Errors;
using namespace std::chrono_literals;

Form filled() {
    Form form;
    form.name = QStringLiteral("Office");
    form.host = QStringLiteral("proxy.example.com");
    form.port = QStringLiteral("8080");
    return form;
}

TEST(AddProxyForm, ChecksOnlyEmptinessAndThePortNumber) {
    struct Case {
        const char* what;
        Form form;
        Errors errors;
    };
    const QString required = AddProxyController::kRequired;
    const QString invalid = AddProxyController::kInvalid;
    auto with = [](auto change) {
        Form form = filled();
        change(form);
        return form;
    };
    const Case cases[] = {
        {"all filled", filled(), {}},
        {"everything empty", Form{}, {required, required, required}},
        {"blank name and host", with([](Form& f) { f.name = f.host = QStringLiteral("   "); }), {}},
        {"port of letters",
         with([](Form& f) { f.port = QStringLiteral("80a"); }),
         {{}, {}, invalid}},
        {"port of blanks", with([](Form& f) { f.port = QStringLiteral("  "); }), {{}, {}, invalid}},
        {"port 0", with([](Form& f) { f.port = QStringLiteral("0"); }), {}},
        {"port 70000", with([](Form& f) { f.port = QStringLiteral("70000"); }), {}},
        {"port with blanks around", with([](Form& f) { f.port = QStringLiteral(" 3128 "); }), {}},
        {"port with a fraction",
         with([](Form& f) { f.port = QStringLiteral("80.5"); }),
         {{}, {}, invalid}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddProxyController::validate(c.form), c.errors) << c.what;
    }
}

TEST(AddProxyForm, SavesTrimmedTextsAndCredentialsOnlyWithAuthentication) {
    Form form = filled();
    form.name = QStringLiteral("   ");
    form.host = QStringLiteral("  10.0.0.2 ");
    form.port = QStringLiteral(" 70000 ");
    form.protocol = QStringLiteral("socks5");
    form.username = QStringLiteral(" user ");
    form.password = QStringLiteral(" secret ");

    const auto off = AddProxyController::profileFrom(QStringLiteral("42"), form);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->id, u"42");
    EXPECT_EQ(off->name, u"");
    EXPECT_EQ(off->host, u"10.0.0.2");
    EXPECT_EQ(off->port, 70000);
    EXPECT_EQ(off->protocol, u"socks5");
    EXPECT_FALSE(off->requiresAuth);
    EXPECT_FALSE(off->username);
    EXPECT_FALSE(off->password);
    EXPECT_FALSE(off->isLease);
    EXPECT_FALSE(off->country || off->countryCode || off->state || off->city || off->expiry);

    form.requiresAuth = true;
    const auto on = AddProxyController::profileFrom(QStringLiteral("42"), form);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->requiresAuth);
    EXPECT_EQ(on->username, u" user ");
    EXPECT_EQ(on->password, u" secret ");

    form.port = QStringLiteral("eighty");
    EXPECT_FALSE(AddProxyController::profileFrom(QStringLiteral("42"), form));
}

TEST(ProfileViewTexts, SummaryShowsThePlaceAndNoPassword) {
    ProxyProfile lease;
    lease.id = QStringLiteral("l1");
    lease.host = QStringLiteral("203.0.113.5");
    lease.port = 3128;
    lease.requiresAuth = true;
    lease.username = QStringLiteral("ann");
    lease.password = QStringLiteral("s3cret");
    lease.city = QStringLiteral("London");
    lease.countryCode = QStringLiteral("gb");
    const ProfileSummary summary = ProfileSummary::of(lease);
    EXPECT_EQ(summary.place, u"London, gb");
    EXPECT_EQ(summary.username, u"ann");
    EXPECT_EQ(summary.port, 3128);
    // Nothing of the summary, as QML reads it, carries the password.
    const QMetaObject& meta = ProfileSummary::staticMetaObject;
    for (int i = 0; i < meta.propertyCount(); ++i) {
        EXPECT_NE(meta.property(i).readOnGadget(&summary).toString(), u"s3cret")
            << meta.property(i).name();
    }
    EXPECT_EQ(ProfileViewTexts::countryFlag(summary.countryCode),
              QString::fromUtf8("\U0001F1EC\U0001F1E7"));
    EXPECT_EQ(ProfileViewTexts::countryFlag(QStringLiteral("gbr")), u"");

    ProxyProfile manual;
    manual.host = QStringLiteral("proxy.example.com");
    manual.port = 8080;
    EXPECT_EQ(ProfileSummary::of(manual).place, u"proxy.example.com:8080");
    // The stored form reads the same.
    EXPECT_EQ(ProfileViewTexts::summaryOf(variantFromJson(lease.toJson()).toMap()),
              ProfileSummary::of(lease.withPassword(std::nullopt)));
}

TEST(ProfileViewTexts, ButtonNamesSayTheActionAndTheProfile) {
    struct Case {
        ProfileViewTexts::Action action;
        const char* profileName;
        const char* expected;
    };
    const Case cases[] = {
        {ProfileViewTexts::Connect, "Office proxy", "Connect Office proxy"},
        {ProfileViewTexts::Disconnect, "Office proxy", "Disconnect Office proxy"},
        {ProfileViewTexts::Edit, "Office proxy", "Edit Office proxy"},
        {ProfileViewTexts::Delete, "Office proxy", "Delete Office proxy"},
        {ProfileViewTexts::Delete, "  Home lab ", "Delete Home lab"},
        {ProfileViewTexts::Connect, "", "Connect proxy"},
        {ProfileViewTexts::Edit, "   ", "Edit proxy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileViewTexts::actionName(c.action, QString::fromUtf8(c.profileName)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(ProfileViewTexts, PillToneFollowsPrecedence) {
    struct Case {
        bool connected, connecting, paused;
        const char* text;
        const char* tone;
        bool lit;
    };
    const Case cases[] = {
        {true, false, true, "PAUSED", "paused", true},
        {false, true, false, "CONNECTING", "active", true},
        {true, false, false, "CONNECTED", "active", true},
        {false, false, false, "OFFLINE", "offline", false},
    };
    for (const Case& c : cases) {
        const StatusPillView look =
            ProfileViewTexts::statusPill(c.connected, c.connecting, c.paused);
        EXPECT_EQ(look.text, QString::fromLatin1(c.text));
        EXPECT_EQ(look.tone, QString::fromLatin1(c.tone)) << c.text;
        EXPECT_EQ(look.lit, c.lit) << c.text;
    }
}

TEST(ProfileViewTexts, ExitDetailsComeFromTheHolderOrTheDialogArguments) {
    const ProxyDiagnosticsResult paris{.ip = QStringLiteral("198.51.100.4"),
                                       .country = QStringLiteral("France"),
                                       .city = QStringLiteral("Paris"),
                                       .region = {},
                                       .isp = {},
                                       .speed = {}};
    struct Case {
        const char* tag;
        QVariant given;
        std::optional<ProxyDiagnosticsResult> expected;
    };
    const Case cases[] = {
        {"known details", QVariant::fromValue(ExitDetails::of(paris)), paris},
        {"details of no connect", QVariant::fromValue(ExitDetails::of(std::nullopt)), std::nullopt},
        {"map", QVariantMap{{"ip", paris.ip}, {"country", paris.country}, {"city", paris.city}},
         paris},
        {"empty map", QVariantMap{}, std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exitDetailsFrom(c.given), c.expected) << c.tag;
    }
}

// An app context with in-memory stores and a host that holds no connection.
class ProfileScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        opener = std::make_shared<MemoryUrlOpener>();
        UrlOpener::setInstance(opener);
        host.respond = [this](const QString& method, const Json&) -> Json {
            if (method == u"getConnectionState") {
                return Json::object();
            }
            if (method == u"inspectProxy") {
                return inspection;
            }
            throw MissingPluginException(kVpnChannel, method);
        };
        BuildSettings settings = BuildSettings::compiled();
        settings.webOrigin = QStringLiteral("http://127.0.0.1:9");
        context = std::make_unique<AppContext>(
            AppContext::Dependencies{.settings = settings,
                                     .timing = {},
                                     .credentials = std::make_shared<MemoryCredentialStore>()});
        ASSERT_TRUE(testing::run(context->proxy()->waitUntilLoaded()).succeeded());
    }

    void TearDown() override {
        context.reset();
        PreferencesStore::setInstance(nullptr);
        UrlOpener::setInstance(nullptr);
    }

    // Lets the holder's unawaited store work finish.
    static void settle() { testing::run(QCoro::sleepFor(50ms)); }

    void save(const ProxyProfile& profile) {
        ASSERT_TRUE(testing::run(context->proxy()->saveProxy(profile)).succeeded());
    }

    testing::ScriptedHost host;
    Json inspection = Json::object();
    std::shared_ptr<MemoryUrlOpener> opener;
    std::unique_ptr<AppContext> context;
};

ProxyProfile storedProfile(const char* id, const char* name) {
    ProxyProfile profile;
    profile.id = QString::fromLatin1(id);
    profile.name = QString::fromLatin1(name);
    profile.host = QStringLiteral("10.1.1.1");
    profile.port = 1080;
    profile.protocol = QStringLiteral("socks5");
    profile.requiresAuth = true;
    profile.username = QStringLiteral("ann");
    profile.password = QStringLiteral("pw-of-") + profile.id;
    return profile;
}

TEST_F(ProfileScreensTest, EditingFillsTheFormWithThePasswordAndReplacesInPlace) {
    save(storedProfile("1", "First"));
    save(storedProfile("2", "Second"));
    save(storedProfile("3", "Third"));
    context->navigator()->replace(QStringLiteral("/home"));
    const QVariant second = QVariant::fromValue(context->proxy()->profileSummaries().at(1));
    context->navigator()->push(QStringLiteral("/add-proxy"), second);

    AddProxyController controller;
    controller.start(second);
    EXPECT_TRUE(controller.isEditing());
    EXPECT_EQ(controller.id(), u"2");
    EXPECT_EQ(controller.name(), u"Second");
    EXPECT_EQ(controller.port(), u"1080");
    EXPECT_EQ(controller.protocol(), u"socks5");
    EXPECT_TRUE(controller.requiresAuth());
    EXPECT_EQ(controller.username(), u"ann");
    // The view's row carries no password; the form gets it from the holder.
    EXPECT_EQ(controller.password(), u"pw-of-2");

    controller.setName(QStringLiteral("Renamed"));
    controller.setRequiresAuth(false);
    EXPECT_TRUE(controller.save());
    settle();

    const QList<ProxyProfile>& profiles = context->proxy()->profiles();
    ASSERT_EQ(profiles.size(), 3);
    EXPECT_EQ(profiles.at(1).id, u"2");
    EXPECT_EQ(profiles.at(1).name, u"Renamed");
    EXPECT_FALSE(profiles.at(1).username);
    EXPECT_FALSE(profiles.at(1).password);
    EXPECT_EQ(context->navigator()->currentRoute(), u"/home");
    EXPECT_EQ(context->messageBarText(), u"Profile updated");
    EXPECT_FALSE(context->messageBarIsError());
}

TEST_F(ProfileScreensTest, OnlyAProfileTheHolderKnowsIsEdited) {
    save(storedProfile("1", "First"));
    const ProxyProfile unknown = storedProfile("9", "Unknown");
    struct Case {
        const char* tag;
        QVariant argument;
        bool editing;
    };
    const Case cases[] = {
        {"the holder's row", QVariant::fromValue(context->proxy()->profileSummaries().at(0)), true},
        {"the stored form", context->proxy()->profileMaps().at(0), true},
        {"the row of a profile the holder lacks", QVariant::fromValue(ProfileSummary::of(unknown)),
         false},
        {"an id alone", QStringLiteral("1"), false},
        {"nothing", QVariant(), false},
    };
    for (const Case& c : cases) {
        AddProxyController controller;
        controller.start(c.argument);
        EXPECT_EQ(controller.isEditing(), c.editing) << c.tag;
        EXPECT_EQ(controller.password(), c.editing ? u"pw-of-1" : u"") << c.tag;
    }
}

TEST_F(ProfileScreensTest, AddingPutsTheProfileOnTopAndLeavesForHomeWhenNothingIsBelow) {
    save(storedProfile("1", "First"));
    context->navigator()->replace(QStringLiteral("/add-proxy"));

    AddProxyController controller;
    controller.start(QVariant());
    EXPECT_FALSE(controller.isEditing());
    EXPECT_FALSE(controller.id().isEmpty());
    EXPECT_FALSE(controller.save());
    EXPECT_EQ(controller.nameError(), AddProxyController::kRequired);
    EXPECT_EQ(context->navigator()->currentRoute(), u"/add-proxy");

    controller.setName(QStringLiteral("123456789012345678901234567890"));
    EXPECT_EQ(controller.name().size(), AddProxyController::kNameLimit);
    controller.setHost(QStringLiteral("new.example.com"));
    controller.setPort(QStringLiteral("3128"));
    EXPECT_TRUE(controller.save());
    settle();

    ASSERT_EQ(context->proxy()->profiles().size(), 2);
    EXPECT_EQ(context->proxy()->profiles().first().id, controller.id());
    EXPECT_EQ(context->proxy()->profiles().first().protocol, u"http");
    EXPECT_EQ(context->navigator()->routeNames(), QStringList{QStringLiteral("/home")});
    EXPECT_EQ(context->messageBarText(), u"Profile saved");
    EXPECT_FALSE(context->messageBarIsError());
}

TEST_F(ProfileScreensTest, DetailsSheetInspectsWhenGivenNothingAndSaysWhenItFails) {
    inspection = {{"ip", "203.0.113.9"}, {"country", "Germany"}};
    host.calls.clear();
    ConnectionDetailsController given;
    given.start(QVariantMap{
        {"ip", "198.51.100.4"}, {"country", "France"}, {"city", "Paris"}, {"speed", "40 ms"}});
    EXPECT_FALSE(given.isPending());
    EXPECT_EQ(given.rows().at(2), (InfoRowText{QStringLiteral("City"), QStringLiteral("Paris")}));
    EXPECT_TRUE(host.calls.empty());

    ConnectionDetailsController inspecting;
    ASSERT_TRUE(testing::run(inspecting.inspect()).succeeded());
    ASSERT_TRUE(inspecting.hasResult());
    const QList<InfoRowText> rows = inspecting.rows();
    EXPECT_EQ(rows.at(0).value, u"203.0.113.9");
    EXPECT_EQ(rows.at(2).value, u"Not supplied");
    EXPECT_EQ(rows.at(3).value, u"Unavailable");

    inspection = {{"ip", "not an address"}};
    ConnectionDetailsController failing;
    ASSERT_TRUE(testing::run(failing.inspect()).succeeded());
    EXPECT_FALSE(failing.isPending());
    EXPECT_FALSE(failing.hasResult());
    EXPECT_TRUE(failing.rows().isEmpty());
}

TEST_F(ProfileScreensTest, DetailsPagesOpenAtTheWebOriginOrTellTheUser) {
    ConnectionDetailsController controller;
    ASSERT_TRUE(
        testing::run(controller.openInfoPage(QStringLiteral("/what-is-my-ip"))).succeeded());
    ASSERT_EQ(opener->opened().size(), 1);
    EXPECT_EQ(opener->opened().first(), QUrl(QStringLiteral("http://127.0.0.1:9/what-is-my-ip")));
    EXPECT_EQ(context->messageBarText(), u"");

    opener->setAccepting(false);
    ASSERT_TRUE(
        testing::run(controller.openInfoPage(QStringLiteral("/ip-address-lookup"))).succeeded());
    EXPECT_EQ(context->messageBarText(), ConnectionDetailsController::kOpenFailed);
}

} // namespace
} // namespace velmora
