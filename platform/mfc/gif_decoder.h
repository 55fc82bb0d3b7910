// A GIF decoder of our own for the resource module's animations: every frame composed
// on the animation's canvas, with its delay. It checks every block, table index and
// LZW code, and bounds the canvas and the frames, so that bytes which are no GIF (or a
// damaged one) answer nullopt instead of being trusted (the toolkit's own decoder
// reads out of bounds on some of them).
//
// Plain functions on bytes; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vqmfc {

struct GifAnimation {
  int width = 0;
  int height = 0;
  struct Frame {
    std::vector<uint32_t> rgba;  // width * height pixels, 0xAABBGGRR
    long delay_ms = 0;
  };
  std::vector<Frame> frames;
};

// Canvases above 4096 pixels a side, or more than 64 Mi pixels over all frames, are
// refused: an animation of a dialog is never that large.
std::optional<GifAnimation> decode_gif_animation(std::span<const unsigned char> bytes);

}  // namespace vqmfc
