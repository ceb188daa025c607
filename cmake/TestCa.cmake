# Makes a throw-away CA and a server certificate for 127.0.0.1 at configure time. Only development
# and test builds trust this CA; its key never leaves the build folder.
find_program(OPENSSL_BIN openssl REQUIRED)
set(BZ_TEST_CA_DIR ${CMAKE_BINARY_DIR}/test-ca)
set(BZ_TEST_CA_PEM ${BZ_TEST_CA_DIR}/ca.pem)
set(BZ_TEST_SERVER_CERT ${BZ_TEST_CA_DIR}/server.pem)
set(BZ_TEST_SERVER_KEY ${BZ_TEST_CA_DIR}/server.key)

if(NOT EXISTS ${BZ_TEST_SERVER_CERT})
  file(MAKE_DIRECTORY ${BZ_TEST_CA_DIR})
  file(WRITE ${BZ_TEST_CA_DIR}/server.ext
       "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
  macro(bz_openssl)
    execute_process(COMMAND ${OPENSSL_BIN} ${ARGN} WORKING_DIRECTORY ${BZ_TEST_CA_DIR}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
    endif()
  endmacro()
  bz_openssl(req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Brisundal Duzu test CA"
             -keyout ca.key -out ca.pem)
  bz_openssl(req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr)
  bz_openssl(x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650
             -extfile server.ext -out server.pem)
  # A second CA that nothing trusts, for the untrusted-certificate case.
  bz_openssl(req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1"
             -addext "subjectAltName=IP:127.0.0.1" -keyout rogue.key -out rogue.pem)
endif()
set(BZ_TEST_ROGUE_CERT ${BZ_TEST_CA_DIR}/rogue.pem)
set(BZ_TEST_ROGUE_KEY ${BZ_TEST_CA_DIR}/rogue.key)
