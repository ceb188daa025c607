# Warnings in our own code are errors; third-party headers come in as system includes.
add_compile_options(-Wall -Wextra -Werror -Wno-error=deprecated-declarations)
if(BZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
