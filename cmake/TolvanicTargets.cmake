# tolvanic_library(<folder> SOURCES ... [LIBS ...])
#   Builds src/<folder> as the library tolvanic_<folder>; headers are included as "<folder>/x.h".
function(tolvanic_library folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target tolvanic_${folder})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# tolvanic_test(<name> FOLDER <folder> KIND <unit|integration|ui> SOURCES ... [LIBS ...])
#   One GoogleTest binary; every test case becomes a CTest test labelled with its folder and kind.
function(tolvanic_test name)
  cmake_parse_arguments(ARG "" "FOLDER;KIND;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_FOLDER};${ARG_KIND}" TIMEOUT ${ARG_TIMEOUT}
    TEST_PREFIX "${ARG_FOLDER}/")
endfunction()

# tolvanic_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark binary in bench/.
function(tolvanic_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
