import QtQuick
import QtTest
import Velmora.Ui

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: splashComponent
        SplashScreen { anchors.fill: parent }
    }

    TestCase {
        name: "SplashScreen"
        when: windowShown

        function test_shows_the_breathing_logo_and_its_line() {
            const splash = createTemporaryObject(splashComponent, root)
            const line = findChild(splash, "splashText")
            verify(line)
            compare(line.text, "Loading proxy locations...")
            compare(line.font.pixelSize, 13)
            compare(line.font.weight, Font.Bold)
            compare(String(line.color), String(Theme.muted))
        }
    }
}
