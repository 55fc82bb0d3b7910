// runTransactedBlock: one block that a cache session transacts (NL_TRANSACT), from
// its classification to its reply.
//
// With X = u32 @6: u16 @X = 1 and u16 @X+2 = 0x5043 make a server request; a block
// that reads as a forwarded record request or a forwarded open runs as one
// (forwarded_requests.h); anything else answers 160. Every offset and length taken from the block is
// checked against it before use (160, nothing run).
//
// A server request: the tag block at X (u32 @X+4 = 36 + the extra length, sub-code
// @X+8, argument @X+12, the word @X+16, the extra data's offset @X+20), the identity
// @16 naming the server client. The status goes to @10, the reply data right after
// the extra data, their offset to @X+28 (0 when none) and the end to u16 @0.
// Sub-codes: 1 file information, 2 a page (compressed for 0x950 files when the flags
// and the controls allow it and it shrinks), 5 the session's poll queue (the argument names the session by its low 24 bits), 6 an open
// through the record dispatcher for the server client, 7 a close (or with 0xFFFFFFFF
// the server client's reset, as op 28), 8 the engine version; others 1. A file the
// session holds no cursor on answers 3; a reply that does not fit the capacity 97.
// Thread-safe as its parts are; blocks on the record calls of opens and closes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"

namespace vcde::server {

inline constexpr uint16_t kStatusUnclassifiedBlock = 160;
inline constexpr uint16_t kStatusReplyTooLong = 97;

struct TransactContext {
  CacheSessions& cache;
  RecordDispatcher& dispatcher;
  SessionTable& sessions;
  pid_t pid;  // the peer's, from the socket
};

// A request of `op` for the server client `identity`, with a full key buffer.
EngineRequest serverClientRequest(const ClientIdentity& identity, uint32_t op);

// What an open for a server client gave: the server cursor and file ids, the file's
// generation and its page service (null while it renders none).
struct OpenedForServer {
  uint32_t cursorId = 0;
  uint32_t fileId = 0;
  uint32_t generation = 1;
  std::shared_ptr<const projector::PageService> service;
};
// Opens `path` (with its NUL, UTF-8) in `mode` for the server client `identity` of
// `session`, with `owner` as the open's owner name; sub-code 6 and the forwarded open.
uint16_t openForServerClient(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                             const ClientIdentity& identity, int32_t mode, std::span<const uint8_t> owner,
                             std::span<const uint8_t> path, OpenedForServer* out);

// `block` is 16 bytes or more and becomes the reply, at most `capacity` bytes.
void runTransactedBlock(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                        std::vector<uint8_t>& block, uint32_t capacity);

}  // namespace vcde::server
