// The bridge between a hook's request blocks and the engine's own requests.
//
// blockFor points a block at a running client request (its server-side buffers and
// its session), the block the callback gets. requestFrom and answerBlock carry a
// block through the engine's normal processing: the block's buffers are copied into a
// request (data up to the block's data buffer size, both lengths, the position block,
// the key; the client identity from the session the block names) and the answer is
// copied back. Nothing is found by the block's address, so a copy of a block works as
// well as the block. Null buffers and length pointers count as empty. Plain functions:
// no state, no locks, never block.
#pragma once

#include "platform/vcde/hook_abi.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/session.h"

namespace vcde::hook {

// A block on `request`'s buffers in `session`; both must outlive the block's use.
EngineRequestBlock blockFor(server::EngineRequest& request, server::Session* session);

// The request that `block` describes, in `session`.
server::EngineRequest requestFrom(const EngineRequestBlock& block, const server::Session& session);

// Writes the answer of `request` into the block's buffers and lengths.
void answerBlock(const server::EngineRequest& request, EngineRequestBlock& block);

}  // namespace vcde::hook
