import QtQuick
import QtTest
import Velmora.Ui
import "focus_walk.js" as FocusWalk

Item {
    id: root
    width: 1180
    height: 720

    Component {
        id: onboardingComponent
        OnboardingScreen { width: 900; height: 720 }
    }

    TestCase {
        name: "OnboardingScreen"
        when: windowShown

        function shown(parent, name) {
            const child = findChild(parent, name)
            return child !== null && child.visible
        }

        // Lets the screen lay out what the last change showed, as a frame does
        // before a user can click.
        function settle(screen) {
            waitForRendering(screen)
        }

        // A finger-like swipe from right to left across most of the pager.
        function swipeLeft(pager) {
            const y = pager.height / 2
            const start = pager.width * 0.85
            const step = pager.width * 0.07
            mousePress(pager, start, y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(pager, start - i * step, y, 16, Qt.LeftButton)
            mouseRelease(pager, start - 10 * step, y, Qt.LeftButton, Qt.NoModifier, 16)
        }

        function pageOf(screen) {
            return findChild(screen, "onboardingPager").currentIndex
        }

        function test_buttons_of_each_slide() {
            const screen = createTemporaryObject(onboardingComponent, root)
            const expected = [
                { next: "Continue", back: false },
                { next: "Next", back: true },
                { next: "Next", back: true },
            ]
            for (let page = 0; page < 3; ++page) {
                compare(pageOf(screen), page)
                compare(findChild(screen, "nextButton").text, expected[page].next)
                compare(shown(screen, "backButton"), expected[page].back)
                verify(!shown(screen, "laterButton"))
                mouseClick(findChild(screen, "nextButton"))
                tryCompare(findChild(screen, "onboardingPager"), "currentIndex", page + 1)
                settle(screen)
            }
            verify(shown(screen, "laterButton"))
            verify(shown(screen, "loginButton"))
            verify(!shown(screen, "nextButton"))
            tryCompare(findChild(screen, "pageDot3"), "width", 24)
            tryCompare(findChild(screen, "pageDot0"), "width", 8)
        }

        function test_back_returns_to_the_previous_slide() {
            const screen = createTemporaryObject(onboardingComponent, root)
            mouseClick(findChild(screen, "nextButton"))
            tryCompare(findChild(screen, "onboardingPager"), "currentIndex", 1)
            settle(screen)
            mouseClick(findChild(screen, "backButton"))
            tryCompare(findChild(screen, "onboardingPager"), "currentIndex", 0)
            verify(!shown(screen, "backButton"))
        }

        function test_paging_by_gesture_reaches_the_final_buttons() {
            const screen = createTemporaryObject(onboardingComponent, root)
            const pager = findChild(screen, "onboardingPager")
            for (let page = 1; page <= 3; ++page) {
                settle(screen)
                swipeLeft(pager)
                tryCompare(pager, "currentIndex", page)
                tryCompare(pager, "moving", false)
            }
            verify(shown(screen, "laterButton"))
            verify(shown(screen, "loginButton"))
        }

        function onPage(page, width, height) {
            const screen = createTemporaryObject(onboardingComponent, root,
                                                 { "width": width || 900, "height": height || 720 })
            const pager = findChild(screen, "onboardingPager")
            pager.currentIndex = page
            tryCompare(pager, "currentIndex", page)
            settle(screen)
            screen.forceActiveFocus()
            tryVerify(() => pager.activeFocus)
            return screen
        }

        function test_tab_visits_the_buttons_of_the_slide_data() {
            const rounds = [
                { page: 0, names: ["nextButton"] },
                { page: 1, names: ["nextButton", "backButton"] },
                { page: 2, names: ["nextButton", "backButton"] },
                { page: 3, names: ["laterButton", "loginButton"] },
            ]
            const rows = []
            for (const round of rounds) {
                for (const size of FocusWalk.sizes)
                    rows.push({ tag: "slide " + round.page + ", " + size.tag, page: round.page,
                                names: round.names, width: size.width, height: size.height })
            }
            return rows
        }

        function test_tab_visits_the_buttons_of_the_slide(data) {
            const screen = onPage(data.page, data.width, data.height)
            const round = FocusWalk.tabRound(this, screen, screen.Window.window)
            compare(round.names, data.names)
            compare(round.problems, [])
            verify(!findChild(screen, "slideTitle").truncated)
        }

        function test_keys_press_the_focused_button_data() {
            return [
                { tag: "next by Return", page: 0, button: "nextButton", key: Qt.Key_Return, to: 1 },
                { tag: "next by Enter", page: 1, button: "nextButton", key: Qt.Key_Enter, to: 2 },
                { tag: "next by Space", page: 2, button: "nextButton", key: Qt.Key_Space, to: 3 },
                { tag: "back by Return", page: 2, button: "backButton", key: Qt.Key_Return, to: 1 },
                { tag: "back by Space", page: 1, button: "backButton", key: Qt.Key_Space, to: 0 },
                { tag: "later by Space", page: 3, button: "laterButton", key: Qt.Key_Space, route: "/home" },
                { tag: "login by Return", page: 3, button: "loginButton", key: Qt.Key_Return, route: "/login" },
                { tag: "login by Enter", page: 3, button: "loginButton", key: Qt.Key_Enter, route: "/login" },
            ]
        }

        // The focus lands on the button that takes the place of the pressed one.
        function test_keys_press_the_focused_button(data) {
            AppContext.navigator.replace("/onboarding")
            const screen = onPage(data.page)
            const button = findChild(screen, data.button)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            if (data.route !== undefined) {
                compare(AppContext.navigator.currentRoute, data.route)
                return
            }
            tryCompare(findChild(screen, "onboardingPager"), "currentIndex", data.to)
            const successor = data.to === 3 ? "loginButton"
                              : data.button === "backButton" && data.to > 0 ? "backButton" : "nextButton"
            const focused = findChild(screen, successor)
            verify(focused.activeFocus, successor + " has the focus")
            verify(focused.visible)
            verify(focused.visualFocus, successor + " shows its focus ring")
        }

        function test_paging_away_from_the_last_slide_keeps_the_focus_in_the_footer() {
            const screen = onPage(3)
            findChild(screen, "laterButton").forceActiveFocus(Qt.TabFocusReason)
            findChild(screen, "onboardingPager").currentIndex = 2
            settle(screen)
            verify(findChild(screen, "nextButton").activeFocus)
        }

        function test_later_finishes_towards_home() {
            const screen = createTemporaryObject(onboardingComponent, root)
            const pager = findChild(screen, "onboardingPager")
            pager.currentIndex = 3
            tryCompare(pager, "currentIndex", 3)
            settle(screen)
            mouseClick(findChild(screen, "laterButton"))
            compare(AppContext.navigator.currentRoute, "/home")
        }
    }
}
