# QML files (list(APPEND velmora_qml_files qml/home/...)) and controller sources
# (list(APPEND velmora_ui_sources ...), paths relative to app/ui) of this part of the window.
list(APPEND velmora_qml_files
    qml/home/CountryFlag.qml
    qml/home/GlassCard.qml
    qml/home/GradientProgressRing.qml
    qml/home/HistoryEmptyState.qml
    qml/home/HistoryTab.qml
    qml/home/MacDesktopHome.qml
    qml/home/MacNavItem.qml
    qml/home/MacSidebar.qml
    qml/home/MacWebRtcSettings.qml
    qml/home/PreferenceDropdown.qml
    qml/home/PreferenceSheet.qml
    qml/home/ProfileTab.qml
    qml/home/QuotaCard.qml
    qml/home/QuotaPill.qml
    qml/home/SessionCard.qml
    qml/home/SettingsLink.qml)
list(APPEND velmora_ui_sources
    controllers/history_controller.cpp controllers/history_controller.h
    controllers/home_controller.cpp controllers/home_controller.h
    controllers/home_format.cpp controllers/home_format.h
    controllers/home_quota.cpp controllers/home_quota.h
    controllers/settings_controller.cpp controllers/settings_controller.h)
