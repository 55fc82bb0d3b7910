// Test helpers of the UTF and AMP-7 converters: whole-text conversion through windows
// of limited output room, conversion of one input in two calls split at a given
// position, and a check of the exception a call throws with the indexes it leaves.
// Each helper drives one converter from one thread; nothing blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "classlib/exception.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"

namespace vq::text::charset::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The room a whole-text conversion gives a call when no window is asked for: more
// than any test text needs.
inline constexpr int32_t kWholeRoom = 4096;
// Units after each call's window that must stay untouched too.
inline constexpr int32_t kGuard = 16;
inline constexpr uint8_t kGuardByte = 0xA5;
inline constexpr char16_t kGuardChar = 0xA5A5;

// Converts `input` whole, giving every call a fresh window of `room` output units
// after what was produced so far, then flushes. `finished` tells whether all input was
// consumed; a call that consumes and produces nothing ends the loop (the window is too
// small for the next form). Every call must leave the units past what it produced
// alone, in its window and after it.
template <class Converter, class In, class Out>
std::vector<Out> convertWhole(Converter& converter, const std::vector<In>& input, int32_t room, bool* finished,
                              Out guardValue) {
  const int32_t length = static_cast<int32_t>(input.size());
  std::vector<Out> output(static_cast<size_t>(length) * 8 + static_cast<size_t>(room) + kGuard, guardValue);
  int32_t in = 0;
  int32_t out = 0;
  while (in < length) {
    const int32_t inBefore = in;
    const int32_t outBefore = out;
    const int32_t end = out + room;
    const int32_t written = converter.convert(input.data(), in, length, output.data(), out, end);
    EXPECT_EQ(written, out - outBefore);
    EXPECT_LE(out, end);
    for (int32_t i = out; i < end + kGuard; ++i) EXPECT_EQ(output[i], guardValue) << "written past the output at " << i;
    if (in == inBefore && out == outBefore) break;
  }
  *finished = in == length;
  if (*finished) {
    const int32_t outBefore = out;
    EXPECT_EQ(converter.flush(output.data(), out, out + room), out - outBefore);
  }
  output.resize(static_cast<size_t>(out));
  return output;
}

inline Bytes encodeWhole(CharToByteConverter& encoder, std::u16string_view text, int32_t room = kWholeRoom,
                         bool* finished = nullptr) {
  bool done = false;
  Bytes bytes = convertWhole(encoder, std::vector<char16_t>(text.begin(), text.end()), room, &done, kGuardByte);
  if (finished) {
    *finished = done;
  } else {
    EXPECT_TRUE(done) << "encoding stalled";
  }
  return bytes;
}

inline std::u16string decodeWhole(ByteToCharConverter& decoder, const Bytes& bytes, int32_t room = kWholeRoom,
                                  bool* finished = nullptr) {
  bool done = false;
  std::vector<char16_t> chars = convertWhole(decoder, bytes, room, &done, kGuardChar);
  if (finished) {
    *finished = done;
  } else {
    EXPECT_TRUE(done) << "decoding stalled";
  }
  return std::u16string(chars.begin(), chars.end());
}

// Converts input[0, split) and then, from where the first call stopped, the whole rest
// (as a reader does that carries the unconsumed tail to the next read), then flushes.
template <class Converter, class In, class Out>
std::vector<Out> convertInTwoCalls(Converter& converter, const std::vector<In>& input, int32_t split) {
  const int32_t length = static_cast<int32_t>(input.size());
  std::vector<Out> output(static_cast<size_t>(length) * 8 + 8);
  const int32_t capacity = static_cast<int32_t>(output.size());
  int32_t in = 0;
  int32_t out = 0;
  converter.convert(input.data(), in, split, output.data(), out, capacity);
  EXPECT_LE(in, split);
  converter.convert(input.data(), in, length, output.data(), out, capacity);
  EXPECT_EQ(in, length) << "split at " << split;
  converter.flush(output.data(), out, capacity);
  output.resize(static_cast<size_t>(out));
  return output;
}

inline Bytes encodeInTwoCalls(CharToByteConverter& encoder, std::u16string_view text, int32_t split) {
  return convertInTwoCalls<CharToByteConverter, char16_t, uint8_t>(
      encoder, std::vector<char16_t>(text.begin(), text.end()), split);
}

inline std::u16string decodeInTwoCalls(ByteToCharConverter& decoder, const Bytes& bytes, int32_t split) {
  std::vector<char16_t> chars = convertInTwoCalls<ByteToCharConverter, uint8_t, char16_t>(decoder, bytes, split);
  return std::u16string(chars.begin(), chars.end());
}

// What a convert call that throws leaves behind.
struct Thrown {
  bool thrown = false;
  HRESULT result = 0;
  std::u16string description;
  int32_t inputIndex = -1;
  int32_t outputIndex = -1;
};

// Runs one convert call over the whole input with ample room and reports the
// exception it throws (if any) with the indexes it left.
template <class Converter, class In>
Thrown convertOnce(Converter& converter, const std::vector<In>& input) {
  using Out = std::conditional_t<std::is_same_v<In, uint8_t>, char16_t, uint8_t>;
  std::vector<Out> output(input.size() * 8 + 8);
  Thrown thrown;
  int32_t in = 0;
  int32_t out = 0;
  try {
    converter.convert(input.data(), in, static_cast<int32_t>(input.size()), output.data(), out,
                      static_cast<int32_t>(output.size()));
  } catch (const Exception& e) {
    thrown.thrown = true;
    thrown.result = e.getResult();
    thrown.description = e.getDescription().getData();
  }
  thrown.inputIndex = in;
  thrown.outputIndex = out;
  return thrown;
}

}  // namespace vq::text::charset::testing
