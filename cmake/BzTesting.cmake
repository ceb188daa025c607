find_package(GTest REQUIRED)
include(BzTestCosts)

# The test command builds and runs the unit and integration tests once, in its sanitizer build;
# its normal build (this option OFF) then compiles them only when asked (target
# unit_integration_tests), which leaves it the program, the tools and the end-to-end tests — about
# a third of the compiling. A test that cannot run under the sanitizers (PLAIN) stays in it.
option(BZ_PLAIN_UNIT_TESTS "Build the unit and integration tests with everything else" ON)

# What the unit and integration tests run, and nothing else: the sanitizer build runs only those
# tests, so it builds this target instead of the whole tree (not the end-to-end tests' helpers nor
# the tools only they and the demo start). A test that runs a program of the tree names it here;
# one that is forgotten fails there as a missing program, never silently.
add_custom_target(unit_integration_tests)
function(bz_unit_integration_needs)
  add_dependencies(unit_integration_tests ${ARGN})
endfunction()

# Test programs that a unit or integration test runs, made outside bz_add_test: as its tests, they
# are left out of the normal build's default target when BZ_PLAIN_UNIT_TESTS is off.
function(bz_unit_integration_programs)
  bz_unit_integration_needs(${ARGN})
  if(NOT BZ_SANITIZE AND NOT BZ_PLAIN_UNIT_TESTS)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# The test command's sanitizer build compiles each test folder's unit and integration tests as one
# program from one translation unit (BZ_GROUPED_TESTS): the test files of a folder instantiate the
# same Asio, JSON and GoogleMock templates, which one translation unit then compiles once (eight
# files of ev/mod under the sanitizers: 59 s as one against 177 s one by one). Each test keeps its
# ctest entry and runs in a process of its own with only its own files' tests
# (tests/support/grouped_test_main.cpp); one translation unit also turns two files' clashing names
# into compile errors instead of one program's silent choice. What a folder's CMakeLists adds to a
# grouped test's target afterwards (definitions, include folders, libraries, dependencies) goes to
# the group's program. ALONE keeps a test its own program: its own main, a global test environment
# or a program another test runs.
option(BZ_GROUPED_TESTS "Build each test folder's unit and integration tests as one program" OFF)

function(_bz_test_group_name out)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" folder)
  set(${out} bz_tests_${folder} PARENT_SCOPE)
endfunction()

# Runs at the end of a test folder's CMakeLists (cmake_language(DEFER)), when every grouped test
# of the folder and everything added to their targets is known.
function(_bz_make_test_group)
  _bz_test_group_name(group)
  get_property(tests DIRECTORY PROPERTY BZ_GROUPED_TEST_TARGETS)
  set(sources)
  foreach(test IN LISTS tests)
    get_target_property(test_sources ${test} SOURCES)
    foreach(source IN LISTS test_sources)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  add_executable(${group} ${sources})
  foreach(property COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS LINK_LIBRARIES
                   MANUALLY_ADDED_DEPENDENCIES)
    set(all)
    foreach(test IN LISTS tests)
      get_target_property(values ${test} ${property})
      if(values)
        list(APPEND all ${values})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES all)
    if(all AND property STREQUAL MANUALLY_ADDED_DEPENDENCIES)
      add_dependencies(${group} ${all})
    elseif(all)
      set_property(TARGET ${group} PROPERTY ${property} ${all})
    endif()
  endforeach()
  target_link_libraries(${group} PRIVATE bz_grouped_test_main GTest::gtest GTest::gmock)
  # As in any unity build (cmake/BzWarnings.cmake).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${group} PRIVATE -Wno-subobject-linkage)
  endif()
  set_target_properties(${group} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  bz_unit_integration_needs(${group})
  if(NOT BZ_SANITIZE AND NOT BZ_PLAIN_UNIT_TESTS)
    set_target_properties(${group} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# bz_add_test(name SOURCES ... LIBS ... LABEL unit|integration [NETNS] [DBUS] [PLAIN] [ALONE]
#             [XVFB [XVFB_ARGS ...]])
# PLAIN marks a test that runs only in builds without the sanitizers (label "plain").
# NETNS runs the test in a private network namespace with only loopback, where it may listen on
# 127.0.0.1:443 without touching the machine. DBUS runs it on a private D-Bus daemon
# (dbus-run-session), where it may stand in for a system service. XVFB runs it against a private
# Xvfb server (scripts/with-xvfb.sh; XVFB_ARGS replace the server's default 1280x720x24 screen).
# DBUS and XVFB together run it on a private D-Bus daemon against a private Xvfb server.
function(bz_add_test name)
  cmake_parse_arguments(T "NETNS;XVFB;DBUS;PLAIN;ALONE" "LABEL;TIMEOUT" "SOURCES;LIBS;XVFB_ARGS" ${ARGN})
  set(grouped FALSE)
  if(BZ_GROUPED_TESTS AND T_LABEL MATCHES "^(unit|integration)$" AND NOT T_PLAIN AND NOT T_ALONE)
    set(grouped TRUE)
  endif()
  if(grouped)
    # The test's own target is never built: it only collects what the folder adds to it.
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    get_property(started DIRECTORY PROPERTY BZ_GROUPED_TEST_TARGETS SET)
    if(NOT started)
      cmake_language(DEFER CALL _bz_make_test_group)
    endif()
    set_property(DIRECTORY APPEND PROPERTY BZ_GROUPED_TEST_TARGETS ${name})
    _bz_test_group_name(group)
    set(own_sources)
    foreach(source IN LISTS T_SOURCES)
      get_filename_component(source ${source} ABSOLUTE)
      list(APPEND own_sources ${source})
    endforeach()
    list(JOIN own_sources , own_sources)
    set(program $<TARGET_FILE:${group}> --bz-test-sources=${own_sources})
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(program $<TARGET_FILE:${name}>)
  endif()
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/in-netns.sh ${program})
  elseif(T_DBUS AND T_XVFB)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh ${T_XVFB_ARGS} --
                                  dbus-run-session -- ${program})
  elseif(T_DBUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- ${program})
  elseif(T_XVFB)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh ${T_XVFB_ARGS} --
                                  ${program})
  else()
    add_test(NAME ${name} COMMAND ${program})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels ${T_LABEL})
  if(T_PLAIN)
    list(APPEND labels plain)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  bz_test_cost(${name})
  if(T_LABEL MATCHES "^(unit|integration)$" AND NOT grouped)
    bz_unit_integration_needs(${name})
    if(NOT BZ_SANITIZE AND NOT BZ_PLAIN_UNIT_TESTS AND NOT T_PLAIN)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
endfunction()
