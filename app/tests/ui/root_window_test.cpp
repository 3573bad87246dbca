// The app's root window over the stand-in service: the first screen shows before the
// route stack exists, the stack takes it over after the first frame, and every route
// has exactly one screen.
#include "platform/dialog_host.h"
#include "platform/navigator.h"
#include "shell_test_fixture.h"
#include "ui/ui_setup.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {
namespace {

// Every wait in these tests polls for up to ten seconds; on timeout waitUntil returns false, so
// the ASSERT or EXPECT around it fails instead of the test hanging.
constexpr int kPatienceMs = 10000;

// QTest::qWaitFor processes events between checks, so QML timers, loaders and stack transitions go
// on while this polls; it returns true as soon as done() holds.
bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, kPatienceMs);
}

// The items under `top` named `name`, shown or not.
QList<QQuickItem*> itemsNamed(QQuickItem* top, const QString& name) {
    // Depth-first over childItems, including `top` itself. Hidden items are counted too, so
    // count() also sees a screen that was replaced but is still in the tree. A null `top` gives an
    // empty list.
    QList<QQuickItem*> found;
    if (!top) {
        return found;
    }
    if (top->objectName() == name) {
        found.append(top);
    }
    for (QQuickItem* child : top->childItems()) {
        found.append(itemsNamed(child, name));
    }
    return found;
}

class RootWindowTest : public testing::ShellTest {
protected:
    // The context is made first so that the navigator exists before the QML loads, and the engine
    // is prepared before load(). ASSERT_NE in a void helper only leaves the helper, which is why
    // callers wrap load() in ASSERT_NO_FATAL_FAILURE.
    void load(Timing timing = shortTiming()) {
        makeContext(timing);
        navigator = context->navigator();
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(*engine);
        engine->load(velmoraAppUrl());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
        ASSERT_NE(window, nullptr);
    }

    // The engine and the window it loaded are destroyed before the base fixture's own teardown
    // runs.
    void TearDown() override {
        engine.reset();
        ShellTest::TearDown();
    }

    int count(const QString& name) const {
        return int(itemsNamed(window->contentItem(), name).size());
    }
    // Exactly one item of that name, and it must be visible. A leftover second copy of a screen
    // makes this false even while the new copy shows.
    bool shows(const QString& name) const {
        const auto items = itemsNamed(window->contentItem(), name);
        return items.size() == 1 && items.front()->isVisible();
    }
    // False both while the stack is busy with a transition and before it exists at all, when there
    // are zero stacks.
    bool stackAtRest() const {
        const auto stacks = itemsNamed(window->contentItem(), QStringLiteral("routeStack"));
        return stacks.size() == 1 && !stacks.front()->property("busy").toBool();
    }

    Navigator* navigator = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

TEST_F(RootWindowTest, ShowsTheSplashFirstThenTheStackTakesOverAndGoesOn) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Checked right after load() returns, before any event has run, so only the splash exists yet.
    EXPECT_EQ(count(QStringLiteral("splashText")), 1);
    EXPECT_EQ(count(QStringLiteral("routeStack")), 0) << "the stack comes after the first frame";

    // A first run: the splash screen's work goes on to the onboarding pages.
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRoute() == "/onboarding"; }));
    ASSERT_TRUE(waitUntil([&] { return stackAtRest() && shows("onboardingPager"); }));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("splashText")) == 0; }))
        << "the splash screen goes when it is replaced";
}

TEST_F(RootWindowTest, TheStackAndTheHomeScreenAreCompiledWhileTheSplashShows) {
    Timing timing = shortTiming();
    // Thirty seconds is longer than any wait in this test, so every check here runs while the
    // splash screen is still up.
    timing.splashMinimum = std::chrono::seconds(30); // the splash screen stays
    ASSERT_NO_FATAL_FAILURE(load(timing));
    ASSERT_EQ(count(QStringLiteral("routeStack")), 0);

    EXPECT_TRUE(waitUntil([&] { return stackAtRest() && shows("splashText"); }))
        << "the stack takes the splash screen over without being asked";
    // The window's preparedHome component counts as compiled once isReady() is true; a null
    // component keeps the wait going.
    EXPECT_TRUE(waitUntil([&] {
        const auto home = window->property("preparedHome").value<QQmlComponent*>();
        return home && home->isReady();
    }));
    EXPECT_EQ(navigator->currentRoute(), "/");
}

TEST_F(RootWindowTest, EveryRouteHasOneScreen) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRoute() == "/onboarding"; }));

    // Pairs a navigation with the objectName that must afterwards be the one visible screen;
    // navigate returns whether the navigator accepted the request.
    struct Step {
        std::function<bool()> navigate;
        const char* shown;
    };
    const Step steps[] = {
        {[&] { return navigator->push(QStringLiteral("/add-proxy")); }, "addProxyForm"},
        {[&] { return navigator->pop(); }, "onboardingPager"},
        {[&] { return navigator->replace(QStringLiteral("/login")); }, "loginScroller"},
        {[&] { return navigator->push(QStringLiteral("/add-proxy")); }, "addProxyForm"},
        {[&] { return navigator->removeAllAndPush(QStringLiteral("/onboarding")); },
         "onboardingPager"},
    };
    // Each step waits for the stack to come to rest before the next one, so no two transitions
    // overlap.
    for (const Step& step : steps) {
        ASSERT_TRUE(step.navigate()) << step.shown;
        ASSERT_TRUE(waitUntil([&] { return stackAtRest() && shows(step.shown); }))
            << step.shown << " shows, once";
    }
    // After removeAllAndPush returns to onboarding, the add-proxy and login screens must have left
    // the tree, not merely be hidden.
    EXPECT_TRUE(waitUntil([&] {
        return count(QStringLiteral("addProxyForm")) == 0 &&
               count(QStringLiteral("loginScroller")) == 0;
    })) << "the screens left behind are gone";
}

TEST_F(RootWindowTest, ARouteAskedForBeforeTheFirstFrameShowsStraightAway) {
    Timing timing = shortTiming();
    timing.splashMinimum = std::chrono::seconds(30); // the splash screen would not go on
    ASSERT_NO_FATAL_FAILURE(load(timing));
    // Asked for before the first frame, while the splash is being held for thirty seconds.
    ASSERT_TRUE(navigator->replace(QStringLiteral("/login")));
    EXPECT_EQ(count(QStringLiteral("routeStack")), 1) << "made at once for the route";

    ASSERT_TRUE(waitUntil([&] { return stackAtRest() && shows("loginScroller"); }));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("splashText")) == 0; }));
}

// The dialog layer lives in the shell, which is made after the first frame; a flow
// that asks for a dialog before that must still get it, and a kind the window has no
// view for must end the wait rather than hang it.
TEST_F(RootWindowTest, DialogsAskedForBeforeTheShellExistsShowAndUnknownKindsEndAtOnce) {
    Timing timing = shortTiming();
    timing.splashMinimum = std::chrono::seconds(30); // the splash screen stays
    ASSERT_NO_FATAL_FAILURE(load(timing));
    ASSERT_EQ(count(QStringLiteral("routeStack")), 0);

    // The spy records each opened dialog, with the dialog's id as the first argument.
    QSignalSpy opened(context->dialogs(), &DialogHost::opened);
    std::optional<QVariant> pin;
    std::optional<QVariant> picker;
    const auto ask = [&](DialogHost::Kind kind, std::optional<QVariant>& answer) -> QCoro::Task<> {
        answer = co_await context->dialogs()->show(kind);
    };
    // The coroutine runs up to its co_await at once, so opened has already fired when the next
    // line checks it.
    const QCoro::Task<> askingForPin = ask(DialogHost::SecurityPin, pin);
    ASSERT_EQ(opened.size(), 1);
    const int id = opened.front().front().toInt();
    EXPECT_EQ(count(QStringLiteral("routeStack")), 1) << "made at once for the dialog";
    const auto dialogShown = [&] {
        for (QQuickItem* item : window->contentItem()->findChildren<QQuickItem*>()) {
            if (item->property("dialogId") == QVariant(id) && item->isVisible()) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(dialogShown));

    // The app's window shows no dashboard dialogs.
    const QCoro::Task<> askingForPicker = ask(DialogHost::LocationPicker, picker);
    ASSERT_TRUE(waitUntil([&] { return picker.has_value(); }));
    EXPECT_FALSE(picker->isValid());
    EXPECT_EQ(context->dialogs()->openCount(), 1);

    // Closing with true makes the pin request's co_await yield QVariant(true).
    context->dialogs()->close(id, true);
    ASSERT_TRUE(waitUntil([&] { return pin.has_value(); }));
    EXPECT_EQ(*pin, QVariant(true));
    EXPECT_TRUE(waitUntil([&] { return !dialogShown(); })) << "the frame goes with its dialog";
}

TEST_F(RootWindowTest, AClosedDialogGivesTheFocusBackToTheScreensField) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRoute() == "/onboarding"; }));
    ASSERT_TRUE(navigator->push(QStringLiteral("/add-proxy")));
    const auto focused = [&] {
        const auto fields = itemsNamed(window->contentItem(), QStringLiteral("nameField"));
        return fields.size() == 1 && fields.front()->hasActiveFocus();
    };
    ASSERT_TRUE(waitUntil(focused)) << "the screen opens with its first field focused";

    QSignalSpy opened(context->dialogs(), &DialogHost::opened);
    // The returned task is held in `answer` until the end of the test.
    auto answer = context->dialogs()->show(DialogHost::SecurityPin);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() && !focused(); }))
        << "the dialog takes the focus";
    context->dialogs()->close(opened.front().front().toInt());

    // After the dialog closes, the add-proxy screen's nameField must get the active focus back.
    EXPECT_TRUE(waitUntil(focused));
}

} // namespace
} // namespace velmora
