# The handler log "swevent.log": the rolling stream, the line format, the logger and
# the handler's entry point.
list(APPEND SWEH_DATA_SRCS
  rolling_file_output_stream.cpp txt_log_writer.cpp logger_impl.cpp backup_logger.cpp eh_logger.cpp)

vq_test(NAME sweh_log_test
  SRCS rolling_file_output_stream_test.cpp txt_log_writer_test.cpp backup_logger_test.cpp eh_logger_test.cpp
  DEPS sweh_data sweh_eventhook_testing vqwin_testing)
vq_test(NAME sweh_log_threads_test SRCS eh_logger_threads_test.cpp
  DEPS sweh_data sweh_eventhook_testing vqwin_testing LABELS tsan)
if(VQ_BUILD_BENCHMARKS)
  # The peer of the log benchmark (Debian libspdlog-dev).
  find_package(spdlog REQUIRED)
  vq_benchmark(NAME sweh_log_benchmark SRCS eh_logger_benchmark.cpp DEPS sweh_data vqwin_testing spdlog::spdlog)
endif()
