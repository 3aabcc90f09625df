# The Windows folder: what `cmake --install` lays out runs on a Windows PC that has nothing but
# the bridge maker's driver, the programs beside Qt's and the compiler's DLLs as windeployqt
# would place them (windeployqt does not run on Linux). The target windows_packages makes a zip
# of the folder and an installer from it.

install(TARGETS zdroj zdroj-demo zdroj-ctl RUNTIME DESTINATION .)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
        RUNTIME DESTINATION .)
# Qt loads its platform and style plugins at run time, from plugins/ below the prefix qt.conf
# names.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
        LIBRARY DESTINATION plugins/platforms RUNTIME DESTINATION plugins/platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
        LIBRARY DESTINATION plugins/styles RUNTIME DESTINATION plugins/styles)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/windows/qt.conf DESTINATION .)

# The compiler's runtime: libstdc++, its unwinder and the posix threads under both.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  file(REAL_PATH "${path}" path)
  install(FILES ${path} DESTINATION .)
  # Debian ships them with their debugging symbols (libstdc++ is 23 MB so, 2 MB without).
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dll}\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# Qt's own texts (the boxes' buttons, the bars' menu) in Czech; the .qm files are the same on
# every platform, so Debian's are taken.
find_file(ZDROJ_QTBASE_CS qtbase_cs.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZDROJ_QTBASE_CS)
  message(FATAL_ERROR "Qt's Czech texts are missing: install Debian's qt6-translations-l10n")
endif()
install(FILES ${ZDROJ_QTBASE_CS} DESTINATION translations)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The programs carry Debian's dygraphs for the page (web/): its licence goes with them.
install(FILES /usr/share/doc/libjs-dygraphs/copyright DESTINATION . RENAME dygraphs-LICENSE.txt)

# The zip and the installer of that folder, in the build folder.
find_program(ZDROJ_MAKENSIS makensis)
set(ZDROJ_WINDOWS_FOLDER ${CMAKE_BINARY_DIR}/zdroj-${PROJECT_VERSION}-windows)
add_custom_target(windows_packages
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZDROJ_WINDOWS_FOLDER}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${ZDROJ_WINDOWS_FOLDER} --strip
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${ZDROJ_WINDOWS_FOLDER} -DVERSION=${PROJECT_VERSION}
          -DMAKENSIS=${ZDROJ_MAKENSIS} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DICON=${ZDROJ_ICO} -DOUTPUT_DIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/windows/make_packages.cmake
  DEPENDS zdroj zdroj-demo zdroj-ctl
  COMMENT "Making the Windows zip and installer"
  VERBATIM)
