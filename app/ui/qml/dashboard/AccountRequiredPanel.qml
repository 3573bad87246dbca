pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// What a guest sees in place of the residential and static-lease sections.
EmptyPanel {
    id: panel

    // Its message names the kind of proxy: "Sign in to access your purchased
    // Residential proxies."
    signal signInRequested()

    icon: "no_accounts"
    title: "Velmora Account Required"
    action: Component {
        OutlinedButton {
            objectName: "accountRequiredSignIn"
            text: "Sign in"
            onClicked: panel.signInRequested()
        }
    }
}
