// vq::text::charset::CTBCP437: the encoder of "CP437" (IBM code page 437) over the
// built-in tables. Per-stream state as CTBSingleByteTable; not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/ctb_single_byte_table.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBCP437 : public CTBSingleByteTable {
 public:
  CTBCP437();
  ~CTBCP437() override;
};

}  // namespace vq::text::charset
