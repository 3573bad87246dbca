import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// The home window's layout: the sidebar, the top bar with the shown section's
// titles and the quota pill (or "Sign in"), and the sections side by side, of
// which only the shown one is visible. History is built afresh for every visit.
// Narrower than Theme.narrowWidth, the sidebar keeps only its icons and the
// margins shrink so that the sections keep their room.
Item {
    id: home

    required property HomeController controller
    readonly property bool narrow: width < Theme.narrowWidth
    readonly property int sideMargin: narrow ? 16 : 28

    MacSidebar {
        id: sidebar
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        controller: home.controller
        collapsed: home.narrow
    }

    Item {
        id: main
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Item {
            id: column
            width: Math.min(1180, main.width)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom

            Item {
                id: topBar
                objectName: "homeTopBar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: home.sideMargin
                anchors.rightMargin: home.sideMargin
                // Titles that wrap in a narrow window make the bar taller.
                height: Math.max(88, titles.implicitHeight + 24)

                Column {
                    id: titles
                    anchors.left: parent.left
                    anchors.right: actions.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "homeTitle"
                        width: parent.width
                        text: home.controller.title
                        color: Theme.white
                        font.family: Theme.fontFamily
                        font.pixelSize: home.narrow ? 20 : 24
                        font.weight: Font.ExtraBold
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "homeSubtitle"
                        width: parent.width
                        text: home.controller.subtitle
                        color: Theme.muted
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }

                Item {
                    id: actions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: home.controller.signedIn ? pill.implicitWidth : signIn.implicitWidth
                    height: 46

                    OutlinedButton {
                        id: signIn
                        objectName: "homeSignInButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        implicitHeight: 40
                        visible: !home.controller.signedIn
                        text: "Sign in"
                        onClicked: home.controller.signIn()
                    }
                    QuotaPill {
                        id: pill
                        objectName: "quotaPill"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: home.controller.signedIn
                        onClicked: home.controller.openResidentialData()
                    }
                }
            }

            StackLayout {
                id: sections
                objectName: "homeContent"
                anchors.top: topBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: home.sideMargin
                anchors.rightMargin: home.sideMargin
                currentIndex: home.controller.shownSection
                // A scrolled section ends at the top bar instead of painting over it.
                clip: true

                ProxyDashboard {
                    objectName: "dashboardSection"
                    accountRequired: !home.controller.signedIn
                }

                // Built afresh for every visit: a new generation makes a new view.
                Loader {
                    id: historyLoader
                    objectName: "historySection"
                    readonly property int generation:
                        home.controller.signedIn ? home.controller.historyGeneration : 0
                    active: false
                    sourceComponent: HistoryTab {
                        objectName: "historyTab"
                    }
                    onGenerationChanged: {
                        active = false
                        active = generation > 0
                    }
                }

                Loader {
                    id: settingsLoader
                    objectName: "settingsSection"
                    active: home.controller.signedIn
                    sourceComponent: ProfileTab {
                        objectName: "profileTab"
                    }
                    // Connected here: the view made by the loader cannot reach `home`.
                    Connections {
                        target: settingsLoader.item as ProfileTab
                        function onSignOut() {
                            home.controller.signOut()
                        }
                    }
                }
            }
        }
    }
}
