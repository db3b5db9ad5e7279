# `cmake --install` of the application into a temporary prefix, for a user whose desktop folders are temporary too:
# the program, the reader's web module and markup helper, its icon and launcher land under the prefix, the .desktop file is valid and names the installed
# program, and "tolvanic:" links are registered to it.
#   BUILD_DIR  the configured and built tree
set(root "${BUILD_DIR}/install-test")
file(REMOVE_RECURSE "${root}")
set(prefix "${root}/prefix")
set(environment HOME=${root}/home XDG_DATA_HOME=${prefix}/share XDG_CONFIG_HOME=${root}/config
    XDG_DATA_DIRS=${prefix}/share XDG_CURRENT_DESKTOP=)
file(MAKE_DIRECTORY "${root}/home" "${root}/config")

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component application
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR err MATCHES "Warning|WARNING")
  message(FATAL_ERROR "install failed (${status}):\n${out}\n${err}")
endif()

foreach(file bin/tolvanic lib/tolvanic/libtolvanic_reader_web.so lib/tolvanic/tolvanic-reader-markup
             share/applications/tolvanic.desktop
             share/icons/hicolor/scalable/apps/tolvanic.svg share/tolvanic/Resources/camoufox_launcher.py)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

set(entry "${prefix}/share/applications/tolvanic.desktop")
execute_process(COMMAND desktop-file-validate "${entry}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}${err}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=\"${prefix}/bin/tolvanic\" %u")
  message(FATAL_ERROR "the entry does not start the installed program: ${exec}")
endif()
file(STRINGS "${entry}" types REGEX "^MimeType=")
if(NOT types MATCHES "^MimeType=(.*[;\\])?x-scheme-handler/tolvanic")
  message(FATAL_ERROR "the entry does not take tolvanic: links: ${types}")
endif()

# The desktop database of the applications folder and the user's default both name the entry.
file(READ "${prefix}/share/applications/mimeinfo.cache" cache)
if(NOT cache MATCHES "x-scheme-handler/tolvanic=tolvanic.desktop")
  message(FATAL_ERROR "not in the desktop database:\n${cache}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} xdg-mime query default x-scheme-handler/tolvanic
                OUTPUT_VARIABLE handler OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT handler STREQUAL "tolvanic.desktop")
  message(FATAL_ERROR "the handler of tolvanic: links is '${handler}'")
endif()
file(REMOVE_RECURSE "${root}")
