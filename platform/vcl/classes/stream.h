// TStream: the abstract byte stream with a position.
//
// A concrete stream provides Read, Write and Seek (and SetSize where it can);
// Position, Size, ReadBuffer, WriteBuffer and CopyFrom work through them. Read and
// Write answer the count they moved, which is short at the end; ReadBuffer and
// WriteBuffer raise EReadError and EWriteError when the whole count does not move.
// CopyFrom(source, 0) copies the whole source from its start. Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/classes/object.h"

namespace vcl {

inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

class TStream : public TObject {
 public:
  using inherited = TObject;

  virtual int32_t Read(void* buffer, int32_t count);
  virtual int32_t Write(const void* buffer, int32_t count);
  // The new position.
  virtual int32_t Seek(int32_t offset, uint16_t origin);

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t position) { Seek(position, soFromBeginning); }
  virtual int32_t Size();
  virtual void SetSize(int32_t size);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // The count of bytes copied.
  int64_t CopyFrom(TStream* source, int64_t count);
};

}  // namespace vcl
