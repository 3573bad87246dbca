# The home window, the usage history and the settings: their controllers against the
# stand-in service and a scripted host (integration), and the Qt Quick tests of the
# views (ui).
add_executable(home_controller_tests ${CMAKE_CURRENT_LIST_DIR}/home_controllers_test.cpp)
target_include_directories(home_controller_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(home_controller_tests PRIVATE
    velmora_ui velmora_app_test_support velmora_test_support Qt6::Test)
velmora_warnings(home_controller_tests)
gtest_discover_tests(home_controller_tests PROPERTIES LABELS integration)

# The sentences screen readers hear for the history and quota cards (unit).
add_executable(home_spoken_text_tests ${CMAKE_CURRENT_LIST_DIR}/spoken_texts_test.cpp)
target_link_libraries(home_spoken_text_tests PRIVATE velmora_core velmora_app_test_support)
velmora_warnings(home_spoken_text_tests)
gtest_discover_tests(home_spoken_text_tests PROPERTIES LABELS unit)

velmora_test_qml_module(velmora_home_testing Velmora.Testing.Home
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/home_driver.h
    LIBRARIES velmora_ui velmora_test_support)
add_executable(qml_home_tests ${CMAKE_CURRENT_LIST_DIR}/home_qml_test_main.cpp)
set_target_properties(qml_home_tests PROPERTIES AUTOMOC ON)
target_link_libraries(qml_home_tests PRIVATE
    velmora_ui velmora_uiplugin velmora_home_testing velmora_home_testingplugin
    velmora_test_support Qt6::QuickTest)
velmora_warnings(qml_home_tests)
add_test(NAME qml_home_tests
    COMMAND qml_home_tests -input ${CMAKE_CURRENT_LIST_DIR}/qml)
set_tests_properties(qml_home_tests PROPERTIES
    LABELS ui TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Sign-out through the real native host and helper (the e2e fixture of tests/e2e).
add_executable(home_sign_out_e2e_tests
    ${CMAKE_CURRENT_LIST_DIR}/sign_out_real_host_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/fake_network.cpp)
target_include_directories(home_sign_out_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
target_link_libraries(home_sign_out_e2e_tests PRIVATE
    velmora_ui velmora_native_host velmora_app_test_support velmora_test_support)
target_compile_definitions(home_sign_out_e2e_tests PRIVATE
    VELMORA_FAKE_NETWORKSETUP="${PROJECT_SOURCE_DIR}/tests/e2e/fake_networksetup.sh")
add_dependencies(home_sign_out_e2e_tests velmora-tunnel velmora-proxyhelper)
velmora_warnings(home_sign_out_e2e_tests)
gtest_discover_tests(home_sign_out_e2e_tests PROPERTIES LABELS e2e TIMEOUT 120)
