// The blocks a cache session transacts that carry a record request of its own
// clients: a forwarded record request (the link at @6 names a route trailer) and a
// forwarded open (a newer-layout open whose block ends in a bare trailer).
//
// A forwarded open (ops 0 and 64): the path in the key buffer (UTF-8), the open mode
// the key number, the owner name the data buffer; opened for the server client (the
// identity @16) through the record dispatcher. The reply: status @10, the transaction
// word @P+44 (the server client's depth in bits 0-11 and 12-23, bits 24-31 as sent),
// and in the trailer @12 the server cursor id, @16 the server file id, @20 the offset of
// the two file words {page count, last PAT index} and @28 that of an empty
// invalidation list, both right after the trailer; u16 @0 the end. A failed open
// answers its status with the trailer words 0. Forwarded record requests are not
// served yet (status 1). Thread-safe as its parts are.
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
