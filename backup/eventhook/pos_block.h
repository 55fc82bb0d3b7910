// CPosBlock: one file that the handler itself holds open in the engine: the engine's
// position block for it, opaque here, and the file's name. The post-crash roll-in
// keeps one per file it opened, in a CVQObjectList<CPosBlock>.
//
// The block starts zeroed; the engine fills it at the open and is handed it back with
// every later request on the file. Not thread-safe: one thread owns each block.
// Nothing blocks.
#pragma once

#include <array>
#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

class CPosBlock : public vq::Object {
 public:
  static constexpr size_t kSize = 128;

  explicit CPosBlock(const vq::String& name) : m_name(name) {}

  uint8_t* getPosBlock() { return m_posBlock.data(); }
  const vq::String& getName() const { return m_name; }

 private:
  std::array<uint8_t, kSize> m_posBlock{};
  vq::String m_name;
};
