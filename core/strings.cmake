# strings group of the core runtime: the string functions of vq_string.h.
target_sources(vqcore_objects PRIVATE strings.cpp string_convert.cpp string_scan.cpp)

vq_test(NAME vqcore_strings_test SRCS strings_test.cpp DEPS w64vqcore3)
# The scanning kernels are internal: their test links the static copy to reach them.
vq_test(NAME vqcore_string_scan_test SRCS string_scan_test.cpp DEPS w64vqcore3_static)
vq_benchmark(NAME core_strings_benchmark SRCS strings_benchmark.cpp DEPS w64vqcore3)
