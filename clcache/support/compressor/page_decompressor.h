// The page decompressor the engine inflates compressed pages with: a seam over the
// page-compression component, and the direct codec behind it for tests and tools.
//
// Implementations are thread-safe: every call stands alone.
#pragma once

#include <cstdint>

namespace clcache::compressor {

class PageDecompressor {
 public:
  virtual ~PageDecompressor() = default;
  // Inflates `n` bytes into `out`, whose room is *length; true with *length the bytes
  // written, false for a stream that is corrupt or does not fit.
  virtual bool decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) = 0;
};

// The component's codec called directly.
class CodecDecompressor : public PageDecompressor {
 public:
  bool decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) override;
};

}  // namespace clcache::compressor
