// vq::text::charset::CTBCP1252: the encoder of "CP1252" (Windows code page 1252) over the
// built-in tables. Per-stream state as CTBSingleByteTable; not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/ctb_single_byte_table.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBCP1252 : public CTBSingleByteTable {
 public:
  CTBCP1252();
  ~CTBCP1252() override;
};

}  // namespace vq::text::charset
