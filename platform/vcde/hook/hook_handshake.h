// The engine's side of a hook module's hand-shake (lpHookInit).
//
// The engine sends a request of kind 1 with the current time, its own 8 header bytes
// and 16 random bytes, with hand-shake version 2 (both changeable by HookSettings for
// tests), and accepts the module only when the call answers 0 and all 27 response
// bytes are what expectedHookInitResponse computes. Stateless; blocks only as long as
// the module's lpHookInit does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcde/hook/hook_settings.h"
#include "platform/vcde/hook_abi.h"

namespace vcde::hook {

struct HandshakeResult {
  bool accepted = false;
  uint32_t outWord = 0;  // what lpHookInit wrote through its out pointer (4096 from the handler)
  std::string why;       // for the log, when refused
};

HandshakeResult shakeHands(HookInitFn init, const HookSettings& settings);

}  // namespace vcde::hook
