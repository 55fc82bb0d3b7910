# The engine's record store: the page layer and the record files.
set(VCDE_STORE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/store)

vq_library(NAME vcde_store SRCS
  ${VCDE_STORE_DIR}/crc32.cpp
  ${VCDE_STORE_DIR}/host_page_storage.cpp
  ${VCDE_STORE_DIR}/page_file.cpp
  ${VCDE_STORE_DIR}/delta_log.cpp
  ${VCDE_STORE_DIR}/file_spec.cpp
  ${VCDE_STORE_DIR}/record_geometry.cpp
  ${VCDE_STORE_DIR}/file_header.cpp
  ${VCDE_STORE_DIR}/key_comparator.cpp
  ${VCDE_STORE_DIR}/record_store.cpp
  ${VCDE_STORE_DIR}/record_file.cpp
  ${VCDE_STORE_DIR}/open_file_table.cpp
  ${VCDE_STORE_DIR}/lock_table.cpp
  ${VCDE_STORE_DIR}/undo_journal.cpp
  PUBLIC_DEPS keyseg vlcoll_sequences)

vq_test(NAME vcde_store_test
  SRCS ${VCDE_STORE_DIR}/crc32_test.cpp ${VCDE_STORE_DIR}/file_spec_test.cpp ${VCDE_STORE_DIR}/page_file_test.cpp
       ${VCDE_STORE_DIR}/record_geometry_test.cpp ${VCDE_STORE_DIR}/file_header_test.cpp
       ${VCDE_STORE_DIR}/record_file_layout_test.cpp ${VCDE_STORE_DIR}/open_file_table_operations_test.cpp
       ${VCDE_STORE_DIR}/record_file_test.cpp ${VCDE_STORE_DIR}/record_file_keys_test.cpp
       ${VCDE_STORE_DIR}/record_file_dictionary_keys_test.cpp
       ${VCDE_STORE_DIR}/record_file_kill_test.cpp
       ${VCDE_STORE_DIR}/delta_log_test.cpp ${VCDE_STORE_DIR}/record_file_continuous_test.cpp
       ${VCDE_STORE_DIR}/undo_journal_test.cpp ${VCDE_STORE_DIR}/record_file_observer_test.cpp
  DEPS vcde_store vqwin_testing)
vq_test(NAME vcde_store_threads_test SRCS ${VCDE_STORE_DIR}/open_file_table_test.cpp
  DEPS vcde_store vqwin_testing LABELS tsan)
vq_benchmark(NAME vcde_store_benchmark SRCS ${VCDE_STORE_DIR}/record_file_benchmark.cpp
  DEPS vcde_store vqwin_testing)
vq_benchmark(NAME vcde_continuous_operation_benchmark SRCS ${VCDE_STORE_DIR}/continuous_operation_benchmark.cpp
  DEPS vcde_store vqwin_testing)
vq_fuzz(NAME vcde_header_area_fuzz SRCS ${VCDE_STORE_DIR}/header_area_fuzz.cpp DEPS vcde_store)
vq_fuzz(NAME vcde_index_build_fuzz SRCS ${VCDE_STORE_DIR}/index_build_fuzz.cpp DEPS vcde_store)
# The keyed benchmark's peers: SQLite, and LMDB (liblmdb-dev, for the benchmark tree only).
if(VQ_BUILD_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  find_library(VCDE_LMDB_LIBRARY lmdb REQUIRED)
  find_path(VCDE_LMDB_INCLUDE lmdb.h REQUIRED)
  vq_benchmark(NAME vcde_store_keys_benchmark SRCS ${VCDE_STORE_DIR}/record_file_keys_benchmark.cpp
    DEPS vcde_store vqwin_testing SQLite::SQLite3 ${VCDE_LMDB_LIBRARY})
  target_include_directories(vcde_store_keys_benchmark PRIVATE ${VCDE_LMDB_INCLUDE})
endif()
