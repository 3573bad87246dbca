# Tests of this part of the window.
# The add and edit form, the details sheet's controller and the views' text
# bridge, with in-memory stores and a scripted host.
add_executable(profile_view_tests profiles/profile_form_test.cpp)
target_link_libraries(profile_view_tests PRIVATE velmora_ui velmora_app_test_support Qt6::Test)
velmora_warnings(profile_view_tests)
gtest_discover_tests(profile_view_tests PROPERTIES LABELS unit)

# Qt Quick tests of the profiles panel, its rows, the delete dialog, the add and
# edit screen and the connection details sheet.
velmora_test_qml_module(velmora_profiles_testing Velmora.Testing.Profiles
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/profiles/profiles_driver.h
    LIBRARIES velmora_ui velmora_app_test_headers)
add_executable(qml_profile_view_tests profiles/profile_qml_test_main.cpp)
set_target_properties(qml_profile_view_tests PROPERTIES AUTOMOC ON)
target_link_libraries(qml_profile_view_tests PRIVATE
    velmora_ui velmora_uiplugin velmora_profiles_testing velmora_profiles_testingplugin
    velmora_app_test_headers Qt6::QuickTest)
velmora_warnings(qml_profile_view_tests)
add_test(NAME qml_profile_view_tests
    COMMAND qml_profile_view_tests -input ${CMAKE_CURRENT_SOURCE_DIR}/profiles/qml)
set_tests_properties(qml_profile_view_tests PROPERTIES
    LABELS ui TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
