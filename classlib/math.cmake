# The math group of the class library: vq::math::BigInteger and BigDecimal, and the
# socket result codes.
target_sources(vqcl_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/math/big_integer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/math/big_decimal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/socket_result.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/registered_sockets.cpp)

# GMP is the oracle of the tests and the peer of the benchmarks only; the library
# never links it.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  find_library(VQ_GMP_LIBRARY gmp REQUIRED)
  vq_test(NAME vqcl_big_integer_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/math/big_integer_test.cpp
    DEPS w64vqcl3 ${VQ_GMP_LIBRARY})
  vq_benchmark(NAME vqcl_big_integer_benchmark
    SRCS ${CMAKE_CURRENT_SOURCE_DIR}/math/big_integer_benchmark.cpp DEPS w64vqcl3 ${VQ_GMP_LIBRARY})
endif()
vq_test(NAME vqcl_big_decimal_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/math/big_decimal_test.cpp DEPS w64vqcl3 vqcl_testing)
vq_test(NAME vqcl_socket_result_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/net/socket_result_test.cpp DEPS w64vqcl3)
