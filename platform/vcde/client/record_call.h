// callEngine: the body of vcdeID, one record-manager request sent over the calling
// thread's connection and answered into the caller's buffers.
//
// It sends min(data length in, data-buffer size) data bytes, so a caller that declares
// more data than its buffer holds is never read past its buffer, and relative file
// names with this process's current directory made absolute (makeNamesAbsolute), and
// chunk requests in the inline forms the engine takes (shapeChunkRequest).
//
// A connection found dead before the request reached the engine (an engine restart)
// is replaced once; an unreachable engine, or one that goes away while it holds the
// request, answers 3019. A successful op 25 forgets its identity, and once no
// identity is left the process's idle connections and the caller's own close. May
// throw std::bad_alloc (the entry's barrier catches it). Thread-safe; blocks until
// the engine answers.
#pragma once

#include <cstdint>

namespace vcde::client {

struct RecordCall {
  uint32_t op;
  void* pos;
  void* data;
  uint32_t* dataLen;
  uint32_t dataBufSize;
  void* key;
  uint32_t* keyLen;
  uint32_t keyBufSize;
  int32_t keyNo;
  const void* clientRecord;  // not null
};

uint16_t callEngine(const RecordCall& call);

}  // namespace vcde::client
