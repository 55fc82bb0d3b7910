// Values at any offset of a record buffer: its columns are packed, so nothing in it is
// aligned.
#pragma once

#include <cstdint>
#include <cstring>

namespace vlsql {

template <class T>
T LoadAt(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class T>
void StoreAt(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace vlsql
