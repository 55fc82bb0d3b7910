# The numbers group of the class library: vq::Number, its signed and unsigned bases,
# the boxed Integer32, UInteger16 and UInteger32, and the number classes that are
# registered by name only.
target_sources(vqcl_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/number.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/integer32.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uinteger16.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uinteger32.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/number_stubs.cpp)

vq_test(NAME vqcl_numbers_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/numbers_test.cpp DEPS w64vqcl3 vqcl_testing)
