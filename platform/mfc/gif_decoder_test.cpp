/*
 * Builds tiny GIFs byte by byte and checks what the decoder makes of them: composed pixels,
 * delays, table-built codes, and nullopt for damaged input. The tests describe frames, gif() packs
 * them into bytes, and the decoder gets the result. Width, height and code data must each fit a
 * single byte, so pictures stay small.
 */
#include "platform/mfc/gif_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A GIF with a 4-colour global table (black, white, orange, blue) and one frame per
// entry of `frames`: each a list of colour indexes for a w x h image, coded with a
// clear code before every second pixel so that codes stay 3 bits wide.
struct Frame {
  std::vector<int> pixels;
  int transparent = -1;
  std::vector<int> codes = {};  // when given, written instead of `pixels`
};

Bytes gif(int w, int h, const std::vector<Frame>& frames) {
  // 0xF1 announces a global table of 4 colours: its low three bits hold 1, and 2 to the power 1 +
  // 1 is 4.
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', static_cast<unsigned char>(w), 0, static_cast<unsigned char>(h), 0, 0xF1, 0, 0};
  for (int c : {0, 0, 0, 255, 255, 255, 230, 120, 20, 20, 120, 230}) b.push_back(static_cast<unsigned char>(c));
  for (const Frame& f : frames) {
    b.insert(b.end(), {0x21, 0xF9, 4, static_cast<unsigned char>(f.transparent >= 0 ? 1 : 0), 10, 0,
                       static_cast<unsigned char>(f.transparent >= 0 ? f.transparent : 0), 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, static_cast<unsigned char>(w), 0, static_cast<unsigned char>(h), 0, 0, 2});
    std::vector<int> codes = f.codes;
    if (codes.empty()) {
      for (size_t i = 0; i < f.pixels.size(); ++i) {
        // With 2-bit colours 4 clears the table, 5 ends the data and new entries start at 6.
        // Clearing every two pixels means entry 7 is never built, after which codes would be 4
        // bits wide.
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(f.pixels[i]);
      }
      codes.push_back(5);
    }
    Bytes data;
    unsigned bits = 0, n = 0;
    for (int c : codes) {
      // Codes go in lowest bit first: 4, 0, 1 give the byte 0x44 with one bit left over.
      bits |= static_cast<unsigned>(c) << n;
      n += 3;
      while (n >= 8) {
        data.push_back(static_cast<unsigned char>(bits & 0xFF));
        bits >>= 8;
        n -= 8;
      }
    }
    if (n) data.push_back(static_cast<unsigned char>(bits));
    b.push_back(static_cast<unsigned char>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
  }
  b.push_back(0x3B);
  return b;
}

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kOrange = 0xFF1478E6, kBlue = 0xFFE67814;

TEST(GifDecoder, FramesComposeOverTheOnesBefore) {
  auto a = vqmfc::decode_gif_animation(gif(2, 2, {{{0, 1, 2, 3}}, {{2, 2, 2, 1}, 2}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 2);
  ASSERT_EQ(a->frames.size(), 2u);
  EXPECT_EQ(a->frames[0].rgba, (std::vector<uint32_t>{kBlack, kWhite, kOrange, kBlue}));
  EXPECT_EQ(a->frames[0].delay_ms, 100);
  EXPECT_EQ(a->frames[1].rgba, (std::vector<uint32_t>{kBlack, kWhite, kOrange, kWhite}))
      << "the transparent index keeps what lay below";
}

// Entry 7 widens the codes to 4 bits, yet gif() writes the end code in 3; the zero pad bit behind
// it keeps its value 5.
TEST(GifDecoder, ALongRunUsesTheCodesItBuilds) {
  // 1, then code 6 (= "1 1", the KwKwK case), then 7 (= "1 1 1"): six white pixels.
  auto a = vqmfc::decode_gif_animation(gif(6, 1, {{{}, -1, {4, 1, 6, 7 - 0, 5}}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->frames[0].rgba, std::vector<uint32_t>(6, kWhite));
}

TEST(GifDecoder, BytesThatAreNoGoodGifAnswerNothing) {
  Bytes good = gif(2, 2, {{{0, 1, 2, 3}}});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes no_trailer_no_frame(good.begin(), good.begin() + 13 + 12);
  Bytes zero_width = good;
  zero_width[6] = 0;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Case& c : {Case{"empty", {}}, Case{"a PNG", png}, Case{"header only", no_trailer_no_frame},
                        Case{"zero width", zero_width},
                        Case{"a code before any entry exists", gif(2, 1, {{{}, -1, {4, 7, 5}}})},
                        Case{"a first code that is no colour", gif(2, 1, {{{}, -1, {6, 5}}})}}) {
    EXPECT_FALSE(vqmfc::decode_gif_animation(c.bytes)) << c.what;
  }
  // The longest prefix lacks two bytes; the one that lacks just the trailer is left out.
  for (size_t n = 0; n < good.size() - 1; ++n)
    EXPECT_FALSE(vqmfc::decode_gif_animation(Bytes(good.begin(), good.begin() + static_cast<long>(n)))) << n;
}

}  // namespace
