# What an installation holds beyond the three programs (the QML module, fonts, images
# and the built-in catalogue are compiled into velmora-vpn as resources), and the
# Debian package made from it with CPack: `cpack -G DEB` in a build directory.

if(UNIX AND NOT APPLE AND NOT VELMORA_FUZZ)
    install(FILES ${PROJECT_SOURCE_DIR}/app/packaging/velmora-vpn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size_and_image IN ITEMS 256:logo.png 512:mainlogo.png)
        string(REPLACE ":" ";" parts "${size_and_image}")
        list(GET parts 0 size)
        list(GET parts 1 image)
        install(FILES ${PROJECT_SOURCE_DIR}/app/assets/images/${image}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velmora-vpn.png)
    endforeach()
endif()

set(CPACK_PACKAGE_NAME velmora-vpn)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION "${VELMORA_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora VPN desktop proxy client")
set(CPACK_PACKAGE_DESCRIPTION
    "Connects this computer to a Velmora residential or static-lease proxy, or to a proxy \
profile of your own, through a local forwarder (velmora-tunnel), and checks that traffic \
leaves through it. Also holds velmora-proxyhelper, the privileged helper of the macOS build.")
set(CPACK_PACKAGE_CONTACT "Velmora <support@velmora.app>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELMORA_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_WEB_ORIGIN}")
# Shared libraries are found by dpkg-shlibdeps; what Qt loads at run time (QML modules,
# the platform and image plugins), the GNOME proxy settings tool and the colour emoji
# font that draws the country flags (regional-indicator pairs; a bare system has no
# font with those glyphs) are named here. tools/packaging/check-fresh-install proves
# the list on a freshly bootstrapped Debian 12.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(velmora_runtime_packages
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-templates
    qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-shapes
    qml6-module-qt5compat-graphicaleffects qml6-module-qtwebengine
    libqt6svg6 libglib2.0-bin gsettings-desktop-schemas fonts-noto-color-emoji)
list(JOIN velmora_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
