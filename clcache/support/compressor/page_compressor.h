// PageCompressor: the engine's one page-compression component "Velqor.Exploder.1",
// created once at initialisation on behalf of the engine's module and released at
// shut-down; slot 3 compresses (the level-2 cache), slot 4 decompresses (the level-2
// cache and compressed pages from a server).
//
// create and release run on the start-up and shut-down thread; compress and
// decompress may run from any thread at once (the component keeps no state per call).
#pragma once

#include "clcache/support/compressor/page_decompressor.h"
#include "core/vq_core.h"

namespace velqor::exploder {
struct IVqExploder;
}

namespace clcache::compressor {

class PageCompressor : public PageDecompressor {
 public:
  PageCompressor() = default;
  ~PageCompressor() override { release(); }
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;

  // Creates the component for the module that holds `module`: 0, or the failure of
  // the class look-up or of the creation. A created component is kept.
  VQRESULT create(const void* module);
  void release();
  bool created() const { return exploder_ != nullptr; }

  // Slot 3: S_OK with *length the bytes written, 0x80004009 when `out` (room *length)
  // is too small, another failure of the component; E_HANDLE when none is created.
  VQRESULT compress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length);
  // Slot 4.
  bool decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) override;

 private:
  velqor::exploder::IVqExploder* exploder_ = nullptr;
};

// The start-up step: creates the component and, when that fails, turns the engine's
// page-compression switch off for the life of the process.
void PageCompressionStart(PageCompressor& compressor, const void* module, bool& pageCompression);

}  // namespace clcache::compressor
