# cmake -DFOLDER=... -DVERSION=... -DMAKENSIS=... -DSOURCE_DIR=... -DICON=... -DOUTPUT_DIR=...
#       -P make_packages.cmake
# Packs the installed Windows folder as a zip and as an installer made by NSIS.
get_filename_component(name ${FOLDER} NAME)
set(zip ${OUTPUT_DIR}/${name}.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
                WORKING_DIRECTORY ${FOLDER}/.. COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Made ${zip}")

if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing: install Debian's nsis (./dev.sh windows does)")
endif()
# The uninstaller removes what the installer put there and nothing else, the deepest first, so
# that a folder the user chose keeps whatever else it holds.
file(GLOB_RECURSE files RELATIVE ${FOLDER} LIST_DIRECTORIES false ${FOLDER}/*)
file(GLOB_RECURSE folders RELATIVE ${FOLDER} LIST_DIRECTORIES true ${FOLDER}/*)
list(REMOVE_ITEM folders ${files})
list(SORT folders)
list(REVERSE folders)
set(removals "")
foreach(file IN LISTS files)
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND removals "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" folder "${folder}")
  string(APPEND removals "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
set(removals_file ${OUTPUT_DIR}/installer-removals.nsh)
file(WRITE ${removals_file} "${removals}")

set(installer ${OUTPUT_DIR}/zdroj-${VERSION}-setup.exe)
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD -DVERSION=${VERSION} -DFOLDER=${FOLDER}
                        -DOUTFILE=${installer} -DICON=${ICON} -DREMOVALS=${removals_file}
                        ${SOURCE_DIR}/cmake/windows/installer.nsi
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Made ${installer}")
