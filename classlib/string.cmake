# vq::String: the library's text type.
set(vq_string_sources string.cpp string_search.cpp string_edit.cpp string_format.cpp)
target_sources(vqcl_objects PRIVATE ${vq_string_sources})
# Nothing interposes the library's own symbols (a static copy is hidden, the shared
# library exports them once), so calls between the string's exported methods may be
# direct and inlined: appending small pieces is dominated by such calls.
set_source_files_properties(${vq_string_sources} PROPERTIES COMPILE_OPTIONS -fno-semantic-interposition)

vq_test(NAME vqcl_string_test SRCS string_test.cpp DEPS w64vqcl3 vqcl_testing)
vq_test(NAME vqcl_string_threads_test SRCS string_threads_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_benchmark(NAME vqcl_string_benchmark SRCS string_benchmark.cpp DEPS w64vqcl3)
