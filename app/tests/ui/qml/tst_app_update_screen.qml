import QtQuick
import QtTest
import Velmora.Ui

Item {
    id: root
    width: 1000
    height: 720

    Component {
        id: screenComponent
        AppUpdateScreen {}
    }

    TestCase {
        name: "AppUpdateScreen"
        when: windowShown

        function screenFor(width, mandatory, link) {
            const screen = createTemporaryObject(screenComponent, root, {
                "width": width,
                "height": 720,
                "arguments": {
                    "versionName": "2.0.0",
                    "title": "Velmora 2.0",
                    "releaseNotes": "",
                    "downloadUrl": link === undefined ? "https://velmora.test/d.dmg" : link,
                    "forceUpdate": mandatory
                }
            })
            verify(screen)
            screen.forceActiveFocus()
            return screen
        }

        function visibleChild(parent, name) {
            const child = findChild(parent, name)
            return child !== null && child.visible
        }

        function test_layout_follows_the_width_data() {
            return [
                { tag: "wide", width: 1000, card: true },
                { tag: "at 700", width: 700, card: true },
                { tag: "narrow", width: 699, card: false },
            ]
        }

        function test_layout_follows_the_width(data) {
            const screen = screenFor(data.width, false)
            compare(findChild(screen, "updateCard") !== null, data.card)
            compare(findChild(screen, "updateNarrowColumn") !== null, !data.card)
        }

        function test_widening_switches_to_the_card_at_once() {
            const screen = screenFor(500, false)
            verify(findChild(screen, "updateNarrowColumn"))
            screen.width = 900
            verify(findChild(screen, "updateCard"))
            verify(findChild(screen, "downloadButton"))
        }

        function test_buttons_per_kind_of_update_data() {
            return [
                { tag: "optional, wide", width: 1000, mandatory: false },
                { tag: "optional, narrow", width: 600, mandatory: false },
                { tag: "mandatory, wide", width: 1000, mandatory: true },
                { tag: "mandatory, narrow", width: 600, mandatory: true },
            ]
        }

        function test_buttons_per_kind_of_update(data) {
            const screen = screenFor(data.width, data.mandatory)
            verify(visibleChild(screen, "downloadButton"))
            compare(visibleChild(screen, "laterButton"), !data.mandatory)
            compare(visibleChild(screen, "requiredNotice"), data.mandatory)
            compare(findChild(screen, "updateTitle").text, "Velmora 2.0")
            compare(findChild(screen, "updateNotes").text,
                    "A new version of Velmora VPN is ready with the latest improvements and fixes.")
        }

        function test_later_closes_only_an_optional_update() {
            for (const mandatory of [false, true]) {
                const screen = screenFor(1000, mandatory)
                closed.target = screen.controller
                closed.clear()
                if (!mandatory)
                    mouseClick(findChild(screen, "laterButton"))
                keyClick(Qt.Key_Escape)
                compare(closed.count, mandatory ? 0 : 2, mandatory ? "mandatory" : "optional")
            }
        }

        function test_download_hands_over_and_closes_an_optional_update() {
            const screen = screenFor(1000, false)
            closed.target = screen.controller
            closed.clear()
            mouseClick(findChild(screen, "downloadButton"))
            verify(screen.controller.isOpening)
            verify(!findChild(screen, "laterButton").enabled)
            closed.wait(2000)
            verify(!screen.controller.isOpening)
        }

        function test_a_bad_link_shows_the_error_box() {
            const screen = screenFor(1000, true, "http://[::1")
            mouseClick(findChild(screen, "downloadButton"))
            const error = findChild(screen, "updateErrorText")
            verify(error)
            compare(error.text, "The update link is not available.")
            verify(error.visible)
        }

        SignalSpy {
            id: closed
            signalName: "closeRequested"
        }
    }
}
