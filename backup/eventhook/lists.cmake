# The file lists and the exclude and include lists over "efl.txt" and "ifl.txt".
list(APPEND SWEH_DATA_SRCS file_list.cpp common_file_list.cpp exclude_file_list.cpp include_file_list.cpp)

vq_test(NAME sweh_lists_test SRCS file_list_test.cpp exclude_include_list_test.cpp
  DEPS sweh_data sweh_eventhook_testing vqwin_testing)
vq_fuzz(NAME sweh_file_list_fuzz SRCS file_list_fuzz.cpp DEPS sweh_data)
vq_benchmark(NAME sweh_file_list_benchmark SRCS file_list_benchmark.cpp DEPS sweh_data)
