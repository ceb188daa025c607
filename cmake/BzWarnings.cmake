# Warnings in our own code are errors; third-party headers come in as system includes.
add_compile_options(-Wall -Wextra -Werror -Wno-error=deprecated-declarations)
if(BZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# GCC 12's optimiser reports std::optional temporaries in Asio completions as "maybe
# uninitialized" and std::string copies as overlapping (known false positives at -O3); keep
# them warnings, not errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-error=maybe-uninitialized -Wno-error=restrict)
endif()
