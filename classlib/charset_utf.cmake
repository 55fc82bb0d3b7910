# The UTF-8, UTF-16, UTF-32 and AMP-7 converters.
target_sources(vqcl_objects PRIVATE
  text/charset/char_to_byte_utf.cpp
  text/charset/byte_to_char_utf.cpp
  text/charset/ctb_utf8.cpp
  text/charset/btc_utf8.cpp
  text/charset/ctb_utf16.cpp
  text/charset/ctb_utf16_le.cpp
  text/charset/ctb_utf16_be.cpp
  text/charset/btc_utf16.cpp
  text/charset/btc_utf16_le.cpp
  text/charset/btc_utf16_be.cpp
  text/charset/ctb_utf32.cpp
  text/charset/ctb_utf32_le.cpp
  text/charset/ctb_utf32_be.cpp
  text/charset/btc_utf32.cpp
  text/charset/btc_utf32_le.cpp
  text/charset/btc_utf32_be.cpp
  text/charset/ctb_amp7.cpp
  text/charset/btc_amp7.cpp)

vq_test(NAME vqcl_utf_converters_test
  SRCS
    text/charset/utf_round_trip_test.cpp
    text/charset/btc_utf8_test.cpp
    text/charset/ctb_utf8_test.cpp
    text/charset/utf16_converters_test.cpp
    text/charset/utf32_converters_test.cpp
    text/charset/amp7_converters_test.cpp
  DEPS w64vqcl3)

vq_benchmark(NAME vqcl_utf_benchmark SRCS text/charset/utf_benchmark.cpp DEPS w64vqcl3)
