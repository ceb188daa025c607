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

# bz_add_test(name SOURCES ... LIBS ... LABEL unit|integration [NETNS] [DBUS] [PLAIN]
#             [XVFB [XVFB_ARGS ...]])
# PLAIN marks a test that runs only in builds without the sanitizers (label "plain").
# NETNS runs the test in a private network namespace with only loopback, where it may listen on
# 127.0.0.1:443 without touching the machine. DBUS runs it on a private D-Bus daemon
# (dbus-run-session), where it may stand in for a system service. XVFB runs it against a private
# Xvfb server (scripts/with-xvfb.sh; XVFB_ARGS replace the server's default 1280x720x24 screen).
function(bz_add_test name)
  cmake_parse_arguments(T "NETNS;XVFB;DBUS;PLAIN" "LABEL;TIMEOUT" "SOURCES;LIBS;XVFB_ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/in-netns.sh $<TARGET_FILE:${name}>)
  elseif(T_DBUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
  elseif(T_XVFB)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh ${T_XVFB_ARGS} --
                                  $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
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
  if(T_LABEL MATCHES "^(unit|integration)$")
    bz_unit_integration_needs(${name})
    if(NOT BZ_SANITIZE AND NOT BZ_PLAIN_UNIT_TESTS AND NOT T_PLAIN)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
endfunction()
