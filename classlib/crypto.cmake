# The cipher group of the class library (vq::crypto): Blowfish. Its test checks the
# cipher against nettle's.
target_sources(vqcl_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/crypto/blowfish.cpp)

if(VQ_BUILD_TESTS)
  find_library(VQ_NETTLE_LIBRARY nettle REQUIRED)
  vq_test(NAME vqcl_crypto_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/crypto/blowfish_test.cpp
          DEPS w64vqcl3 ${VQ_NETTLE_LIBRARY})
endif()
# Nothing interposes the library's own symbols, so the cipher's rounds may be inlined.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/blowfish.cpp PROPERTIES COMPILE_OPTIONS -fno-semantic-interposition)
