# The home window, the usage history and the settings: their controllers against the
# stand-in service and a scripted host (integration), and the Qt Quick tests of the
# views (ui).
add_executable(home_controller_tests ${CMAKE_CURRENT_LIST_DIR}/home_controllers_test.cpp)
target_include_directories(home_controller_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(home_controller_tests PRIVATE
    velmora_ui velmora_app_test_support velmora_test_support Qt6::Test)
velmora_warnings(home_controller_tests)
gtest_discover_tests(home_controller_tests PROPERTIES LABELS integration)

add_executable(qml_home_tests ${CMAKE_CURRENT_LIST_DIR}/home_qml_test_main.cpp)
set_target_properties(qml_home_tests PROPERTIES AUTOMOC ON)
target_link_libraries(qml_home_tests PRIVATE
    velmora_ui velmora_uiplugin velmora_test_support Qt6::QuickTest)
velmora_warnings(qml_home_tests)
add_test(NAME qml_home_tests
    COMMAND qml_home_tests -input ${CMAKE_CURRENT_LIST_DIR}/qml)
set_tests_properties(qml_home_tests PROPERTIES
    LABELS ui TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
