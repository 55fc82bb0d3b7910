// RecordCall: the one seam through which the record-manager file reaches the engine.
// The library's own is the engine-interface binding of this module (binding()); tests
// put a recording twin in its place.
//
// The ten arguments of the record-manager call, in its order; the result is the
// engine's 16-bit status. Implementations say whether they are thread-safe; the
// binding is, and blocks until the engine answers.
#pragma once

#include <cstdint>

class RecordCall {
 public:
  virtual uint16_t call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                        uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                        int32_t keyNumber, void* clientRecord) = 0;

  // The engine-interface binding of this module.
  static RecordCall& binding();

 protected:
  ~RecordCall() = default;
};
