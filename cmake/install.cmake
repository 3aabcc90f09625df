# Installs zdroj as a desktop program and packs it as a Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS zdroj zdroj-demo zdroj-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The alarm's sound output, which the programs load from beside their own folder.
install(TARGETS zdroj_sound LIBRARY DESTINATION ${ZDROJ_SOUND_MODULE_DIR})
# The module uses libc only through libstdc++ and Qt, so the compiler's as-needed link leaves libc
# out of its needs, which Debian asks every shared library to name. Handed to the linker as one
# word: the compiler drops a -lc of its own accord.
target_link_libraries(zdroj_sound PRIVATE -Wl,--push-state,--no-as-needed,-lc,--pop-state)

# Each window program its entry, as the Windows installer gives each its shortcut.
install(FILES ${CMAKE_SOURCE_DIR}/resources/zdroj.desktop
              ${CMAKE_SOURCE_DIR}/resources/zdroj-demo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# hicolor has no 99x99 folder, and icon loaders take a picture's size from its folder. The
# window keeps the 99 x 99 picture as drawn; the theme gets copies scaled to listed sizes.
add_executable(scale_icon ${CMAKE_SOURCE_DIR}/tools/scale_icon.cpp)
target_link_libraries(scale_icon PRIVATE Qt6::Gui)
foreach(size 96 128)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/zdroj.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND scale_icon ${CMAKE_SOURCE_DIR}/resources/zdroj.png ${size} ${icon}
    DEPENDS scale_icon ${CMAKE_SOURCE_DIR}/resources/zdroj.png
    VERBATIM)
  list(APPEND package_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(ZDROJ_PACKAGE_MAINTAINER "zdroj developers <zdroj@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(ZDROJ_APPSTREAM_ID org.example.zdroj CACHE STRING
    "The program's AppStream id, a reverse domain name of whoever publishes it")
set(ZDROJ_HOMEPAGE https://example.org/zdroj CACHE STRING "The program's home page")
set(ZDROJ_SCREENSHOT_URL https://example.org/zdroj/zdroj.png CACHE STRING
    "Where software centres fetch the window's picture (docs/zdroj.png)")

# Manual pages, compressed as Debian keeps them.
foreach(page zdroj zdroj-demo zdroj-ctl)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  list(APPEND package_files ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The licence in Debian's machine-readable copyright format, its text taken from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)\n$")
  message(FATAL_ERROR "LICENSE does not read as the MIT licence with one copyright line")
endif()
set(license_holder "${CMAKE_MATCH_1}")
# Debian's format indents the text by one space and marks its empty lines with a full stop.
string(REPLACE "\n\n" "\n.\n" license_body "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_body "${license_body}")
set(copyright_file ${CMAKE_BINARY_DIR}/debian/copyright)
file(CONFIGURE OUTPUT ${copyright_file} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zdroj

Files: *
Copyright: ${license_holder}
License: Expat
 ${license_body}
")
install(FILES ${copyright_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's changelog; the version comes from the project.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
               @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
list(APPEND package_files ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The supply's USB ids and product string as link/protocol.h has them, for the metadata and the
# udev rule.
include(${CMAKE_SOURCE_DIR}/cmake/usb_ids.cmake)

# What software centres list.
set(metainfo ${CMAKE_BINARY_DIR}/${ZDROJ_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/resources/zdroj.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

add_custom_target(zdroj_package_files ALL DEPENDS ${package_files})

# udev reads lib/udev/rules.d below /usr (the package's prefix), not below /usr/local: an install
# elsewhere should point this at /etc/udev/rules.d or copy the rule there.
set(ZDROJ_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the rule that opens the supply's USB device to the logged-in user goes")
set(udev_rule ${CMAKE_BINARY_DIR}/70-zdroj-power-supply.rules)
configure_file(${CMAKE_SOURCE_DIR}/resources/70-zdroj-power-supply.rules.in ${udev_rule} @ONLY)
install(FILES ${udev_rule} DESTINATION ${ZDROJ_UDEV_RULES_DIR})

# The systemd user unit that runs zdroj-ctl serve (systemctl --user enable --now zdroj-scpi),
# in the folder systemd reads user units from below /usr. Its ExecStart names the installed
# zdroj-ctl, so the unit is made when it is installed: the prefix is known only then (cmake
# --install --prefix, and cpack's /usr, override the one configured).
set(ZDROJ_SYSTEMD_USER_UNIT_DIR lib/systemd/user CACHE STRING
    "Where the systemd user unit for zdroj-ctl serve goes, below the prefix")
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(unit_bindir "${CMAKE_INSTALL_BINDIR}")
else()
  set(unit_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
if(IS_ABSOLUTE "${ZDROJ_SYSTEMD_USER_UNIT_DIR}")
  set(unit_dir "${ZDROJ_SYSTEMD_USER_UNIT_DIR}")
else()
  set(unit_dir "\${CMAKE_INSTALL_PREFIX}/${ZDROJ_SYSTEMD_USER_UNIT_DIR}")
endif()
install(CODE "
  set(ZDROJ_CTL_PATH \"${unit_bindir}/zdroj-ctl\")
  set(unit \"\$ENV{DESTDIR}${unit_dir}/zdroj-scpi.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/resources/zdroj-scpi.service.in\" \"\${unit}\" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")


# Quotes in the description reach the package as written.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME zdroj)
set(CPACK_PACKAGE_VENDOR "zdroj developers")
set(CPACK_PACKAGE_CONTACT ${ZDROJ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for a 0-24 V, 0-2 A lab power supply on USB")
# One string: a list would put semicolons into the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "zdroj is a small desktop program, in Czech, that operates a laboratory DC\n"
       "power supply attached by USB through an FTDI bridge whose USB product is\n"
       "\"${ZDROJ_USB_DESCRIPTION}\". Two scroll bars choose the output voltage (0-24 V) and the\n"
       "current fuse (0-2 A), big readouts show the supply's actual values, and an\n"
       "indicator and an alarm tell when the fuse trips. A udev rule lets the user\n"
       "logged in at the seat open the supply without root.\n"
       "zdroj-demo runs the same window on a simulated supply, and zdroj-ctl sets,\n"
       "checks and logs the supply from shell scripts. With --http the supply\n"
       "is also shown, plotted and set from a web browser.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Shared-library dependencies come from dpkg-shlibdeps. Qt loads its platform plugin (the X11 and
# Wayland ones) and its own texts' Czech translation at run time, which no linker sees; the
# window's fonts are metric twins of its Windows fonts. The web page's chart library is
# Debian's dygraphs, read from its installed files.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libjs-dygraphs")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_STRIP_FILES ON)
# Makes a supply that is already plugged in usable right after installation.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst
    ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
