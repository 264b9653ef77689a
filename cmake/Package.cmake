# "cpack -G DEB" in the build folder: the Debian package of the install rules in Install.cmake,
# with the installation folder in /usr/lib/nyvora (Debian keeps /opt for the local admin).
set(CPACK_PACKAGE_NAME nyvora)
set(CPACK_PACKAGE_VENDOR Keltra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network monitor for network administrators")
set(CPACK_PACKAGE_CONTACT "Nyvora developers <nyvora@keltra.example>")
# The system files have fixed absolute places, so the package is staged through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr/lib/nyvora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr/lib/nyvora)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nyvora shows each network as a page of nodes, LAN segments, interfaces and
connections, and watches the ICMP echo and TCP services of every interface.
Status changes go to a log, an alarms panel, a beep and mail over SMTP;
up-time reports come from the log, and a small HTTP service shows the
networks to a browser.
.
The package also holds a system service that runs the monitor without a
display (nyvora.service) on the model named in /etc/default/nyvora.")
# dpkg-shlibdeps adds the libraries the program links; the Qt platform plugins (offscreen for
# the headless monitor, xcb and wayland for the desktop) and adduser come on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)

# The program's relocations are bound at start and then read-only (Debian's hardening).
target_link_options(nyvora PRIVATE LINKER:-z,relro LINKER:-z,now)
# The lintian tags that stay, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/lintian/overrides RENAME nyvora)

# "cmake --build build --target deb" builds what goes into the package (the program and the
# packaging files, not the tests, fuzz targets or benchmarks) and makes the package in the
# build folder. Installing and packaging no longer build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)
add_custom_target(deb
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the Debian package"
    USES_TERMINAL)
add_dependencies(deb nyvora packaging_files)
