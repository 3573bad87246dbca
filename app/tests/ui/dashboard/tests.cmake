# Tests of this part of the window.

# The dashboard's and the location picker's controllers over in-memory stores
# and a scripted native host.
add_executable(dashboard_controller_tests
    dashboard/dashboard_controller_test.cpp
    dashboard/location_picker_controller_test.cpp)
target_link_libraries(dashboard_controller_tests PRIVATE
    velmora_ui velmora_app_test_support Qt6::Test)
velmora_warnings(dashboard_controller_tests)
gtest_discover_tests(dashboard_controller_tests PROPERTIES LABELS unit)

# Qt Quick tests of the dashboard, the residential panel and the picker.
velmora_test_qml_module(velmora_dashboard_testing Velmora.Testing.Dashboard
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/dashboard_driver.h
    LIBRARIES velmora_ui)
add_executable(qml_dashboard_tests
    dashboard/dashboard_qml_test_main.cpp)
set_target_properties(qml_dashboard_tests PROPERTIES AUTOMOC ON)
target_link_libraries(qml_dashboard_tests PRIVATE
    velmora_ui velmora_uiplugin velmora_dashboard_testing velmora_dashboard_testingplugin
    Qt6::QuickTest)
velmora_warnings(qml_dashboard_tests)
add_test(NAME qml_dashboard_tests
    COMMAND qml_dashboard_tests -input ${CMAKE_CURRENT_LIST_DIR}/qml)
set_tests_properties(qml_dashboard_tests PROPERTIES
    LABELS ui TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
