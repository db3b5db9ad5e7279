# Run by `cmake --install`: writes the .desktop file naming the installed program by its full path, then tells the
# desktop that it opens "tolvanic:" links (the desktop database of the installed applications folder and the
# user's default handler). A staged install (DESTDIR, for a package) writes the file and registers nothing: the
# package's own triggers do that on the target machine.
#   TOLVANIC_DESKTOP_TEMPLATE  the .desktop file of the source tree
set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
file(READ "${TOLVANIC_DESKTOP_TEMPLATE}" entry)
# Inside a quoted argument of Exec, these four characters are escaped with a backslash.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${CMAKE_INSTALL_PREFIX}/bin/tolvanic")
string(REPLACE "Exec=tolvanic %u" "Exec=\"${program}\" %u" entry "${entry}")
message(STATUS "Installing: ${applications}/tolvanic.desktop")
file(MAKE_DIRECTORY "${applications}")
file(WRITE "${applications}/tolvanic.desktop" "${entry}")

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
# Runs `tool` with the arguments; a missing tool or a failure is a warning, since the program is installed either way.
function(tolvanic_register tool package)
  find_program(found_${package} ${tool})
  if(NOT found_${package})
    message(WARNING "${tool} not found (${package}): tolvanic: links may not open Tolvanic")
    return()
  endif()
  execute_process(COMMAND "${found_${package}}" ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "${tool} ${ARGN} failed (${status}): tolvanic: links may not open Tolvanic")
  endif()
endfunction()

tolvanic_register(update-desktop-database desktop-file-utils -q "${applications}")
tolvanic_register(xdg-mime xdg-utils default tolvanic.desktop x-scheme-handler/tolvanic)
