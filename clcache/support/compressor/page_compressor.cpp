/*
 * Looks up a component by its ProgID, keeps the one pointer it gets, and forwards pages to it
 * until release; without that pointer both page calls fail instead of dereferencing null.
 */
#include "clcache/support/compressor/page_compressor.h"

#include "core/vq_com.h"
#include "core/vq_module.h"
#include "platform/components/exploder/exploder.h"

namespace clcache::compressor {

VQRESULT PageCompressor::create(const void* module) {
  // A second call leaves the held reference alone; creating again would overwrite the pointer and
  // leak the first object.
  if (exploder_) return 0;
  CLSID clsid{};
  if (VQRESULT r = VQComClassIDFromProgID(velqor::exploder::kProgId, &clsid); r < 0) return r;
  void* object = nullptr;
  if (VQRESULT r = VQModuleComCreateObject(module, &clsid, nullptr, &velqor::exploder::IID_IVqExploder, &object);
      r < 0) {
    return r;
  }
  exploder_ = static_cast<velqor::exploder::IVqExploder*>(object);
  return 0;
}

void PageCompressor::release() {
  if (exploder_) exploder_->Release();
  // Nulling the pointer lets the destructor run release again without a second Release.
  exploder_ = nullptr;
}

VQRESULT PageCompressor::compress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) {
  if (!exploder_) return E_HANDLE;
  return exploder_->Compress(in, n, out, length);
}

bool PageCompressor::decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) {
  return exploder_ && exploder_->Decompress(in, n, out, length) == S_OK;
}

void PageCompressionStart(PageCompressor& compressor, const void* module, bool& pageCompression) {
  if (compressor.create(module) < 0) pageCompression = false;
}

}  // namespace clcache::compressor
