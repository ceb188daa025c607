# Warnings in our own code are errors; third-party headers come in as system includes.
add_compile_options(-Wall -Wextra -Werror -Wno-error=deprecated-declarations)
# GCC 12 at -O3 (the benchmarks' Release build) reports -Wrestrict inside libstdc++ for any
# `"text" + std::string` (its bug 105651); it stays a warning there, not an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-error=restrict>)
endif()
# The scripts build with CMAKE_UNITY_BUILD (eight files compiled as one, which spares the compiler
# reading and instantiating the same headers eight times); GCC then takes every file but the first
# for a header and warns about anonymous-namespace types inside coroutine frames.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(BZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
