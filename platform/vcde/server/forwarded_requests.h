// The blocks a cache session transacts that carry a record request of its own
// clients: a forwarded record request (the link at @6 names a route trailer) and a
// forwarded open (a newer-layout open whose block ends in a bare trailer). Both read
// and write the blocks through the session codec (clcache/sessions/wire/).
//
// A forwarded record request (either session layout): the
// server cursor the trailer names (@12; 0 none, unknown 3), placed first on the cursor
// block's address and key when the trailer is 88 bytes, runs the request through the
// record dispatcher for the server client (identity @16). Declared buffers that end
// later than the capacity less 120 answer 97 before anything runs. The reply is packed
// in place by the layout's rules, then followed at R, its length, by the link {R + 8,
// the parameter-block offset}, the trailer with the reply words, the returned cursor
// block (when a cursor is named: address, its previous and next duplicates on a
// linked-duplicate key as rendered, key fingerprint, last op, key number, lock state
// 246/247), the file words {page count, last PAT index} and the invalidation list
// of the pages the request changed (which its own session's queue does not get); u32
// @6 = R, u16 @0 = the end.
//
// A forwarded open (ops 0 and 64): the path in the key buffer (UTF-8), the open mode
// the key number, the owner name the data buffer; opened for the server client
// through the record dispatcher. The reply: status @10, the transaction word @P+44
// (the server client's depth in bits 0-11 and 12-23, bits 24-31 as sent), and in the
// trailer @12 the server cursor id, @16 the server file id, @20 and @28 the file words
// and an empty list right after the trailer; u16 @0 the end. A failed open answers its
// status with the trailer words 0. Thread-safe as its parts are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcde/server/server_requests.h"

namespace vcde::server {

enum class ForwardedKind { kNone, kRecordRequest, kOpen };

// Classification rules 2 and 3 for a block whose @6 is `x`.
ForwardedKind classifyForwarded(std::vector<uint8_t>& block, uint32_t x);

// Runs a block classified as forwarded; its reply stays within `capacity`.
void runForwarded(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                  std::vector<uint8_t>& block, uint32_t capacity, ForwardedKind kind);

}  // namespace vcde::server
