import QtQuick
import QtTest
import Velmora.Ui

Item {
    id: root
    width: 900
    height: 720

    Component {
        id: onboardingComponent
        OnboardingScreen { anchors.fill: parent }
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
