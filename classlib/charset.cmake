# The character-set converter framework, the single-byte converters and the string
# byte forms.
target_sources(vqcl_objects PRIVATE
  text/charset/char_to_byte_converter.cpp
  text/charset/byte_to_char_converter.cpp
  text/charset/encoding_name.cpp
  text/charset/builtin_encodings.cpp
  text/charset/codec_classes.cpp
  text/charset/codec_registry.cpp
  text/charset/code_page_table.cpp
  text/charset/codec_lookup.cpp
  text/charset/codec_component.cpp
  text/charset/ctb_multi_byte.cpp
  text/charset/btc_multi_byte.cpp
  text/charset/ctb_com.cpp
  text/charset/btc_com.cpp
  text/charset/ctb_single_byte.cpp
  text/charset/btc_single_byte.cpp
  text/charset/ctb_ascii.cpp
  text/charset/btc_ascii.cpp
  text/charset/ctb_iso8859_1.cpp
  text/charset/btc_iso8859_1.cpp
  text/charset/cp437_code_page.cpp
  text/charset/cp1252_code_page.cpp
  text/charset/ctb_single_byte_table.cpp
  text/charset/btc_single_byte_table.cpp
  text/charset/ctb_cp437.cpp
  text/charset/btc_cp437.cpp
  text/charset/ctb_cp1252.cpp
  text/charset/btc_cp1252.cpp
  string_bytes.cpp
)

if(VQ_BUILD_TESTS)
  # The outside codec component that the adapter tests register in their stand-in
  # registry.
  vq_library(NAME vqcl_fixture_codec SHARED SRCS text/charset/testing/fixture_codec.cpp)
endif()

vq_test(NAME vqcl_single_byte_converters_test SRCS text/charset/single_byte_converters_test.cpp
  DEPS w64vqcl3_static)
vq_test(NAME vqcl_converter_lookup_test SRCS text/charset/converter_lookup_test.cpp
  DEPS w64vqcl3 vqwin_testing ${CMAKE_DL_LIBS})
if(TARGET vqcl_converter_lookup_test)
  add_dependencies(vqcl_converter_lookup_test vqcl_fixture_codec)
endif()
vq_test(NAME vqcl_string_bytes_test SRCS string_bytes_test.cpp DEPS w64vqcl3 vqwin_testing)
vq_benchmark(NAME vqcl_single_byte_benchmark SRCS text/charset/single_byte_benchmark.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_converter_threads_test SRCS text/charset/converter_threads_test.cpp
  DEPS w64vqcl3 vqwin_testing LABELS tsan)
