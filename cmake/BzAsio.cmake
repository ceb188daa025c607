# bz_asio: standalone Asio with this project's settings, for the program's build and the fuzzing
# project (tests/fuzz), which needs Threads found first.
#
# Standalone Asio is header-only; it has no CMake package in Debian. Asio 1.22 picks aligned_alloc
# or operator new for its recycled handler and coroutine-frame memory from a libstdc++ macro that
# exists only when a standard header was included before Asio's, so files would disagree and free
# each other's blocks the wrong way (ASan: alloc-dealloc-mismatch). One fixed choice for all files.
add_library(bz_asio INTERFACE)
target_compile_definitions(bz_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                             ASIO_DISABLE_STD_ALIGNED_ALLOC)
# Asio 1.22 knows clang's coroutines only as the old experimental ones; clang 16 has the standard
# ones, as GCC does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(bz_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
target_link_libraries(bz_asio INTERFACE Threads::Threads)
