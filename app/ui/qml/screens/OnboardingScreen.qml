pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// The first-run introduction: four slides, page dots and the buttons that
// page through them, then "Later" or "Login".
FocusScope {
    id: screen

    property real motion

    function goTo(index, duration) {
        pager.highlightMoveDuration = duration
        pager.currentIndex = Math.max(0, Math.min(pager.count - 1, index))
    }

    // Shows `page`. When a button of the footer had the keyboard focus and the page
    // swaps the buttons, the one that takes the place of the focused one gets it:
    // "Login" for "Next" on the last slide, "Next" for "Back" on the first.
    function showPage(page) {
        const focused = buttons.activeFocus
        const visual = laterButton.visualFocus || loginButton.visualFocus
                       || nextButton.visualFocus || backButton.visualFocus
        controller.page = page
        if (!focused)
            return
        const reason = visual ? Qt.TabFocusReason : Qt.OtherFocusReason
        if (controller.isLastPage) {
            if (!laterButton.activeFocus)
                loginButton.forceActiveFocus(reason)
        } else if (!backButton.visible || !backButton.activeFocus) {
            nextButton.forceActiveFocus(reason)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    OnboardingController {
        id: controller
    }

    // One clock for every emblem: 1800 ms a cycle, while the screen is shown.
    NumberAnimation on motion {
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        running: OnScreen.shown(screen)
    }

    ListView {
        id: pager
        objectName: "onboardingPager"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveVelocity: -1
        highlightMoveDuration: 320
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        focus: true
        keyNavigationEnabled: true
        model: controller.slides
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Introduction"
        onCurrentIndexChanged: screen.showPage(currentIndex)
        // A resized window keeps showing the same slide.
        onWidthChanged: positionViewAtIndex(currentIndex, ListView.Beginning)

        delegate: SlidePage {
            required property int index
            required property onboardingSlide modelData

            width: pager.width
            height: pager.height
            slide: index
            title: modelData.title
            body: modelData.body
            motion: screen.motion
        }
    }

    Column {
        id: footer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 48)
        spacing: 0

        Row {
            objectName: "pageDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: "Slide " + (controller.page + 1) + " of " + controller.slides.length
            Repeater {
                model: controller.slides.length
                Item {
                    id: dotCell
                    required property int index
                    readonly property bool current: index === controller.page
                    width: dot.width + 8
                    height: 8
                    SoftGlow {
                        anchors.fill: dot
                        glowRadius: 6
                        spread: 0.1
                        cornerRadius: dot.radius + glowRadius
                        color: Theme.tint(Theme.accent, 0.45)
                        opacity: dotCell.current ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 220 } }
                    }
                    Rectangle {
                        id: dot
                        objectName: "pageDot" + dotCell.index
                        x: 4
                        width: dotCell.current ? 24 : 8
                        height: 8
                        radius: 4
                        color: dotCell.current ? Theme.accent : Theme.dimGrey
                        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                        Behavior on color { ColorAnimation { duration: 220 } }
                    }
                }
            }
        }

        Item { width: 1; height: 22 }

        FocusScope {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(380, parent.width)
            height: 46 + 8 + 40

            Column {
                width: parent.width
                spacing: 8
                visible: !controller.isLastPage
                PrimaryButton {
                    id: nextButton
                    objectName: "nextButton"
                    width: parent.width
                    height: 46
                    text: controller.nextLabel
                    Accessible.description: "Show the next slide"
                    onClicked: screen.goTo(controller.page + 1, 320)
                }
                TextButton {
                    id: backButton
                    objectName: "backButton"
                    width: parent.width
                    height: 40
                    text: "Back"
                    Accessible.description: "Show the previous slide"
                    visible: controller.canGoBack
                    onClicked: screen.goTo(controller.page - 1, 260)
                }
            }

            Row {
                width: parent.width
                spacing: 10
                visible: controller.isLastPage
                OutlinedButton {
                    id: laterButton
                    objectName: "laterButton"
                    width: (parent.width - 10) / 2
                    height: 46
                    quiet: true
                    text: "Later"
                    Accessible.description: "Continue without an account"
                    onClicked: controller.finish("/home")
                }
                PrimaryButton {
                    id: loginButton
                    objectName: "loginButton"
                    width: (parent.width - 10) / 2
                    height: 46
                    text: "Login"
                    Accessible.description: "Sign in to sync your Velmora purchases"
                    onClicked: controller.finish("/login")
                }
            }
        }
    }
}
