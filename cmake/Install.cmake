# What "cmake --install" puts on a system: the installation folder the program derives its
# folders from (bin/nyvora beside Models/, Reports/ and Bitmaps/) under CMAKE_INSTALL_PREFIX,
# and the files that make it a program of the desktop and of the init system, which have fixed
# places outside that folder (DESTDIR moves them along with the rest). "cpack -G DEB" packages
# the same with the installation folder in /usr/lib/nyvora.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /opt/nyvora CACHE PATH "The installation folder" FORCE)
endif()
set(NYVORA_SYSTEM_PREFIX /usr CACHE PATH "Where the nyvora command, desktop entry, icons and MIME type go")
set(NYVORA_SYSCONF_DIR /etc CACHE PATH "Where the service's settings file goes")
set(NYVORA_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the service unit goes")

set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(gen ${CMAKE_BINARY_DIR}/packaging)

# The program's icon in the sizes desktops use, drawn by a program of our own. It uses only
# Qt's painter, so it stays out of sanitizer builds that would fail on Qt's exit-time leaks.
add_executable(gen_app_icon ${pkg}/gen_app_icon.cpp)
target_compile_features(gen_app_icon PRIVATE cxx_std_20)
target_link_libraries(gen_app_icon PRIVATE Qt6::Gui)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_files "")
foreach(size IN LISTS icon_sizes)
    list(APPEND icon_files ${gen}/icons/${size}x${size}/apps/nyvora.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
    COMMAND gen_app_icon ${gen}/icons
    DEPENDS gen_app_icon
    COMMENT "Drawing the program's icon")

# Debian wants manual pages and changelogs compressed at the highest level, without a time stamp.
add_custom_command(OUTPUT ${gen}/nyvora.1.gz ${gen}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${pkg}/nyvora.1 ${gen}/nyvora.1
    COMMAND ${CMAKE_COMMAND} -E copy ${pkg}/debian/changelog ${gen}/changelog
    COMMAND gzip -9nf ${gen}/nyvora.1 ${gen}/changelog
    DEPENDS ${pkg}/nyvora.1 ${pkg}/debian/changelog)
configure_file(${pkg}/nyvora.service ${gen}/nyvora.service @ONLY)
add_custom_target(packaging_files ALL DEPENDS ${icon_files} ${gen}/nyvora.1.gz ${gen}/changelog.gz)
# Built with the program, so that a folder made by scripts/run.sh installs as it is.
add_dependencies(nyvora packaging_files)

target_compile_definitions(nyvora PRIVATE NYVORA_VERSION="${PROJECT_VERSION}")

install(TARGETS nyvora RUNTIME DESTINATION bin)
# A stripped program (the package's) also loses the compilers' version notes, as dh_strip does.
install(CODE "set(nyvora_objcopy \"${CMAKE_OBJCOPY}\")")
install(CODE [[
if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "${nyvora_objcopy}" --remove-section=.comment "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/nyvora"
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
]])
# An installation folder PREFIX/lib/nyvora (the package's) keeps only the program: the read-only
# data (node icons, sample model, services file) goes to PREFIX/share/nyvora, where the program
# looks for it in that case, and what it writes goes to the user's data folder. Any other
# installation folder holds everything, as the staged folder does.
install(CODE [[
if(CMAKE_INSTALL_PREFIX MATCHES "/lib/nyvora$")
    set(nyvora_data_dir ../../share/nyvora)
else()
    set(nyvora_data_dir .)
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Reports")
endif()
]])
install(DIRECTORY ${CMAKE_SOURCE_DIR}/dist/Models ${CMAKE_SOURCE_DIR}/dist/Bitmaps DESTINATION \${nyvora_data_dir})

# The command on the PATH is a link to the program inside the installation folder (relative
# where both lie under the same top folder); the program finds that folder through its own
# resolved path. A direct install into the running system also refreshes the desktop's caches.
file(CONFIGURE OUTPUT ${gen}/InstallSystem.cmake @ONLY CONTENT [[
set(link_dir "$ENV{DESTDIR}@NYVORA_SYSTEM_PREFIX@/bin")
set(target "${CMAKE_INSTALL_PREFIX}/bin/nyvora")
string(REGEX MATCH "^/[^/]+" target_top "${target}")
string(REGEX MATCH "^/[^/]+" link_top "@NYVORA_SYSTEM_PREFIX@")
if(target_top STREQUAL link_top)
    file(RELATIVE_PATH target "@NYVORA_SYSTEM_PREFIX@/bin" "${target}")
endif()
file(MAKE_DIRECTORY "${link_dir}")
message(STATUS "Installing: ${link_dir}/nyvora -> ${target}")
file(CREATE_LINK "${target}" "${link_dir}/nyvora" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link_dir}/nyvora")
if("$ENV{DESTDIR}" STREQUAL "")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    if(update_mime)
        execute_process(COMMAND ${update_mime} "@NYVORA_SYSTEM_PREFIX@/share/mime")
    endif()
    if(update_desktop)
        execute_process(COMMAND ${update_desktop} "@NYVORA_SYSTEM_PREFIX@/share/applications")
    endif()
endif()
]])

install(FILES ${pkg}/nyvora.desktop DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/applications)
install(FILES ${pkg}/nyvora-mime.xml DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/mime/packages RENAME nyvora.xml)
foreach(size IN LISTS icon_sizes)
    install(FILES ${gen}/icons/${size}x${size}/apps/nyvora.png
            DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${gen}/nyvora.1.gz DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/man/man1)
install(FILES ${pkg}/debian/copyright ${gen}/changelog.gz DESTINATION ${NYVORA_SYSTEM_PREFIX}/share/doc/nyvora)
install(FILES ${gen}/nyvora.service DESTINATION ${NYVORA_SYSTEMD_UNIT_DIR})
install(FILES ${pkg}/nyvora.default DESTINATION ${NYVORA_SYSCONF_DIR}/default RENAME nyvora)
# Empty at first; the service loads it as its SMTP password credential, so only root reads it.
install(FILES ${pkg}/smtp-passwords DESTINATION ${NYVORA_SYSCONF_DIR}/nyvora
        PERMISSIONS OWNER_READ OWNER_WRITE)
# After the files above, so that the caches it refreshes see them.
install(SCRIPT ${gen}/InstallSystem.cmake)
