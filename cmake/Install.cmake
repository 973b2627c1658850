# Install rules (GNU folders) and the Debian package: both programs, the desktop entry, the icon in
# the hicolor theme, AppStream metainfo, manual pages and the package's copyright and changelog.
include(GNUInstallDirs)
set(VANTIX_APP_ID io.github.vantix.Vantix)
set(VANTIX_INSTALL_SRC ${PROJECT_SOURCE_DIR}/res/install)

install(TARGETS vantix vantix-grab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# vantix-grab's private library, where the program's RUNPATH finds it, and the desktops' modules beside it.
install(TARGETS vantix_grab ${VANTIX_DESKTOP_MODULES} LIBRARY DESTINATION ${VANTIX_GRAB_LIBDIR})
# The desktop entries name the installed programs by their absolute paths, known only when the
# install runs (cpack installs under /usr): KDE Plasma grants its window list and screenshots to the
# program whose entry names its executable so and lists those interfaces.
foreach(entry ${VANTIX_APP_ID} ${VANTIX_APP_ID}.Grab)
  install(CODE "
    file(READ \"${VANTIX_INSTALL_SRC}/${entry}.desktop\" text)
    string(REPLACE \"\nExec=\" \"\nExec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\" text \"\${text}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${entry}.desktop\" \"\${text}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${entry}.desktop\")")
endforeach()
install(FILES ${VANTIX_INSTALL_SRC}/${VANTIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is drawn by the same rule as the program's own, at the theme's usual sizes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICON_PNG REQUIRED IMPORTED_TARGET libpng)
add_executable(vantix-icon-export ${PROJECT_SOURCE_DIR}/res/icon_export.cpp ${PROJECT_SOURCE_DIR}/res/toolbar_art.cpp)
target_include_directories(vantix-icon-export PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vantix-icon-export PRIVATE PkgConfig::ICON_PNG vantix_warnings)
set(icon_files)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}/vantix.png)
  add_custom_command(OUTPUT ${png} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
                     COMMAND vantix-icon-export ${size} ${png} DEPENDS vantix-icon-export VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the package's changelog, compressed as Debian wants them (no name, no time).
set(gz_files)
foreach(page vantix.1 vantix-grab.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND sh -c "gzip -9n < '${VANTIX_INSTALL_SRC}/${page}' > '${CMAKE_BINARY_DIR}/man/${page}.gz'"
                     DEPENDS ${VANTIX_INSTALL_SRC}/${page} VERBATIM)
  list(APPEND gz_files ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                   COMMAND sh -c "gzip -9n < '${VANTIX_INSTALL_SRC}/changelog' > '${CMAKE_BINARY_DIR}/doc/changelog.gz'"
                   DEPENDS ${VANTIX_INSTALL_SRC}/changelog VERBATIM)
list(APPEND gz_files ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(vantix-install-data ALL DEPENDS ${icon_files} ${gz_files})
install(FILES ${VANTIX_INSTALL_SRC}/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: dependencies from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantix developers")
set(CPACK_PACKAGE_CONTACT "The Vantix developers <vantix@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grab a program's window, rescale it and save it")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vantix lists the visible windows of the running programs, grabs the one
you pick with its frame and caption, shows the picture, rescales it in
pixels or percent and saves it as BMP, GIF, JPEG or PNG.

The vantix-grab command does the same from a shell: it lists the windows
with their process ids and grabs one by id, title, process or as the
active window.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/vantix/vantix")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
