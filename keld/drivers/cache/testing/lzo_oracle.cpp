#include "keld/drivers/cache/testing/lzo_oracle.h"

#include <lzo/lzo1x.h>

namespace keld::testing {

std::optional<std::vector<uint8_t>> LzoOracleDecode(const uint8_t* stream, size_t length) {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) return std::nullopt;
  std::vector<uint8_t> page(4096);
  lzo_uint out_length = page.size();
  const int result = lzo1x_decompress_safe(stream, length, page.data(), &out_length, nullptr);
  // Input left over after the end marker is the stream's padding, not an error.
  if (result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) return std::nullopt;
  page.resize(out_length);
  return page;
}

}  // namespace keld::testing
