# Logging (vq::log): loggers, entries, processors, writers and time stamps.
target_sources(vqcl_objects PRIVATE
  log/user_time_format.cpp
  log/time_stamp.cpp
  log/field_iterator.cpp
  log/log_entry.cpp
  log/multi_processor.cpp
  log/abstract_log_writer.cpp
  log/logger.cpp
  log/sync_logger.cpp)

vq_test(NAME vqcl_log_entry_test SRCS log/log_entry_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_log_time_stamp_test SRCS log/time_stamp_test.cpp DEPS w64vqcl3 vqwin_testing)
# GCC 12 reports a false "maybe uninitialized" inside <regex>'s own automaton under the
# sanitizers' optimised builds; the test's patterns are not the cause.
set_source_files_properties(log/time_stamp_test.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
vq_test(NAME vqcl_logger_test SRCS log/logger_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_log_threads_test SRCS log/log_threads_test.cpp DEPS w64vqcl3 LABELS tsan)

if(VQ_BUILD_BENCHMARKS)
  # The peer of the log benchmark (Debian libspdlog-dev).
  find_package(spdlog REQUIRED)
  vq_benchmark(NAME vqcl_log_benchmark SRCS log/log_benchmark.cpp DEPS w64vqcl3 vqwin_testing spdlog::spdlog)
endif()
