/*
 * Builds a hand-shake request, works out the response it must produce, and compares that with what
 * the module's init function writes. The expected bytes are computed from the same request before
 * the call, so init runs only when there is something to compare with. A refusal comes back as a
 * result with accepted still false and the reason in why.
 */
#include "platform/vcde/hook/hook_handshake.h"

#include <sys/random.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace vcde::hook {

namespace {

// The engine's header bytes: u16 11, 30, 51, 0.
constexpr uint8_t kEngineHeader[kHookInitHeaderSize] = {11, 0, 30, 0, 51, 0, 0, 0};
constexpr uint8_t kVariableLength = 16;

// Multi-byte fields are written low byte first whatever the host's byte order, so kind 1 becomes
// the bytes 1, 0.
std::vector<uint8_t> makeRequest(int16_t kind) {
  std::vector<uint8_t> request(kHookInitVariableOffset + kVariableLength);
  request[kHookInitKindOffset] = uint8_t(kind);
  request[kHookInitKindOffset + 1] = uint8_t(uint16_t(kind) >> 8);
  int64_t now = int64_t(std::time(nullptr));
  for (size_t i = 0; i < 8; ++i) request[kHookInitTimeOffset + i] = uint8_t(uint64_t(now) >> (8 * i));
  std::copy(std::begin(kEngineHeader), std::end(kEngineHeader), request.begin() + kHookInitHeaderOffset);
  request[kHookInitLengthOffset] = kVariableLength;
  // Random bytes only make a recorded answer useless; should the call fail, the zeros
  // left there still make a valid request.
  ssize_t ignored = getrandom(request.data() + kHookInitVariableOffset, kVariableLength, 0);
  (void)ignored;
  return request;
}

}  // namespace

HandshakeResult shakeHands(HookInitFn init, const HookSettings& settings) {
  HandshakeResult r;
  std::vector<uint8_t> request = makeRequest(settings.handshakeKind);
  HookInitResponse expected{};
  if (!expectedHookInitResponse(request, expected)) {
    r.why = "no local time for the request";
    return r;
  }
  HookInitResponse response{};
  // The out word goes straight into the result, so it is kept for refused modules too.
  int32_t answer = init(settings.handshakeVersion, request.data(), response.data(), &r.outWord);
  if (answer != 0) {
    r.why = "lpHookInit answered " + std::to_string(answer);
  } else if (response != expected) {
    r.why = "the response differs from the expected one";
  } else {
    r.accepted = true;
  }
  return r;
}

}  // namespace vcde::hook
