# The paths group of the class library: registry keys, file paths and the path
# normaliser.
target_sources(vqcl_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/util/registry_key.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/path_normalizer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util/file_path.cpp)

vq_test(NAME vqcl_path_normalizer_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/util/path_normalizer_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_registry_key_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/util/registry_key_test.cpp
  DEPS w64vqcl3 vqwin_testing)

vq_test(NAME vqcl_file_path_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/util/file_path_test.cpp DEPS w64vqcl3)
