#include "platform/dialog_host.h"
#include "platform/navigator.h"
#include "qt_printers.h"
#include "task_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace velmora {
namespace {

using testing::run;

TEST(Navigator, StartsOnTheSplashRouteAndMovesAsAsked) {
    Navigator navigator;
    EXPECT_EQ(navigator.routeNames(), QStringList{"/"});

    EXPECT_TRUE(navigator.replace("/onboarding"));
    EXPECT_TRUE(navigator.push("/add-proxy"));
    EXPECT_EQ(navigator.routeNames(), (QStringList{"/onboarding", "/add-proxy"}));
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.currentRoute(), "/onboarding");
    EXPECT_FALSE(navigator.pop()) << "the last route stays";

    EXPECT_TRUE(navigator.push("/home"));
    EXPECT_TRUE(navigator.removeAllAndPush("/login"));
    EXPECT_EQ(navigator.routeNames(), QStringList{"/login"});
}

TEST(Navigator, RefusesUnknownRoutesAndArgumentsOfTheWrongKind) {
    Navigator navigator;
    QSignalSpy changes(&navigator, &Navigator::stackChanged);

    EXPECT_FALSE(navigator.push("/nowhere"));
    EXPECT_FALSE(navigator.push("/verify-email", 42));
    EXPECT_FALSE(navigator.push("/marketplace", QStringLiteral("token")));
    EXPECT_FALSE(navigator.push("/marketplace", QVariantMap{{"token", QVariantList{1, 2}}}));

    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
}

TEST(Navigator, GivesMissingArgumentsTheirEmptyForm) {
    Navigator navigator;
    QSignalSpy pushed(&navigator, &Navigator::pushed);

    ASSERT_TRUE(navigator.push("/verify-email"));
    ASSERT_TRUE(navigator.push("/marketplace"));
    ASSERT_TRUE(
        navigator.push("/marketplace", QVariantMap{{"token", "a@b.test"}, {"ssoToken", "s"}}));

    ASSERT_EQ(pushed.count(), 3);
    EXPECT_EQ(pushed[0][1].value<QVariant>(), QVariant(QString()));
    EXPECT_EQ(pushed[1][1].value<QVariant>().toMap(), QVariantMap());
    EXPECT_EQ(pushed[2][1].value<QVariant>().toMap().value("ssoToken"), "s");
    EXPECT_EQ(navigator.routes().last().argument.toMap().value("token"), "a@b.test");
}

// The window makes each route's screen from the file the table names, with the
// argument only where the screen reads one.
TEST(Navigator, EveryRouteNamesAScreenOfTheModule) {
    for (const QString& route : Navigator::routeTable()) {
        const QString screen = Navigator::screenOf(route);
        SCOPED_TRACE(route.toStdString());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/qml/Velmora/Ui/") + screen))
            << screen.toStdString();
    }
    EXPECT_TRUE(Navigator::screenOf(QStringLiteral("/nowhere")).isEmpty());

    const struct {
        const char* route;
        QVariant argument;
        bool handedOn;
    } cases[] = {
        {"/verify-email", QStringLiteral("a@b.test"), true},
        {"/marketplace", QVariantMap{{"ssoToken", "s"}}, true},
        {"/add-proxy", QStringLiteral("profile-1"), true},
        {"/home", QStringLiteral("ignored"), false},
        {"/nowhere", QStringLiteral("x"), false},
    };
    for (const auto& c : cases) {
        const QVariantMap properties = Navigator::screenProperties(c.route, c.argument);
        EXPECT_EQ(properties.value("routeArgument"), c.handedOn ? c.argument : QVariant())
            << c.route;
        EXPECT_EQ(properties.size(), c.handedOn ? 1 : 0) << c.route;
    }
}

TEST(DialogHost, AWaitingFlowGetsTheAnswerItIsClosedWith) {
    DialogHost host;
    QObject::connect(&host, &DialogHost::opened, &host,
                     [&host](int id, DialogHost::Kind kind, const QVariantMap& arguments) {
                         EXPECT_EQ(kind, DialogHost::Update);
                         EXPECT_EQ(host.kindOf(id), DialogHost::Update);
                         EXPECT_EQ(host.openCount(), 1);
                         QTimer::singleShot(0, &host, [&host, id, arguments] {
                             host.close(id, arguments.value("question").toString() + "!");
                         });
                     });

    auto answer = run(host.show(DialogHost::Update, {{"question", "ready"}}));

    EXPECT_EQ(answer.value->toString(), "ready!");
    EXPECT_EQ(host.openCount(), 0);
    EXPECT_EQ(host.kindOf(1), std::nullopt) << "a closed dialog has no kind";
}

// The answer travels on a later turn of the event loop; deletions flushed before that
// turn (QTest's waits do that, and so does an event loop that ends) must not drop it.
TEST(DialogHost, AnAnswerOutlivesDeletionsFlushedBeforeItArrives) {
    DialogHost host;
    QObject::connect(&host, &DialogHost::opened, &host, [&host](int id) { host.close(id, true); });
    std::optional<QVariant> answer;
    const auto waitForAnswer = [&]() -> QCoro::Task<> {
        answer = co_await host.show(DialogHost::SecurityPin);
    };

    const QCoro::Task<> waiting = waitForAnswer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, QVariant(true));
    EXPECT_EQ(host.openCount(), 0);
}

TEST(DialogHost, AHostThatGoesAwayEndsTheWaitWithoutAnAnswer) {
    auto host = std::make_unique<DialogHost>();
    QObject::connect(host.get(), &DialogHost::opened, host.get(),
                     [&host] { QTimer::singleShot(0, [&host] { host.reset(); }); });

    auto answer = run(host->show(DialogHost::Update));

    ASSERT_TRUE(answer.succeeded());
    EXPECT_FALSE(answer.value->isValid());
}

} // namespace
} // namespace velmora
