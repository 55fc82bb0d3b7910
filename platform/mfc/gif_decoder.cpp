/*
 * Decodes a GIF held in memory into full-canvas frames, each with its delay in milliseconds.
 * decode_gif_animation walks the blocks through a Reader, unpacks each image's indexes with lzw,
 * and paints them through a palette onto one canvas that persists between frames. Every helper
 * reports failure by returning false, except row_order, which cannot fail, and any failure
 * discards the whole result, including frames already decoded.
 */
#include "platform/mfc/gif_decoder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vqmfc {
namespace {

constexpr int kMaxSide = 4096;
// Counts canvas pixels over all frames, 67108864 in total: a 4096 by 4096 canvas allows four
// frames and fails on the fifth.
constexpr uint64_t kMaxPixels = 64ull << 20;
constexpr int kMaxCodes = 4096;

// A forward-only cursor over bytes it does not own; they must outlive it and the spans that take
// hands out. A failed read may already have moved the position, so callers give up rather than
// retry.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> b) : bytes_(b) {}
  bool byte(uint8_t& v) {
    if (at_ >= bytes_.size()) return false;
    v = bytes_[at_++];
    return true;
  }
  bool word(int& v) {
    uint8_t lo, hi;
    if (!byte(lo) || !byte(hi)) return false;
    // Low byte first: 2C 01 reads as 300.
    v = lo | (hi << 8);
    return true;
  }
  bool take(size_t n, std::span<const unsigned char>& out) {
    // Compares with what remains instead of adding n to at_, which could overflow. at_ never
    // passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - at_ < n) return false;
    out = bytes_.subspan(at_, n);
    at_ += n;
    return true;
  }
  // The data sub-blocks up to their terminator, appended to `out` (or skipped).
  bool blocks(std::vector<unsigned char>* out) {
    for (;;) {
      uint8_t n;
      if (!byte(n)) return false;
      if (n == 0) return true;
      std::span<const unsigned char> data;
      if (!take(n, data)) return false;
      if (out) out->insert(out->end(), data.begin(), data.end());
    }
  }

 private:
  std::span<const unsigned char> bytes_;
  size_t at_ = 0;
};

using Palette = std::vector<uint32_t>;

bool palette(Reader& r, uint8_t packed, Palette& out) {
  out.clear();
  // No table is not an error: the result is empty, and the caller can fall back on the global one.
  if (!(packed & 0x80)) return true;
  // The low three bits give the size: 0 means 2 entries, 7 means 256.
  size_t n = size_t{2} << (packed & 7);
  std::span<const unsigned char> rgb;
  if (!r.take(3 * n, rgb)) return false;
  // Red goes in the lowest byte and opaque alpha in the highest, so 33 66 CC becomes 0xFFCC6633.
  for (size_t i = 0; i < n; ++i)
    out.push_back(0xFF000000u | rgb[3 * i] | (rgb[3 * i + 1] << 8) | (static_cast<uint32_t>(rgb[3 * i + 2]) << 16));
  return true;
}

// LZW-decodes `data` into `pixels` (exactly its size; missing pixels stay 0). False on
// a code that names no entry yet.
bool lzw(const std::vector<unsigned char>& data, int min_size, std::vector<uint8_t>& pixels) {
  // Codes start one bit wider than min_size, so 11 is the most that fits the 12-bit limit.
  if (min_size < 2 || min_size > 11) return false;
  const int clear = 1 << min_size, end = clear + 1;
  // Each entry is an earlier code plus one last byte, so a string is read by following prefix back
  // to a code below clear.
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint8_t, kMaxCodes + 1> stack{};
  for (int i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  int size = min_size + 1, next = clear + 2, prev = -1;
  uint8_t first = 0;
  size_t out = 0, bit = 0;
  const size_t total_bits = data.size() * 8;
  while (out < pixels.size() && bit + static_cast<size_t>(size) <= total_bits) {
    int code = 0;
    // Codes are packed from the lowest bit up. With 3-bit codes, byte 0x8C gives 4 (clear when
    // min_size is 2), then 1, and its top two bits begin the next code.
    for (int i = 0; i < size; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == clear) {
      size = min_size + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      // The first code after a clear must be a plain value, as there is no previous string to
      // extend.
      if (code >= clear) return false;
      first = static_cast<uint8_t>(code);
      pixels[out++] = first;
      prev = code;
      continue;
    }
    int walk;
    size_t depth = 0;
    if (code < next) {
      walk = code;
    } else if (code == next && next < kMaxCodes) {
      // With min_size 2, codes 4, 1, 6 reach this case: 6 is not stored yet, so it stands for
      // string 1 plus its first byte, and the output is 1, then 1 1.
      stack[depth++] = first;  // the entry being made: prev's string and its first byte
      walk = prev;
    } else {
      return false;
    }
    // The chain yields bytes from last to first; the stack turns them round.
    while (walk >= clear) {
      if (depth >= kMaxCodes) return false;
      stack[depth++] = suffix[static_cast<size_t>(walk)];
      walk = prefix[static_cast<size_t>(walk)];
    }
    stack[depth++] = static_cast<uint8_t>(walk);
    first = static_cast<uint8_t>(walk);
    while (depth > 0 && out < pixels.size()) pixels[out++] = stack[--depth];
    // Once 4096 entries exist, none are added and codes stay 12 bits wide until a clear.
    if (next < kMaxCodes) {
      prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(prev);
      suffix[static_cast<size_t>(next)] = first;
      ++next;
      // Widens as soon as the next entry no longer fits: with 3-bit codes, when next reaches 8.
      if (next == (1 << size) && size < 12) ++size;
    }
    prev = code;
  }
  return true;
}

// Rows of an interlaced image in the order they are stored.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Four passes; a height of 10 gives rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
    for (int y = start; y < height; y += step) rows.push_back(y);
  return rows;
}

}  // namespace

std::optional<GifAnimation> decode_gif_animation(std::span<const unsigned char> bytes) {
  Reader r(bytes);
  std::span<const unsigned char> magic;
  if (!r.take(6, magic)) return std::nullopt;
  std::string_view m(reinterpret_cast<const char*>(magic.data()), 6);
  if (m != "GIF87a" && m != "GIF89a") return std::nullopt;
  GifAnimation a;
  uint8_t packed, background, aspect;
  if (!r.word(a.width) || !r.word(a.height) || !r.byte(packed) || !r.byte(background) || !r.byte(aspect))
    return std::nullopt;
  if (a.width <= 0 || a.height <= 0 || a.width > kMaxSide || a.height > kMaxSide) return std::nullopt;
  Palette global;
  if (!palette(r, packed, global)) return std::nullopt;
  const size_t canvas_size = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  std::vector<uint32_t> canvas(canvas_size, 0);
  uint64_t pixels_so_far = 0;
  // Set by a control extension for the image that follows, and reset after each image.
  int transparent = -1, disposal = 0;
  long delay = 0;
  for (;;) {
    uint8_t kind;
    // Data that ends without the trailer is rejected, even after complete frames.
    if (!r.byte(kind)) return std::nullopt;
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {
      uint8_t label;
      if (!r.byte(label)) return std::nullopt;
      if (label == 0xF9) {
        uint8_t n, flags, index;
        int centiseconds;
        if (!r.byte(n) || n != 4 || !r.byte(flags) || !r.word(centiseconds) || !r.byte(index)) return std::nullopt;
        transparent = (flags & 1) ? index : -1;
        // Flags 0x09 mean disposal 2 with a transparent index.
        disposal = (flags >> 2) & 7;
        delay = centiseconds * 10L;
      }
      // Skips the rest of the extension, which after a control block is normally just its
      // terminator.
      if (!r.blocks(nullptr)) return std::nullopt;
      continue;
    }
    if (kind != 0x2C) return std::nullopt;
    int left, top, w, h;
    uint8_t flags, min_size;
    if (!r.word(left) || !r.word(top) || !r.word(w) || !r.word(h) || !r.byte(flags)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
    Palette local;
    if (!palette(r, flags, local)) return std::nullopt;
    const Palette& colours = local.empty() ? global : local;
    std::vector<unsigned char> data;
    if (!r.byte(min_size) || !r.blocks(&data)) return std::nullopt;
    std::vector<uint8_t> indexes(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (!lzw(data, min_size, indexes)) return std::nullopt;
    pixels_so_far += canvas_size;
    if (pixels_so_far > kMaxPixels) return std::nullopt;

    // Taken before painting, because disposal 3 puts this state back after the frame.
    std::vector<uint32_t> before = canvas;
    std::vector<int> rows = row_order(h, (flags & 0x40) != 0);
    for (int stored = 0; stored < h; ++stored) {
      int y = top + rows[static_cast<size_t>(stored)];
      // Skips the row instead of stopping: in an interlaced image a later stored row can lie
      // higher up.
      if (y >= a.height) continue;
      for (int x = 0; x < w && left + x < a.width; ++x) {
        uint8_t index = indexes[static_cast<size_t>(stored) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        // Tested before the palette range, so a transparent index may lie beyond the table.
        if (index == transparent) continue;
        if (index >= colours.size()) return std::nullopt;
        canvas[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(left + x)] = colours[index];
      }
    }
    // The frame gets its own copy before disposal changes the canvas for the next one.
    a.frames.push_back({canvas, delay});
    // What the next frame is drawn over.
    if (disposal == 2) {
      // Clears only the image's area, clipped to the canvas, to 0, which is fully transparent; the
      // header's background index is not used.
      for (int y = top; y < std::min(top + h, a.height); ++y)
        for (int x = left; x < std::min(left + w, a.width); ++x)
          canvas[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)] = 0;
    } else if (disposal == 3) {
      canvas = before;
    }
    transparent = -1;
    disposal = 0;
    delay = 0;
  }
  if (a.frames.empty()) return std::nullopt;
  return a;
}

}  // namespace vqmfc
