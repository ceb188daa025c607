# Debug sections are written compressed: a full build and its sanitizer twin hold about 470
# linked programs, each with its own copy of the debug information, and a clean test run must
# fit on a small disk. GDB, addr2line and the sanitizers' symbolizer read compressed sections.
add_compile_options(-gz)
add_link_options(-gz)
