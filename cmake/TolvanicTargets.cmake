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

# The font sets of tests/fonts: each a fontconfig file that names the interface family, its size and the screen's
# scale, and reads only the set's own font folders. Every test process gets one (the first, what a plain Debian
# desktop shows, unless a test runs over several), so that no layout verdict depends on the machine's fonts.
set(TOLVANIC_FONT_SETS_DIR ${PROJECT_SOURCE_DIR}/tests/fonts)
set(TOLVANIC_DEFAULT_FONT_SET dejavu-12)
# Every set, for the walk through every window; and a few that between them hold the widest texts, the tallest
# lines and a scaled screen, for the tests that shoot one window in its states. Besides whole pixel sizes, the
# fractional ones a desktop's 9 pt gives on 107 and 117 dpi screens, where rounding differs.
set(TOLVANIC_ALL_FONT_SETS dejavu-12 noto-12 noto-dejavu-12 cantarell-12 liberation-12 dejavu-15 noto-13
  cantarell-15 noto-13.4 cantarell-14.6 dejavu-12-scaled)
set(TOLVANIC_SOME_FONT_SETS dejavu-12 noto-13 cantarell-15 noto-13.4 cantarell-14.6 dejavu-12-scaled)
# A test process whose set's fonts this machine lacks ends with this status, and CTest counts it as skipped.
set(TOLVANIC_FONT_SET_MISSING 77)

function(tolvanic_font_set_environment out set)
  set(${out} "FONTCONFIG_FILE=${TOLVANIC_FONT_SETS_DIR}/${set}.conf" PARENT_SCOPE)
endfunction()

# tolvanic_test(<name> FOLDER <folder> KIND <unit|integration|ui> SOURCES ... [LIBS ...] [LABELS ...])
#   One GoogleTest binary; every test case becomes a CTest test labelled with its folder and kind (and LABELS). The
#   target tests_<folder> builds every test binary of the folder.
function(tolvanic_test name)
  cmake_parse_arguments(ARG "" "FOLDER;KIND;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(TOLVANIC_SANITIZE)
    # Sanitized code runs several times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Fontconfig::Fontconfig)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # tests_<folder> builds one folder's test binaries alone (make tsan builds only the folders it runs).
  if(NOT TARGET tests_${ARG_FOLDER})
    add_custom_target(tests_${ARG_FOLDER})
  endif()
  add_dependencies(tests_${ARG_FOLDER} ${name})
  # A parameterised test is named by its suite's name generator alone: the printed parameter (raw bytes for most
  # rows, different on every run) stays out of the name.
  tolvanic_font_set_environment(fonts ${TOLVANIC_DEFAULT_FONT_SET})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${fonts}" SKIP_RETURN_CODE ${TOLVANIC_FONT_SET_MISSING}
    TEST_PREFIX "${ARG_FOLDER}/")
  tolvanic_label_discovered_tests(${name} ${ARG_FOLDER} ${ARG_KIND} ${ARG_LABELS})
endfunction()

# Labels the tests gtest_discover_tests found in <name>. They are set once the tests are discovered: passed through
# the discovery's PROPERTIES a list arrives as separate words, and only its first would be a label.
function(tolvanic_label_discovered_tests name)
  set(labels ${ARGN})
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_file}"
    "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# tolvanic_screenshot_test(<name> TEST <ctest name> LABELS ... SOURCES ... [LIBS ...] [FONT_SETS ...])
#   A GoogleTest binary that draws windows on a real X server: run by scripts/with-display on an Xvfb of its own,
#   with TOLVANIC_SCREENSHOT_DIR naming build/screenshots, where it saves its PNG files for people to look at. With
#   FONT_SETS it runs once per set, as the test <ctest name>/<set>, and writes each set's screenshots to
#   build/screenshots/<set>. With CASES (each <case>=<gtest filter>) it runs once per case as well, as
#   <ctest name>[/<set>]/<case>, so that a long walk is split into runs that each stay well inside their time-out.
#   With EACH_CASE (and no font sets) every test case is a test of its own, <ctest name>/<Suite.Case>, in a process
#   and on an X server of its own, found by listing the binary's cases.
set(TOLVANIC_WITH_DISPLAY "${PROJECT_SOURCE_DIR}/scripts/with-display")
function(tolvanic_screenshot_test name)
  cmake_parse_arguments(ARG "EACH_CASE" "TEST" "SOURCES;LIBS;LABELS;FONT_SETS;CASES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test GTest::gtest_main Fontconfig::Fontconfig)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE TOLVANIC_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
  if(ARG_EACH_CASE)
    # The discovery runs every command, the listing included, through the target's emulator: here the X server.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TOLVANIC_WITH_DISPLAY}")
    tolvanic_font_set_environment(fonts ${TOLVANIC_DEFAULT_FONT_SET})
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 120 ENVIRONMENT "${fonts}" SKIP_RETURN_CODE ${TOLVANIC_FONT_SET_MISSING}
      TEST_PREFIX "${ARG_TEST}/")
    tolvanic_label_discovered_tests(${name} ${ARG_LABELS})
    return()
  endif()
  set(tests "${ARG_TEST}")
  set(sets ${TOLVANIC_DEFAULT_FONT_SET})
  if(ARG_FONT_SETS)
    set(tests "")
    set(sets ${ARG_FONT_SETS})
    foreach(set IN LISTS sets)
      list(APPEND tests "${ARG_TEST}/${set}")
    endforeach()
  endif()
  foreach(test set IN ZIP_LISTS tests sets)
    tolvanic_font_set_environment(fonts ${set})
    if(ARG_CASES)
      foreach(case IN LISTS ARG_CASES)
        string(REPLACE "=" ";" parts "${case}")
        list(GET parts 0 case_name)
        list(GET parts 1 case_filter)
        add_test(NAME ${test}/${case_name}
          COMMAND ${TOLVANIC_WITH_DISPLAY} $<TARGET_FILE:${name}> --gtest_filter=${case_filter})
        set_tests_properties(${test}/${case_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120
          ENVIRONMENT "${fonts}" SKIP_RETURN_CODE ${TOLVANIC_FONT_SET_MISSING})
      endforeach()
    else()
      add_test(NAME ${test} COMMAND ${TOLVANIC_WITH_DISPLAY} $<TARGET_FILE:${name}>)
      set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120 ENVIRONMENT "${fonts}"
        SKIP_RETURN_CODE ${TOLVANIC_FONT_SET_MISSING})
    endif()
  endforeach()
endfunction()

# tolvanic_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark binary in bench/. Benches share the tests' headers,
# whose Qt application reads the test font set through fontconfig.
function(tolvanic_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Fontconfig::Fontconfig)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()

# tolvanic_fuzz_target(<name> SOURCES ... [LIBS ...]): a fuzz target in fuzz/ defining LLVMFuzzerTestOneInput.
#   With TOLVANIC_FUZZ (a clang build): the libFuzzer binary <name>_fuzzer in fuzz/ of the build folder, part of
#   the target `fuzzers`. Otherwise: the test <name>_replay, which runs every file of fuzz/corpus/<name> and
#   fuzz/regressions/<name> through the target, labelled fuzz and unit. Both see fuzz/ and tests/ (for the readers in
#   tests/support that tests and targets share) on the include path.
function(tolvanic_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(TOLVANIC_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name}_fuzzer PRIVATE TOLVANIC_LIBFUZZER)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name}_fuzzer)
  else()
    tolvanic_test(${name}_replay FOLDER fuzz KIND unit
      SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_test.cpp
      LIBS ${ARG_LIBS})
    target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_compile_definitions(${name}_replay PRIVATE FUZZ_TARGET_ID=${name}
      FUZZ_CORPUS_DIR="${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}"
      FUZZ_REGRESSIONS_DIR="${PROJECT_SOURCE_DIR}/fuzz/regressions/${name}")
  endif()
endfunction()
