// A hook module for the engine's own tests (libVcdePassThroughHook.so).
//
// Its hand-shake is correct (built with PASS_THROUGH_HOOK_OFF_BY_ONE, the byte sum of
// its response is one too high, as libVcdeOffByOneHook.so). hookStartup binds PASS,
// REGISTER_CALLBACK and UNREGISTER_CALLBACK and answers -2 without registering when
// one of them is missing; the callback hands every request on through a copy of the
// block (the engine must not find anything by the block's address) and returns the
// status with garbage in the upper half (the engine keeps the low 16 bits only).
//
// What it saw goes to <KORDB_ROOT>/pass_through_hook.log, one line per event appended
// with one write: "startup <item count>", "begin <op> <key>", "end <op> <key>
// <status>", "cleanup". Two version requests (op 26) steer it:
//   key 1: waits until another request has gone through the callback since this one
//          began, then hands on (answers 99 after 20 s without one: callbacks are
//          serialised);
//   key 2: sleeps 500 ms before handing on, so a test can stop the engine meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/vcde/hook_abi.h"

#define HOOK_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace vcde::hook;

constexpr uint32_t kVersionOp = 26;
constexpr int32_t kWaitForAnother = 1;
constexpr int32_t kSlow = 2;
constexpr uint16_t kStatusNoneCame = 99;

HookRunRequestFn g_pass = nullptr;
HookCallbackServiceFn g_unregister = nullptr;
std::atomic<uint64_t> g_completed{0};
std::string g_logPath;

void logLine(const std::string& line) {
  if (g_logPath.empty()) return;
  int fd = ::open(g_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

void* find(const HookItem* items, uint32_t count, uint32_t id) {
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].id == id && items[i].fn) return items[i].fn;
  }
  return nullptr;
}

// False when no other request went through the callback in time.
bool waitForAnother(uint64_t seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_completed.load() == seen) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

uint32_t passThrough(EngineRequestBlock* block) {
  uint32_t op = block->op;
  int32_t key = block->keyNumber;
  // Counted before the begin line: a test sends the other request once it sees that line.
  uint64_t seen = g_completed.load();
  logLine("begin " + std::to_string(op) + " " + std::to_string(key));
  bool steering = op % 100 == kVersionOp;
  uint16_t status;
  if (steering && key == kWaitForAnother && !waitForAnother(seen)) {
    status = kStatusNoneCame;
  } else {
    if (steering && key == kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EngineRequestBlock copy;
    std::memcpy(&copy, block, sizeof copy);
    status = g_pass(&copy);
  }
  logLine("end " + std::to_string(op) + " " + std::to_string(key) + " " + std::to_string(status));
  g_completed.fetch_add(1);
  return 0xABCD0000u | status;
}

}  // namespace

HOOK_API int32_t lpHookInit(uint32_t version, const void* request, void* response, uint32_t* out) {
  *out = kHookInitOutWord;
  const auto* bytes = static_cast<const uint8_t*>(request);
  int16_t kind = int16_t(bytes[kHookInitKindOffset] | bytes[kHookInitKindOffset + 1] << 8);
  if (version != kHookInitVersion || kind != kHookInitKind) return 1;
  HookInitResponse answer;
  size_t size = kHookInitVariableOffset + bytes[kHookInitLengthOffset];
  if (!expectedHookInitResponse(std::span<const uint8_t>(bytes, size), answer)) return 1;
#ifdef PASS_THROUGH_HOOK_OFF_BY_ONE
  ++answer[kHookInitSumOffset];
#endif
  std::memcpy(response, answer.data(), answer.size());
  return 0;
}

HOOK_API int32_t hookStartup(const HookItem* items, uint32_t count) {
  const char* root = std::getenv("KORDB_ROOT");
  if (root) g_logPath = std::string(root) + "/pass_through_hook.log";
  logLine("startup " + std::to_string(count));
  auto query = reinterpret_cast<HookStartupQueryFn>(find(items, count, HOOK_STARTUP_QUERY));
  if (!query) return -1;
  uint32_t version = 0;
  if (int32_t result = query(1, &version)) return result;
  g_pass = reinterpret_cast<HookRunRequestFn>(find(items, count, HOOK_PASS_REQUEST));
  auto registerCallback = reinterpret_cast<HookCallbackServiceFn>(find(items, count, HOOK_REGISTER_CALLBACK));
  g_unregister = reinterpret_cast<HookCallbackServiceFn>(find(items, count, HOOK_UNREGISTER_CALLBACK));
  if (!g_pass || !registerCallback || !g_unregister) return -2;
  return registerCallback(&passThrough);
}

HOOK_API int32_t hookClnUp(uint32_t) {
  if (g_unregister) g_unregister(&passThrough);
  logLine("cleanup");
  return 0;
}
