// Bytes of a resource module's pictures, as the PNG and the GIF decoder take them: any
// input decodes or answers null.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/mfc/picture_toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const unsigned char> bytes(data, size);
  if (auto p = vqmfc::decode_png(bytes)) (void)p->image.GetWidth();
  if (auto a = vqmfc::decode_gif(bytes)) (void)a->frames.size();
  return 0;
}
