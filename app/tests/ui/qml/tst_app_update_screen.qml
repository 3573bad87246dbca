import QtQuick
import QtTest
import Velmora.Ui
import "focus_walk.js" as FocusWalk

Item {
    id: root
    width: 1180
    height: 720

    Component {
        id: screenComponent
        AppUpdateScreen {}
    }

    TestCase {
        name: "AppUpdateScreen"
        when: windowShown

        function screenFor(width, mandatory, link, height) {
            const screen = createTemporaryObject(screenComponent, root, {
                "width": width,
                "height": height || 720,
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

        // The error of a refused download sits below the version chip at every size,
        // also in a layout made again when the width crosses from column to card.
        function test_an_error_keeps_its_place_below_the_header_data() {
            return [
                { tag: "card", widths: [1000] },
                { tag: "card made at 760", widths: [640, 760] },
                { tag: "column made at 640", widths: [1000, 640] },
            ]
        }

        function test_an_error_keeps_its_place_below_the_header(data) {
            const screen = screenFor(data.widths[0], true, "", 560)
            screen.controller.downloadUpdate()
            tryVerify(() => screen.controller.errorMessage.length > 0)
            for (let i = 1; i < data.widths.length; ++i)
                screen.width = data.widths[i]
            waitForRendering(screen)
            const chip = findChild(screen, "versionChip")
            const error = findChild(screen, "updateErrorText")
            verify(chip && error)
            const chipBottom = chip.mapToItem(screen, 0, chip.height).y
            const errorTop = error.mapToItem(screen, 0, 0).y
            verify(errorTop >= chipBottom, "error at " + errorTop + ", chip ends at " + chipBottom)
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

        function test_tab_visits_the_buttons_of_the_update_data() {
            const rows = []
            for (const mandatory of [false, true]) {
                for (const size of FocusWalk.sizes)
                    rows.push({ tag: (mandatory ? "mandatory, " : "optional, ") + size.tag,
                                mandatory: mandatory, width: size.width, height: size.height,
                                names: mandatory ? ["downloadButton"] : ["laterButton", "downloadButton"] })
            }
            return rows
        }

        function test_tab_visits_the_buttons_of_the_update(data) {
            const screen = screenFor(data.width, data.mandatory, undefined, data.height)
            tryVerify(() => findChild(screen, "downloadButton").activeFocus)
            const round = FocusWalk.tabRound(this, screen, screen.Window.window)
            compare(round.names.slice().sort(), data.names.slice().sort())
            compare(round.problems, [])
            verify(!findChild(screen, "updateTitle").truncated)
            compare(screen.Accessible.role, Accessible.Dialog)
            compare(screen.Accessible.name, "Velmora 2.0")
        }

        // Reading order: "Later" comes before the download button on the card and
        // after it in the column.
        function test_tab_follows_the_reading_order_data() {
            return [
                { tag: "card", width: 1000, names: ["laterButton", "downloadButton"] },
                { tag: "column", width: 600, names: ["downloadButton", "laterButton"] },
            ]
        }

        function test_tab_follows_the_reading_order(data) {
            const screen = screenFor(data.width, false)
            findChild(screen, data.names[data.names.length - 1]).forceActiveFocus(Qt.TabFocusReason)
            compare(FocusWalk.tabRound(this, screen, screen.Window.window).names, data.names)
        }

        // Both close an optional update: "Later" at once, the download once the
        // browser has the link.
        function test_keys_press_the_focused_button_data() {
            return [
                { tag: "later by Return", button: "laterButton", key: Qt.Key_Return },
                { tag: "later by Space", button: "laterButton", key: Qt.Key_Space },
                { tag: "download by Enter", button: "downloadButton", key: Qt.Key_Enter },
                { tag: "download by Space", button: "downloadButton", key: Qt.Key_Space },
            ]
        }

        function test_keys_press_the_focused_button(data) {
            const screen = screenFor(600, false)
            closed.target = screen.controller
            closed.clear()
            findChild(screen, data.button).forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            tryCompare(closed, "count", 1, 2000)
            compare(screen.controller.errorMessage, "")
        }

        function test_the_update_reaches_the_screen_typed() {
            const screen = screenFor(1000, true)
            const offer = screen.controller.info
            compare(offer.versionName, "2.0.0")
            compare(offer.title, "Velmora 2.0")
            compare(offer.downloadUrl, "https://velmora.test/d.dmg")
            verify(offer.forceUpdate)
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
