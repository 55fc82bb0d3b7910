// handleFileOpened: puts the file of an open that the engine completed while backup
// mode is on into continuous operation, unless it is excluded or already in it.
//
// Runs on the engine thread that completed the open, on several at once, without the
// on/off lock: it counts itself as an open in progress before it reads the state, so
// OFF either waits for it or it sees OFF's state and sends nothing. Failures set the
// error flag and are logged; only a count that cannot be taken raises
// (vq::ResultException). Blocks on the engine's requests and the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/hook_abi.h"

// `open` is the open's block after the engine answered it with 0. Returns the state
// read when it was not on, else 0; the callback ignores it.
int32_t handleFileOpened(const vcde::hook::EngineRequestBlock* open);
