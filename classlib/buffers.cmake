# The buffers group of the class library: character and byte buffers, their scoped
# locks, and the light strings.
target_sources(vqcl_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/str_buf1.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/str1.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/str1_convert.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/abstract_char_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/abstract_byte_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/ro_char_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/ro_byte_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/rw_char_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/rw_byte_buffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/char_buffer_read_lock.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/char_buffer_write_lock.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/copy_char_buffer.cpp)

if(VQ_BUILD_TESTS)
  # "Another module": knows the buffer interfaces only, not the class library.
  add_library(vqcl_foreign_buffer_client SHARED ${CMAKE_CURRENT_SOURCE_DIR}/util/testing/foreign_buffer_client.cpp)
  target_include_directories(vqcl_foreign_buffer_client PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(vqcl_foreign_buffer_client PRIVATE -Wl,--no-undefined)
endif()

vq_test(NAME vqcl_copy_char_buffer_test
  SRCS ${CMAKE_CURRENT_SOURCE_DIR}/util/copy_char_buffer_test.cpp
  DEPS w64vqcl3 vqcl_foreign_buffer_client)
vq_test(NAME vqcl_buffer_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/util/buffer_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_str1_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/str1_test.cpp DEPS w64vqcl3)
