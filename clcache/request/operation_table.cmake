# The operation table (header-only), with its own test binary, kept apart from the
# request records' list of this folder.
add_library(clcache_operation_table INTERFACE)
target_include_directories(clcache_operation_table INTERFACE ${PROJECT_SOURCE_DIR})
vq_test(NAME clcache_operation_table_test SRCS ${CMAKE_CURRENT_LIST_DIR}/operation_table_test.cpp
  DEPS clcache_operation_table)
