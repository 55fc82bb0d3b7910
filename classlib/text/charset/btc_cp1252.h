// vq::text::charset::BTCCP1252: the decoder of "CP1252" (Windows code page 1252) over the
// built-in tables. Per-stream state as BTCSingleByteTable; not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/btc_single_byte_table.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCCP1252 : public BTCSingleByteTable {
 public:
  BTCCP1252();
  ~BTCCP1252() override;
};

}  // namespace vq::text::charset
