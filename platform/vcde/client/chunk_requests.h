// shapeChunkRequest: the client library's side of the long-value chunk requests (op 23
// and op 53 with key -2). The engine runs in another process and never sees an
// address, so the forms that name the caller's memory are turned into inline ones
// here, in the caller's own process, and the library's declared lengths (1608, 1612)
// never make a request read or write beyond its descriptor:
// - a read (23) sends only its 20-byte descriptor; one with subfunction 0x80000001
//   asks with 0x80000000 for at most its length, and its bytes go to the 8-byte
//   destination at offset 20, the caller's data buffer left as it was;
// - a write (53) with 0x80000001 sends a 16-byte descriptor with 0x80000000 and the
//   `length` bytes read at its 8-byte source (offset 16); an inline write sends the
//   descriptor and its bytes, a truncate its 8 bytes; afterwards the caller's data
//   length is what it sent, as the library sends the next piece with it.
// Any other request is left as it is.
//
// Plain functions: thread-safe; they read and write the caller's memory only where its
// descriptor points.
#pragma once

#include <cstdint>

#include "platform/vcde/client/record_call.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::client {

struct ChunkShape {
  bool chunk = false;             // a chunk request
  uint8_t* destination = nullptr;  // where a read by reference puts the returned bytes
  bool restoreDataLength = false;  // after a write: the caller keeps its data length
  uint32_t dataLengthSent = 0;
};

// Rewrites `request`, built from `call`, into the form the engine takes.
ChunkShape shapeChunkRequest(const RecordCall& call, wire::RecordRequest& request);

}  // namespace vcde::client
