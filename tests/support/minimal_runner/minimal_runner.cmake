# The minimal test runner (minimal_runner.h) and tavrel_add_minimal_tests.
set(tavrel_minimal_runner_dir ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET tavrel_minimal_runner)
  add_library(tavrel_minimal_runner OBJECT ${tavrel_minimal_runner_dir}/minimal_runner.cpp)
  target_include_directories(tavrel_minimal_runner PUBLIC ${tavrel_minimal_runner_dir}/..)
endif()

# Adds the executable NAME from SOURCES (linked with LIBS and the runner) and one ctest test per
# MINIMAL_TEST case in SOURCES, NAME.CASE, each in a process of its own, run through the
# cross-compiling emulator where there is one, with LABEL and a time bound.
function(tavrel_add_minimal_tests name label)
  cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE tavrel_minimal_runner ${arg_LIBS})
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} cases REGEX "^MINIMAL_TEST\\([A-Za-z0-9_]+\\)")
    foreach(line IN LISTS cases)
      string(REGEX REPLACE "^MINIMAL_TEST\\(([A-Za-z0-9_]+)\\).*$" "\\1" case_name "${line}")
      add_test(NAME ${name}.${case_name} COMMAND ${name} ${case_name})
      set_tests_properties(${name}.${case_name} PROPERTIES LABELS ${label}
                           TIMEOUT ${arg_TIMEOUT})
    endforeach()
  endforeach()
endfunction()
