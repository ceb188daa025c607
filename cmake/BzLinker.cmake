# Programs are linked with lld when the compiler can use it: it takes about a quarter to a third of
# the default linker's CPU time on our programs (measured 1.6–2.3 s against 5.4–8.3 s on the
# windowed program and the largest tests), and the tree links some 160 programs per build.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld BZ_LINKER_LLD)
if(BZ_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()
