# Development builds trust a minisign key made at configure time: its secret half stays in the
# build folder (unencrypted, for the test tools that publish signed builds to the local support
# server) and never leaves it. Release builds name the publisher's key with -DBZ_UPDATE_PUBLIC_KEY.
set(BZ_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/update-key)
set(BZ_UPDATE_SECRET_KEY ${BZ_UPDATE_KEY_DIR}/minisign.key)
set(BZ_UPDATE_PUBLIC_KEY_FILE ${BZ_UPDATE_KEY_DIR}/minisign.pub)
if(NOT EXISTS ${BZ_UPDATE_PUBLIC_KEY_FILE})
  find_program(MINISIGN_BIN minisign)
  if(NOT MINISIGN_BIN)
    message(FATAL_ERROR "minisign is missing: run scripts/install-deps.sh")
  endif()
  file(MAKE_DIRECTORY ${BZ_UPDATE_KEY_DIR})
  execute_process(COMMAND ${MINISIGN_BIN} -G -W -p ${BZ_UPDATE_PUBLIC_KEY_FILE}
                          -s ${BZ_UPDATE_SECRET_KEY}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "minisign -G failed: ${err}")
  endif()
endif()
# The key line is the public-key file's second line.
file(STRINGS ${BZ_UPDATE_PUBLIC_KEY_FILE} bz_update_key_lines)
list(GET bz_update_key_lines 1 BZ_UPDATE_PUBLIC_KEY)
