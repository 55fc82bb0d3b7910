// The handler's three hook exports, which the engine calls once each, in this order:
// lpHookInit (the hand-shake), hookStartup (binds the engine's services, registers
// the callback and decides between the off state and the post-crash roll-in) and, at
// engine shut-down, hookClnUp; and checkDurableListAtStartup, that decision.
//
// The engine calls them one after the other, never at once. hookStartup writes the
// service bindings before it registers the callback; they are read without a lock
// afterwards. hookStartup blocks while its log entries and the durable list's
// presence test reach the disk; hookClnUp waits up to kRollInStopWaitMs for a roll-in
// still running. No exception leaves them.
#pragma once

#include <cstdint>

#include "classlib/pcom/vq_dll_export.h"
#include "platform/vcde/hook_abi.h"

// What hookStartup answers when the table lacks one of the services it binds: the
// handler would otherwise call through an empty binding later.
inline constexpr int32_t kHookStartupMissingService = -2;
// How long hookClnUp waits for a roll-in it asked to stop.
inline constexpr uint32_t kRollInStopWaitMs = 5000;

// Stores kHookInitOutWord through `out`; for version 2 and request kind 1 writes the
// 27-byte response and answers 0, otherwise answers 1 and leaves the response alone
// (also when the time stamp has no local calendar time).
VQ_DLL_EXPORT int32_t lpHookInit(uint32_t version, const void* request, void* response, uint32_t* out);

// 0 after a full start; -1 without a 0x8106 item; the nonzero answer of 0x8106 (the
// log is then not opened); kHookStartupMissingService, with nothing bound from step 4
// on and no callback registered, when any of the other eight items is missing.
VQ_DLL_EXPORT int32_t hookStartup(const vcde::hook::HookItem* items, uint32_t count);

// Stops a running roll-in at its next wait and waits for it to end, unregisters the
// callback when it was registered, destroys the on/off lock and releases the module's
// objects. Answers 0.
VQ_DLL_EXPORT int32_t hookClnUp(uint32_t unused);

// The start-up state check: off when there is no durable list of an earlier run,
// otherwise post-crash recovery with the roll-in started. A list whose location
// cannot be read is logged and leaves the state as it is; nothing raises.
void checkDurableListAtStartup();
