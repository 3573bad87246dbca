import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Dashboard

// The dashboard by keyboard alone: the Tab order of the residential panel and of
// the location picker, what Enter and Space do there, a choice in the picker made
// with the keys only against the same choice made with the mouse, and the
// location row that brings the connection details back.
Item {
    id: root
    width: 1000
    height: 800

    // Where every Tab walk starts and, having gone round, ends.
    Item {
        id: start
        objectName: "walkStart"
        activeFocusOnTab: true
        width: 1
        height: 1
    }

    Component {
        id: panelComponent
        ResidentialPanel { y: 10; width: 560 }
    }
    Component {
        id: pickerComponent
        LocationPicker { y: 10; width: 620; height: 560 }
    }
    // So short that even a few results scroll.
    Component {
        id: shortPickerComponent
        LocationPicker { y: 10; width: 620; height: 260 }
    }
    Component {
        id: dashboardComponent
        ProxyDashboard { anchors.fill: parent }
    }
    Component {
        id: signalSpy
        SignalSpy {}
    }

    // Shared by the test cases below.
    QtObject {
        id: walk

        // The controls Tab (or Shift+Tab) visits from the start item until the
        // focus comes back to it or `limit` presses have gone.
        function visit(testCase, key, limit) {
            start.forceActiveFocus(Qt.TabFocusReason)
            const visited = []
            for (let press = 0; press < limit; ++press) {
                testCase.keyClick(key)
                const item = root.Window.activeFocusItem
                if (item === start)
                    break
                visited.push(item)
            }
            return visited
        }

        function type(testCase, text) {
            for (const letter of text)
                testCase.keyClick(letter)
        }

        // Whether the item lies wholly inside the window.
        function onScreen(item) {
            const corner = item.mapToItem(null, 0, 0)
            return corner.x >= 0 && corner.y >= 0
                && corner.x + item.width <= root.Window.width
                && corner.y + item.height <= root.Window.height
        }
    }

    TestCase {
        name: "ResidentialPanelKeyboard"
        when: windowShown

        function looks() {
            return { "connected": false, "busy": false, "paused": false, "hasData": true,
                     "hasCountry": true, "canConnect": true, "profileActive": false,
                     "selectorTitle": "Germany", "recentTiles": [
                         { "countryCode": "DE", "countryName": "Germany", "subtitle": "Country level" },
                         { "countryCode": "US", "countryName": "United States", "subtitle": "Texas" }] }
        }

        // Each state: the panel's values, then the controls Tab visits in order.
        function test_tab_visits_the_actionable_controls_in_reading_order_data() {
            return [
                { tag: "ready", set: {},
                  order: ["residentialConnect", "locationSelector", "recentTile0", "recentTile1"] },
                { tag: "connected", set: { "connected": true },
                  order: ["residentialDisconnect", "locationSelector"] },
                { tag: "connecting", set: { "busy": true, "canConnect": false },
                  order: [] },
                { tag: "no data", set: { "hasData": false, "canConnect": false },
                  order: ["residentialBuyNow"] },
                { tag: "manual proxy in force", set: { "profileActive": true, "canConnect": false },
                  order: ["locationSelector"] }
            ]
        }

        function test_tab_visits_the_actionable_controls_in_reading_order(data) {
            const values = looks()
            for (const key in data.set)
                values[key] = data.set[key]
            const panel = createTemporaryObject(panelComponent, root, values)
            waitForRendering(panel)
            const visited = walk.visit(this, Qt.Key_Tab, 12)
            compare(visited.map(item => item.objectName), data.order)
            for (const item of visited)
                verify(walk.onScreen(item), item.objectName + " lies inside the window")
            // Shift+Tab goes the same way back.
            compare(walk.visit(this, Qt.Key_Backtab, 12).map(item => item.objectName),
                    data.order.slice().reverse())
        }

        // A control, the state it is shown in, the key, and what the panel asks for.
        function test_enter_and_space_activate_the_focused_control_data() {
            const cases = []
            const controls = [
                { control: "residentialConnect", set: {}, signal: "connectRequested" },
                { control: "locationSelector", set: {}, signal: "chooseLocationRequested" },
                { control: "locationSelector", set: { "connected": true }, signal: "detailsRequested" },
                { control: "recentTile1", set: {}, signal: "connectRecentRequested", argument: 1 },
                { control: "residentialBuyNow", set: { "hasData": false, "canConnect": false },
                  signal: "buyRequested" }
            ]
            for (const control of controls) {
                for (const key of [["Return", Qt.Key_Return], ["Enter", Qt.Key_Enter], ["Space", Qt.Key_Space]]) {
                    cases.push({ tag: control.control + " " + control.signal + " by " + key[0],
                                 control: control, key: key[1] })
                }
            }
            return cases
        }

        function test_enter_and_space_activate_the_focused_control(data) {
            const values = looks()
            for (const key in data.control.set)
                values[key] = data.control.set[key]
            const panel = createTemporaryObject(panelComponent, root, values)
            const spies = ["connectRequested", "chooseLocationRequested", "detailsRequested",
                           "connectRecentRequested", "buyRequested"].map(name =>
                signalSpy.createObject(panel, { target: panel, signalName: name }))
            const control = findChild(panel, data.control.control)
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(control.visualFocus, "the focus ring shows")
            keyClick(data.key)
            for (const spy of spies)
                compare(spy.count, spy.signalName === data.control.signal ? 1 : 0, spy.signalName)
            if (data.control.argument !== undefined) {
                const spy = spies.find(candidate => candidate.signalName === data.control.signal)
                compare(spy.signalArguments[0][0], data.control.argument)
            }
        }

        // Connect turns into Disconnect under the keyboard focus, and back; with
        // the focus elsewhere, the turn leaves it there.
        function test_the_focus_passes_between_connect_and_disconnect() {
            const panel = createTemporaryObject(panelComponent, root, looks())
            findChild(panel, "residentialConnect").forceActiveFocus(Qt.TabFocusReason)
            panel.connected = true
            verify(findChild(panel, "residentialDisconnect").activeFocus)
            panel.connected = false
            verify(findChild(panel, "residentialConnect").activeFocus)

            const row = findChild(panel, "locationSelector")
            row.forceActiveFocus(Qt.TabFocusReason)
            panel.connected = true
            verify(row.activeFocus)
            panel.connected = false
            verify(row.activeFocus)
        }
    }

    TestCase {
        name: "LocationPickerKeyboard"
        when: windowShown

        function initTestCase() {
            DashboardDriver.installSmallCatalogue()
        }

        // A picker as its dialog opens it, with the search field focused.
        function createPicker(component) {
            const picker = createTemporaryObject(component, root)
            const list = findChild(picker, "pickerList")
            tryVerify(() => list.count > 0)
            waitForRendering(picker)
            findChild(picker, "pickerSearchField").forceActiveFocus()
            return picker
        }

        function rowTitled(list, title) {
            for (let index = 0; index < list.count; ++index) {
                const row = findChild(list, "pickerRow_" + index)
                if (row && row.title === title)
                    return row
            }
            return null
        }

        function answerText(spy) {
            const answer = spy.signalArguments[0][0]
            return answer.countryCode + "/" + answer.stateName + "/" + answer.cityName
        }

        // The walk from outside the picker, as a screen reader names each stop:
        // like a dialog's, it goes round within the picker, so the last line's
        // arrow leads back to the close button.
        function test_tab_goes_through_the_lines_and_their_buttons_in_list_order() {
            createPicker(pickerComponent)
            const round = [
                "Close", "Search country, state or city",
                "United States, US", "Add United States to favorites", "Expand United States",
                "Germany, DE", "Add Germany to favorites", "Expand Germany"
            ]
            const visited = walk.visit(this, Qt.Key_Tab, round.length + 2)
            compare(visited.map(item => item.Accessible.name), round.concat(round.slice(0, 2)))
            for (const item of visited)
                verify(walk.onScreen(item), item.Accessible.name + " lies inside the window")

            // Shift+Tab goes the same way back, from the search field round to it.
            const backwards = []
            for (let press = 0; press < round.length; ++press) {
                keyClick(Qt.Key_Backtab)
                backwards.push(root.Window.activeFocusItem.Accessible.name)
            }
            compare(backwards, [round[0]].concat(round.slice(2).reverse(), [round[1]]))
        }

        // A walk through a longer list than the picker shows: every line Tab
        // reaches is scrolled into view.
        function test_tab_scrolls_each_line_into_view() {
            const picker = createPicker(shortPickerComponent)
            const list = findChild(picker, "pickerList")
            picker.controller.toggleExpanded(1) // United States
            picker.controller.toggleExpanded(2) // Texas
            findChild(picker, "pickerSearchField").forceActiveFocus(Qt.TabFocusReason)
            const titles = []
            for (let press = 0; press < 30 && titles.indexOf("Germany") < 0; ++press) {
                keyClick(Qt.Key_Tab)
                const item = root.Window.activeFocusItem
                if (item.objectName.startsWith("pickerRow_")) {
                    titles.push(item.title)
                    const top = item.mapToItem(list, 0, 0).y
                    verify(top >= 0 && top + item.height <= list.height, item.title + " is in view")
                }
            }
            compare(titles, ["United States", "Texas", "Austin", "Dallas", "Germany"])
        }

        // Each path: the query typed, the keys pressed after it, the answer, and
        // the mouse clicks (arrows, then the line) that choose the same place.
        function test_keys_alone_reach_the_same_choice_as_the_mouse_data() {
            return [
                { tag: "Enter in the field", query: "dal", keys: [Qt.Key_Return],
                  answer: "US/Texas/Dallas", clicks: ["Dallas"] },
                { tag: "down the browse list", query: "", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  answer: "DE//", clicks: ["Germany"] },
                { tag: "right opens a country", query: "",
                  keys: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Down, Qt.Key_Enter],
                  answer: "US/Texas/", clicks: ["expand United States", "Texas"] },
                { tag: "into a region's cities", query: "",
                  keys: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Down, Qt.Key_Right, Qt.Key_Down,
                         Qt.Key_Down, Qt.Key_Space],
                  answer: "US/Texas/Dallas",
                  clicks: ["expand United States", "expand Texas", "Dallas"] },
                { tag: "left goes to the line above", query: "",
                  keys: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Down, Qt.Key_Right, Qt.Key_Down,
                         Qt.Key_Left, Qt.Key_Return],
                  answer: "US/Texas/", clicks: ["expand United States", "Texas"] },
                { tag: "left shuts, up and down skip labels", query: "",
                  keys: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Left, Qt.Key_Down, Qt.Key_Return],
                  answer: "DE//", clicks: ["Germany"] },
                { tag: "up returns to the field", query: "ber",
                  keys: [Qt.Key_Down, Qt.Key_Up, Qt.Key_Return],
                  answer: "DE//Berlin", clicks: ["Berlin"] },
                { tag: "a region found by search", query: "tex",
                  keys: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Down, Qt.Key_Return],
                  answer: "US/Texas/Austin", clicks: ["expand Texas", "Austin"] }
            ]
        }

        function test_keys_alone_reach_the_same_choice_as_the_mouse(data) {
            const byKeys = createPicker(pickerComponent)
            const keysAnswer = signalSpy.createObject(byKeys, { target: byKeys, signalName: "finished" })
            if (data.query !== "") {
                walk.type(this, data.query)
                compare(byKeys.controller.searchText, data.query)
                if (data.keys[0] !== Qt.Key_Return)
                    tryCompare(byKeys.controller, "appliedQuery", data.query)
            }
            for (const key of data.keys)
                keyClick(key)
            tryCompare(keysAnswer, "count", 1)
            compare(answerText(keysAnswer), data.answer)

            const byMouse = createPicker(pickerComponent)
            const mouseAnswer = signalSpy.createObject(byMouse, { target: byMouse, signalName: "finished" })
            byMouse.controller.searchText = data.query
            tryCompare(byMouse.controller, "appliedQuery", data.query)
            const list = findChild(byMouse, "pickerList")
            for (const click of data.clicks) {
                const expand = click.startsWith("expand ")
                const title = expand ? click.slice(7) : click
                tryVerify(() => rowTitled(list, title) !== null, 1000, title)
                const row = rowTitled(list, title)
                mouseClick(expand ? findChild(row, "pickerExpand") : row)
            }
            tryCompare(mouseAnswer, "count", 1)
            compare(answerText(mouseAnswer), answerText(keysAnswer))
        }

        function test_escape_closes_without_an_answer() {
            const picker = createPicker(pickerComponent)
            const answer = signalSpy.createObject(picker, { target: picker, signalName: "finished" }) as SignalSpy
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Escape)
            compare(answer.count, 1)
            verify(answer.signalArguments[0][0] === undefined || answer.signalArguments[0][0] === null)
        }

        // A favourite's star takes its own line away; the focus stays in the list.
        function test_the_focus_stays_when_its_line_goes_away() {
            const picker = createPicker(pickerComponent)
            const list = findChild(picker, "pickerList")
            picker.controller.toggleFavorite(2) // Germany
            tryVerify(() => rowTitled(list, "FAVORITES") !== null)
            const favorite = findChild(list, "pickerRow_1")
            compare(favorite.kind, "favorite")
            const star = findChild(favorite, "pickerStar")
            star.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => rowTitled(list, "FAVORITES") === null)
            tryVerify(() => root.Window.activeFocusItem.objectName.startsWith("pickerRow_"))
            verify(!DashboardDriver.isFavorite("DE", "", ""))
        }

        function test_a_new_query_shows_its_results_from_the_top() {
            const picker = createPicker(shortPickerComponent)
            const list = findChild(picker, "pickerList")
            keyClick(Qt.Key_E)
            tryCompare(picker.controller, "appliedQuery", "e")
            list.positionViewAtEnd()
            verify(!list.atYBeginning, "the results scroll")
            keyClick(Qt.Key_R)
            tryCompare(picker.controller, "appliedQuery", "er")
            verify(list.contentHeight > list.height, "these results scroll too")
            verify(list.atYBeginning)
        }
    }

    TestCase {
        name: "DashboardKeyboard"
        when: windowShown

        function createDashboard() {
            const dashboard = createTemporaryObject(dashboardComponent, root, { "accountRequired": false })
            tryVerify(() => findChild(dashboard, "residentialPanel") !== null)
            waitForRendering(dashboard)
            return dashboard
        }

        // Signed in without residential data here: the section tabs, then the
        // panel's one control that can act, in reading order.
        function test_tab_visits_the_tabs_then_the_section() {
            const dashboard = createDashboard()
            const visited = walk.visit(this, Qt.Key_Tab, 12)
            compare(visited.map(item => item.objectName),
                    ["dashboardTab0", "dashboardTab1", "dashboardTab2", "residentialBuyNow"])
            for (const item of visited)
                verify(walk.onScreen(item), item.objectName + " lies inside the window")
        }

        function test_the_tabs_are_chosen_with_enter_and_space_data() {
            return [
                { tag: "Return", key: Qt.Key_Return, tab: 2 },
                { tag: "Enter", key: Qt.Key_Enter, tab: 1 },
                { tag: "Space", key: Qt.Key_Space, tab: 2 }
            ]
        }

        function test_the_tabs_are_chosen_with_enter_and_space(data) {
            const dashboard = createDashboard()
            const tab = findChild(dashboard, "dashboardTab" + data.tab)
            tab.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            compare(dashboard.controller.section, data.tab)
        }

        // The picker's dialog takes the letters typed the moment it opens.
        function test_the_picker_opens_ready_for_typing() {
            DashboardDriver.installSmallCatalogue()
            const dashboard = createDashboard()
            dashboard.controller.chooseResidentialLocation()
            tryVerify(() => findChild(dashboard, "locationPickerDialog") !== null)
            const dialog = findChild(dashboard, "locationPickerDialog")
            walk.type(this, "ger")
            const picker = dialog.contentItem
            compare(picker.controller.searchText, "ger")
            compare(picker.Accessible.name, "Choose location")
            compare(picker.Accessible.role, Accessible.Dialog)
            keyClick(Qt.Key_Return)
            tryVerify(() => DashboardDriver.selectedCountryCode() === "DE")
            tryVerify(() => findChild(dashboard, "locationPickerDialog") === null)
            DashboardDriver.selectUnitedStates()
        }

        // Connected, the location row brings the details back as often as asked.
        function test_the_connected_location_row_reopens_the_details() {
            const dashboard = createDashboard()
            const panel = findChild(dashboard, "residentialPanel")
            panel.connected = true
            const row = findChild(panel, "locationSelector")
            verify(row.enabled)
            for (const open of ["Return", "Space", "click"]) {
                if (open === "click") {
                    mouseClick(row)
                } else {
                    row.forceActiveFocus(Qt.TabFocusReason)
                    keyClick(open === "Return" ? Qt.Key_Return : Qt.Key_Space)
                }
                tryVerify(() => findChild(dashboard, "connectionDetailsDialog") !== null, 2000, open)
                const dialog = findChild(dashboard, "connectionDetailsDialog")
                tryCompare(dialog, "opened", true)
                dialog.close()
                tryVerify(() => findChild(dashboard, "connectionDetailsDialog") === null, 2000, open)
            }
        }
    }
}
