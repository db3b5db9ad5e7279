# tolvanic_format_check(): the CTest test build/format_check fails when clang-format would change any C++ file of
# src/, tests/, bench/ or fuzz/, so `make test` and CI hold the tree to `.clang-format`. Run with -P, this file is
# the check itself.

if(CMAKE_SCRIPT_MODE_FILE)
  set(files)
  foreach(folder IN ITEMS src tests bench fuzz)
    file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format would change the files above; apply it with clang-format -i")
  endif()
  return()
endif()

function(tolvanic_format_check)
  find_program(TOLVANIC_CLANG_FORMAT clang-format REQUIRED)
  add_test(NAME build/format_check
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DCLANG_FORMAT=${TOLVANIC_CLANG_FORMAT}
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set_tests_properties(build/format_check PROPERTIES LABELS "build;unit")
endfunction()
