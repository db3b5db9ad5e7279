# tolvanic_header_check(): every header under src/ compiles on its own. One generated translation unit per header,
# holding only its #include, in the object library `header_check`, part of `all`: Ninja compiles the units beside
# everything else and, later, only those whose header (or what it includes) changed. The CTest test
# build/headers_compile_alone builds the target, which is a no-op once the build is done. Each unit sees the include
# folders and definitions of every library of src/, and nothing else that a header would otherwise get from an
# earlier include.

function(tolvanic_collect_library_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^tolvanic_" AND type MATCHES "LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    tolvanic_collect_library_targets(${child} childTargets)
    list(APPEND found ${childTargets})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tolvanic_header_check)
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
  list(SORT headers)
  set(sources)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} name)
    set(source ${PROJECT_BINARY_DIR}/header_check/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  set(libraries)
  foreach(area IN ITEMS ${PROJECT_SOURCE_DIR}/src)
    file(GLOB children LIST_DIRECTORIES true ${area}/*)
    foreach(child IN LISTS children)
      if(EXISTS ${child}/CMakeLists.txt)
        tolvanic_collect_library_targets(${child} found)
        list(APPEND libraries ${found})
      endif()
    endforeach()
  endforeach()
  add_library(header_check OBJECT ${sources})
  target_link_libraries(header_check PRIVATE ${libraries})
  # The objects are written (an up-to-date object is what lets Ninja skip the unit next time), but nobody links
  # them: no debug information.
  target_compile_options(header_check PRIVATE -g0)
  add_test(NAME build/headers_compile_alone
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target header_check --parallel 2)
  set_tests_properties(build/headers_compile_alone PROPERTIES LABELS "build;unit" TIMEOUT 1800)
endfunction()
