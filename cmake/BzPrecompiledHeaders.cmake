# Precompiled headers for clang builds (the sanitizer build): the standard library, Asio and JSON
# for every target, GoogleTest and GoogleMock as well for the targets under tests/. Clang reads
# only what a file uses from its precompiled image, with the templates it needs already
# instantiated: our largest test files compiled in 10-20 % less time, the whole sanitizer build
# from scratch on 8 cores in 106 s instead of 154 s. (GCC loads the whole image into every file,
# and measured slower: there it stays off.)
#
# Every target of the tree reuses one of the two images, so every file is compiled with the
# options the image was made with: -pthread and -fPIC everywhere (Qt's targets bring -fPIC, the
# GStreamer ones -pthread, and clang refuses an image made without them).
option(BZ_PRECOMPILED_HEADERS "Precompiled headers (clang only)" OFF)
if(BZ_PRECOMPILED_HEADERS AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BZ_PRECOMPILED_HEADERS needs clang (GCC measured slower with them)")
endif()
if(BZ_PRECOMPILED_HEADERS)
  add_compile_options(-pthread -fPIC)
  # A compiler cache takes an image only without its build time stamp in it (and with ccache's
  # pch_defines and time_macros sloppiness, set by scripts/test.sh). C files have no image, and
  # are compiled by cc, which may not be clang.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

set(BZ_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <span>
  <sstream> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp> <asio/io_context.hpp>
  <asio/post.hpp> <asio/steady_timer.hpp> <asio/use_awaitable.hpp> <asio/use_future.hpp>
  <asio/experimental/awaitable_operators.hpp> <nlohmann/json.hpp>)

# Called once every target is defined.
function(bz_use_precompiled_headers)
  if(NOT BZ_PRECOMPILED_HEADERS)
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/bz_pch_stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled headers' own target compiles nothing else.\n")
  add_library(bz_pch_program OBJECT ${stub})
  target_link_libraries(bz_pch_program PRIVATE bz_asio nlohmann_json::nlohmann_json)
  target_precompile_headers(bz_pch_program PRIVATE ${BZ_PCH_COMMON})
  set(users bz_pch_program)
  if(TARGET GTest::gtest)
    add_library(bz_pch_tests OBJECT ${stub})
    target_link_libraries(bz_pch_tests PRIVATE bz_asio nlohmann_json::nlohmann_json GTest::gtest
                                               GTest::gmock)
    target_precompile_headers(bz_pch_tests PRIVATE ${BZ_PCH_COMMON} <gtest/gtest.h>
                                                   <gmock/gmock.h>)
    list(APPEND users bz_pch_tests)
  endif()
  bz_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target IN_LIST users OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # A target built with flags of its own (BZ_OWN_FLAGS: a test fixture built without the
    # sanitizers) cannot take an image compiled with the others'.
    get_target_property(own_flags ${target} BZ_OWN_FLAGS)
    if(own_flags)
      continue()
    endif()
    # The images are C++ ones; a target with C files (Wayland's generated protocol code) keeps
    # its headers.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(sources)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    if(TARGET bz_pch_tests AND dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      target_precompile_headers(${target} REUSE_FROM bz_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM bz_pch_program)
    endif()
  endforeach()
endfunction()

function(bz_all_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    bz_all_targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
