# QML files (list(APPEND velmora_qml_files qml/dashboard/...)) and controller sources
# (list(APPEND velmora_ui_sources ...), paths relative to app/ui) of this part of the window.
list(APPEND velmora_qml_files
    qml/dashboard/ProxyDashboard.qml
    qml/dashboard/ProxyTabs.qml
    qml/dashboard/AccountRequiredPanel.qml
    qml/dashboard/DashboardDialog.qml
    qml/dashboard/AdminApprovalDialog.qml
    qml/dashboard/ResidentialPanel.qml
    qml/dashboard/ResidentialConnectButton.qml
    qml/dashboard/RecentLocationTile.qml
    qml/dashboard/PremiumConnectionIndicator.qml
    qml/dashboard/ConnectingOrbitPainter.qml
    qml/dashboard/LocationPicker.qml
    qml/dashboard/LocationRow.qml
    qml/dashboard/PickerSectionLabel.qml
    qml/dashboard/UnshownConnectionBanner.qml)
list(APPEND velmora_ui_sources
    controllers/dashboard_controller.cpp controllers/dashboard_controller.h
    controllers/residential_controller.cpp controllers/residential_controller.h
    controllers/location_picker_controller.cpp controllers/location_picker_controller.h
    controllers/location_picker_rows.cpp controllers/location_picker_rows.h)
