# Debug information is line tables only (-g1) unless BZ_FULL_DEBUG_INFO is on: backtraces, the
# sanitizers' reports and perf still name every function, file and line, while the compiler
# writes no type and variable descriptions — measured about a quarter of a translation unit's
# compile time. Turn it on to step through variables in a debugger.
option(BZ_FULL_DEBUG_INFO "Full debug information (types and variables), not only line tables" OFF)
if(NOT BZ_FULL_DEBUG_INFO)
  foreach(config DEBUG RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config}
           "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endif()

# Debug sections are written compressed: a full build and its sanitizer twin hold about 470
# linked programs, each with its own copy of the debug information, and a clean test run must
# fit on a small disk. GDB, addr2line and the sanitizers' symbolizer read compressed sections.
add_compile_options(-gz)
add_link_options(-gz)
