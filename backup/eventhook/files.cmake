# The durable file list, the file table and the open-file monitoring.
list(APPEND SWEH_DATA_SRCS open_file_with_flags.cpp message_set.cpp durable_file_mgr.cpp hash_table_mgr.cpp
  zmi_entry_points.cpp zmi_services.cpp)

vq_test(NAME sweh_open_file_test SRCS open_file_with_flags_test.cpp DEPS sweh_data vqwin_testing)
vq_test(NAME sweh_durable_file_test SRCS durable_file_mgr_test.cpp
  DEPS sweh_data sweh_eventhook_testing vqwin_testing)
vq_test(NAME sweh_file_table_test SRCS hash_table_mgr_test.cpp DEPS sweh_data vqwin_testing)
vq_test(NAME sweh_open_files_test SRCS zmi_services_test.cpp DEPS sweh_data vqwin_testing)
vq_test(NAME sweh_open_files_engine_test SRCS zmi_services_engine_test.cpp
  DEPS sweh_data sweh_eventhook_testing vcde_testing vqwin_testing)
if(TARGET sweh_open_files_engine_test)
  add_dependencies(sweh_open_files_engine_test vcde vcdectl)
endif()
vq_benchmark(NAME sweh_durable_file_benchmark SRCS durable_file_mgr_benchmark.cpp DEPS sweh_data vqwin_testing)
vq_test(NAME sweh_file_table_threads_test SRCS hash_table_mgr_threads_test.cpp DEPS sweh_data vqwin_testing
  LABELS tsan)
