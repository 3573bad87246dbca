# QML files (list(APPEND velmora_qml_files qml/home/...)) and controller sources
# (list(APPEND velmora_ui_sources ...), paths relative to app/ui) of this part of the window.
