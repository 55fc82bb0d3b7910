// TBits: a growable array of bits, all clear at first.
//
// Setting a bit at or past Size grows the array to hold it; reading past Size answers
// false. A negative index, or a Size past 2^31 - 1 bits, raises EListError "Bits
// index out of range". Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/object.h"

namespace vcl {

class TBits : public TObject {
 public:
  using inherited = TObject;

  bool Bits(int32_t index) const;
  void SetBits(int32_t index, bool value);
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);
  // The index of the first clear bit; Size when every bit is set.
  int32_t OpenBit() const;

 private:
  std::vector<uint64_t> words_;
  int32_t size_ = 0;
};

}  // namespace vcl
