# Installs zdroj as a desktop program and packs it as a Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS zdroj zdroj-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The alarm's sound output, which the programs load from beside their own folder.
install(TARGETS zdroj_sound LIBRARY DESTINATION ${ZDROJ_SOUND_MODULE_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/resources/zdroj.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# hicolor has no 99x99 folder, and a folder that its index.theme does not list is never looked
# in. 96x96 is the listed size nearest to the icon; icon loaders take the picture's own size and
# scale it, so the icon goes there as drawn rather than resampled into blurred pixel art.
install(FILES ${CMAKE_SOURCE_DIR}/resources/zdroj.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/96x96/apps)

# udev reads lib/udev/rules.d below /usr (the package's prefix), not below /usr/local: an install
# elsewhere should point this at /etc/udev/rules.d or copy the rule there.
set(ZDROJ_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the rule that opens the supply's USB device to the logged-in user goes")
install(FILES ${CMAKE_SOURCE_DIR}/resources/70-zdroj-power-supply.rules
        DESTINATION ${ZDROJ_UDEV_RULES_DIR})

set(ZDROJ_PACKAGE_MAINTAINER "zdroj developers <zdroj@example.org>" CACHE STRING
    "Maintainer named in the Debian package")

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
       "\"Power Supply\". Two scroll bars choose the output voltage (0-24 V) and the\n"
       "current fuse (0-2 A), big readouts show the supply's actual values, and an\n"
       "indicator and an alarm tell when the fuse trips. A udev rule lets the user\n"
       "logged in at the seat open the supply without root.\n"
       "zdroj-demo runs the same window on a simulated supply.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Shared-library dependencies come from dpkg-shlibdeps. Qt loads its platform plugin (the X11 and
# Wayland ones) and its own texts' Czech translation at run time, which no linker sees; the
# window's fonts are metric twins of its Windows fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_STRIP_FILES ON)
# Makes a supply that is already plugged in usable right after installation.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postinst
    ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
