// The page compressor the level 2 stores pages with: a seam over the page-compression
// component, and the component's codec called directly.
//
// Implementations are thread-safe: every call stands alone.
#pragma once

#include <cstdint>

class L2PageCodec {
 public:
  virtual ~L2PageCodec() = default;
  // Compresses `n` bytes into `out`, whose room is *length: true with *length the bytes
  // written, false when it does not fit or fails.
  virtual bool compress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) = 0;
  // Inflates `n` bytes into `out` of *length bytes: true with *length the bytes written.
  virtual bool decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) = 0;
};

class CodecPageCompressor : public L2PageCodec {
 public:
  bool compress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) override;
  bool decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) override;
};
