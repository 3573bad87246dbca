// The dashboard's flows with the real holders over in-memory stores and a
// scripted native host: the administrator explanation, the refusals, the
// location picker's answer, the first section and the residential panel's
// heading for the host's system.
#include "holder_waits.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "services/platform_capabilities.h"
#include "task_runner.h"
#include "ui/app_context.h"
#include "ui/controllers/dashboard_controller.h"
#include "ui/controllers/location_picker_rows.h"
#include "ui/controllers/residential_controller.h"

#include <QTest>
#include <QVariant>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velmora {
namespace {

const Json kMacOsHost = {
    {"backend", "macos"}, {"webRtcProtection", true}, {"administratorApproval", true}};

// The capabilities answers of a host without the approval step.
struct HostWithoutApproval {
    const char* name;
    std::function<Json()> answer;
};

const std::vector<HostWithoutApproval> kHostsWithoutApproval = {
    {"GNOME",
     [] {
         return Json{
             {"backend", "gnome"}, {"webRtcProtection", false}, {"administratorApproval", false}};
     }},
    {"missing method",
     []() -> Json {
         throw MissingPluginException(kVpnChannel, "getPlatformCapabilities");
     }},
    {"wrong kind",
     [] {
         return Json{{"backend", "macos"}, {"administratorApproval", "true"}};
     }},
};

class DashboardControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        UrlOpener::setInstance(std::make_shared<MemoryUrlOpener>());
        PlatformCapabilities::forget();
        host_.respond = [this](const QString& method, const Json&) -> Json {
            if (method == u"getConnectionState") {
                return snapshot_;
            }
            if (method == u"getPlatformCapabilities") {
                return capabilities_();
            }
            return method == u"disconnectProxy";
        };
        BuildSettings settings = BuildSettings::compiled();
        // The discard port: every service call fails at once, as offline.
        settings.webOrigin = QStringLiteral("http://127.0.0.1:9");
        context_ = std::make_unique<AppContext>(
            AppContext::Dependencies{.settings = settings,
                                     .timing = {},
                                     .credentials = std::make_shared<MemoryCredentialStore>()});
        dashboard_ = std::make_unique<DashboardController>();
        dashboard_->setAccountRequired(false);
        // The view's part: each dialog is answered at once with the next answer.
        QObject::connect(dashboard_->dialogs(), &DialogHost::opened,
                         [this](int id, DialogHost::Kind kind, const QVariantMap&) {
                             dialogs_.append(kind);
                             const QVariant answer =
                                 answers_.empty() ? QVariant() : answers_.front();
                             if (!answers_.empty()) {
                                 answers_.pop_front();
                             }
                             dashboard_->dialogs()->close(id, answer);
                         });
    }

    void TearDown() override {
        EXPECT_TRUE(testing::finishProfileLoad(*context_->proxy()));
        dashboard_.reset();
        context_.reset();
    }

    bool adminExplained() const {
        return PreferencesStore::instance()
            .getBool(DashboardController::kAdminExplainedKey)
            .value_or(false);
    }

    testing::ScriptedHost host_;
    Json snapshot_ = Json::object();
    // The macOS host, which asks for the administrator approval.
    std::function<Json()> capabilities_ = [] {
        return kMacOsHost;
    };
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<DashboardController> dashboard_;
    std::deque<QVariant> answers_;
    QList<DialogHost::Kind> dialogs_;
};

TEST_F(DashboardControllerTest, TheAdministratorExplanationComesBeforeTheFirstConnectOnly) {
    // Cancel, and a dialog closed by a tap outside, cancel the connect quietly.
    for (const QVariant& declined : {QVariant(false), QVariant()}) {
        answers_ = {declined};
        ASSERT_TRUE(testing::run(dashboard_->doConnectResidential()).succeeded());
        EXPECT_EQ(context_->messageBarText(), "");
        EXPECT_FALSE(adminExplained());
    }
    EXPECT_EQ(dialogs_, QList<DialogHost::Kind>(2, DialogHost::AdminApproval));

    answers_ = {true};
    ASSERT_TRUE(testing::run(dashboard_->doConnectResidential()).succeeded());
    EXPECT_TRUE(adminExplained());
    // Signed out, the holder refuses; its reason reaches the snack-bar.
    EXPECT_EQ(context_->messageBarText(), "Please sign in before connecting.");

    ASSERT_TRUE(testing::run(dashboard_->doConnectRecentResidential(RecentConnection{
                                 {"Germany", "DE", "", ""}, QDateTime::currentDateTime()}))
                    .succeeded());
    EXPECT_EQ(dialogs_.size(), 3) << "accepted once, never asked again";
}

// No explanation, and no mark that it was given, where the host needs no approval: the
// connect goes straight on to the holder (which refuses, signed out).
TEST_F(DashboardControllerTest, AHostWithoutTheApprovalStepConnectsWithoutTheExplanation) {
    for (const HostWithoutApproval& host : kHostsWithoutApproval) {
        SCOPED_TRACE(host.name);
        PlatformCapabilities::forget();
        capabilities_ = host.answer;
        context_->showMessageBar(QString());
        dialogs_.clear();
        answers_ = {false};

        ASSERT_TRUE(testing::run(dashboard_->doConnectResidential()).succeeded());

        EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.size() << " dialogs opened";
        EXPECT_FALSE(adminExplained());
        EXPECT_EQ(context_->messageBarText(), "Please sign in before connecting.");
    }
}

TEST_F(DashboardControllerTest, TheActiveProfilesButtonDisconnectsWithoutAnyDialog) {
    snapshot_ = {{"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "p1"}};
    ASSERT_TRUE(testing::run(context_->proxy()->waitUntilLoaded()).succeeded());
    ASSERT_EQ(context_->proxy()->activeProfileId(), "p1");

    ASSERT_TRUE(testing::run(dashboard_->doToggleProxy("p2")).succeeded());
    EXPECT_EQ(context_->messageBarText(),
              "Disconnect the active proxy before starting another one.");

    ASSERT_TRUE(testing::run(dashboard_->doToggleProxy("p1")).succeeded());
    EXPECT_TRUE(dialogs_.isEmpty());
    EXPECT_NE(std::find(host_.methods().begin(), host_.methods().end(), "disconnectProxy"),
              host_.methods().end());
    EXPECT_FALSE(context_->proxy()->activeProfileId());

    // With the profile gone, a residential connect is no longer refused for it.
    answers_ = {false};
    ASSERT_TRUE(testing::run(dashboard_->doConnectResidential()).succeeded());
    EXPECT_EQ(dialogs_, QList{DialogHost::AdminApproval});
}

// The residential panel shows no errors itself: a disconnect the host could not carry
// out is told in the message bar, in the residential holder's words.
TEST_F(DashboardControllerTest, AResidentialDisconnectThatFailsIsToldInTheMessageBar) {
    host_.fail(QStringLiteral("VPN_STOP_FAILED"),
               QStringLiteral("The Velmora proxy helper is not running."));
    ResidentialController panel;

    ASSERT_TRUE(testing::run(panel.doDisconnect()).succeeded());

    const std::optional<QString> reason = context_->app()->errorMessage();
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(context_->messageBarText(), *reason);
    EXPECT_TRUE(context_->messageBarIsError());
}

TEST_F(DashboardControllerTest, ThePickersAnswerBecomesTheSelectionAndNoAnswerChangesNothing) {
    AppProvider* residential = context_->app();
    const auto before = residential->selectedCountry();
    answers_ = {QVariant()};
    ASSERT_TRUE(testing::run(dashboard_->doChooseResidentialLocation()).succeeded());
    EXPECT_EQ(dialogs_, QList{DialogHost::LocationPicker});
    EXPECT_EQ(residential->selectedCountry(), before);

    const LocationItem bavaria{"BY", "Bavaria", std::nullopt, {}};
    const LocationItem munich{"", "Munich", QString("Bavaria"), {}};
    answers_ = {QVariant::fromValue(LocationTarget{{"DE", "Germany"}, bavaria, munich})};
    ASSERT_TRUE(testing::run(dashboard_->doChooseResidentialLocation()).succeeded());
    EXPECT_EQ(residential->selectedCountry(), (CountryOption{"DE", "Germany"}));
    EXPECT_EQ(residential->selectedState(), bavaria);
    EXPECT_EQ(residential->selectedCity(), munich);
}

TEST_F(DashboardControllerTest, AGuestStartsOnTheManualSectionAndRefreshDoesNothing) {
    DashboardController guest;
    guest.setAccountRequired(true);
    EXPECT_EQ(guest.section(), DashboardController::Manual);
    EXPECT_EQ(guest.greeting(), "Manual proxy workspace");
    EXPECT_EQ(dashboard_->section(), DashboardController::Residential);
    EXPECT_EQ(dashboard_->greeting(), "Welcome back, there");

    // The first setting chooses the section; a later one does not move it.
    guest.setAccountRequired(false);
    EXPECT_EQ(guest.section(), DashboardController::Manual);

    const size_t calls = host_.calls.size();
    ASSERT_TRUE(testing::run(guest.doRefresh()).succeeded());
    EXPECT_FALSE(guest.isRefreshing());
    EXPECT_EQ(host_.calls.size(), calls);
}

// The heading names macOS only where the host's backend is the macOS one.
TEST_F(DashboardControllerTest, TheResidentialHeadingNamesMacOsOnlyForItsBackend) {
    struct Case {
        const char* name;
        std::function<Json()> answer;
        QString heading;
    };
    const std::vector<Case> cases = {
        {"macOS", [] { return kMacOsHost; }, "MACOS SYSTEM PROXY"},
        {"macOS without approval",
         [] {
             return Json{{"backend", "macos"}};
         },
         "MACOS SYSTEM PROXY"},
        {"GNOME",
         [] {
             return Json{{"backend", "gnome"}};
         },
         "SYSTEM PROXY"},
        {"no backend",
         [] {
             return Json{{"backend", ""}};
         },
         "SYSTEM PROXY"},
        {"backend of another kind",
         [] {
             return Json{{"backend", true}};
         },
         "SYSTEM PROXY"},
        {"missing method",
         []() -> Json { throw MissingPluginException(kVpnChannel, "getPlatformCapabilities"); },
         "SYSTEM PROXY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformCapabilities::forget();
        capabilities_ = c.answer;
        ResidentialController panel;
        EXPECT_EQ(panel.systemProxyLabel(), "SYSTEM PROXY") << "until the host has answered";
        int changes = 0;
        QObject::connect(&panel, &ResidentialController::changed, [&changes] { ++changes; });

        ASSERT_TRUE(QTest::qWaitFor([] { return PlatformCapabilities::known().has_value(); }));

        EXPECT_EQ(panel.systemProxyLabel(), c.heading);
        EXPECT_GE(changes, 1) << "the answer reaches the binding";
    }
}

TEST_F(DashboardControllerTest, DialogsSitBesideTheSidebar) {
    const QRectF picker = DashboardController::pickerPlacement(900, 800);
    EXPECT_EQ(picker.size(), QSizeF(620, 560));
    EXPECT_EQ(picker.right(), 900 - 16);
    const DetailsSheetLimit details = DashboardController::detailsPlacement(900, 800);
    EXPECT_EQ(details, (DetailsSheetLimit{560, 736}));
}

std::string describe(const QRectF& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

// Every size the window allows, down to its 420 x 560 minimum: the picker and the
// largest details sheet lie wholly inside it (what they hold scrolls within).
TEST_F(DashboardControllerTest, DialogsFitEveryWindowSize) {
    for (const QSizeF window : {QSizeF(420, 560), QSizeF(640, 560), QSizeF(760, 560),
                                QSizeF(1180, 560), QSizeF(1180, 780)}) {
        SCOPED_TRACE(describe(QRectF({0, 0}, window)));
        const QRectF area({0, 0}, window);
        const QRectF picker = DashboardController::pickerPlacement(window.width(), window.height());
        EXPECT_TRUE(area.contains(picker)) << describe(picker);
        EXPECT_GE(picker.width(), 320);
        const DetailsSheetLimit limit =
            DashboardController::detailsPlacement(window.width(), window.height());
        const QSizeF sheet(limit.maxWidth, limit.maxHeight);
        const QPointF corner = DashboardController::dialogPosition(window.width(), window.height(),
                                                                   sheet.width(), sheet.height());
        EXPECT_TRUE(area.contains(QRectF(corner, sheet))) << describe(QRectF(corner, sheet));
    }
}

} // namespace
} // namespace velmora
