# QML files (list(APPEND velmora_qml_files qml/profiles/...)) and controller sources
# (list(APPEND velmora_ui_sources ...), paths relative to app/ui) of this part of the window.
list(APPEND velmora_qml_files
    qml/profiles/StatusColors.qml
    qml/profiles/StatusPill.qml
    qml/profiles/InfoRow.qml
    qml/profiles/InlineError.qml
    qml/profiles/EmptyPanel.qml
    qml/profiles/IconBox.qml
    qml/profiles/Flag.qml
    qml/profiles/OutlinedIconButton.qml
    qml/profiles/ProfileRow.qml
    qml/profiles/ActiveProfileBanner.qml
    qml/profiles/DeleteProxyDialog.qml
    qml/profiles/ProfilesPanel.qml
    qml/profiles/ConnectionDetailsSheet.qml)
set_source_files_properties(qml/profiles/StatusColors.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
list(APPEND velmora_ui_sources
    controllers/profile_view_texts.cpp controllers/profile_view_texts.h
    controllers/add_proxy_controller.cpp controllers/add_proxy_controller.h
    controllers/connection_details_controller.cpp controllers/connection_details_controller.h)
