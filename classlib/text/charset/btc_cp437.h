// vq::text::charset::BTCCP437: the decoder of "CP437" (IBM code page 437) over the
// built-in tables. Per-stream state as BTCSingleByteTable; not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/btc_single_byte_table.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCCP437 : public BTCSingleByteTable {
 public:
  BTCCP437();
  ~BTCCP437() override;
};

}  // namespace vq::text::charset
