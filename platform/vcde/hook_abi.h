// The engine's hook ABI: what a hook module and the engine that loads it share.
//
// A hook module exports lpHookInit (the hand-shake), hookStartup (receives the table
// of service items) and hookClnUp (engine shut-down); it registers one callback that
// the engine then calls for every client request. The types here are the binary
// contract between both sides (x64 layouts, packed, little-endian), and the expected
// hand-shake response is computed here once, so the engine and the module cannot
// disagree about it. Self-contained (standard headers only). Plain data and pure
// functions: thread-safe, nothing blocks.
//
// Ownership: a request block belongs to whoever made it (the engine for a client's
// request, the module for the blocks it builds); every pointer in it names memory of
// that owner and stays valid while the block is in use. A block holds no back-pointer
// to itself, so a byte-wise copy of a block is as good as the original. A packed block
// or item may sit at any address: read and write its fields by value and never bind a
// reference or pointer to one (std::min and the test macros take references).
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vcde::hook {

#pragma pack(push, 1)

// The engine's request block as the callback and the services see it.
struct EngineRequestBlock {
  uint32_t tag;          //  0  kRequestBlockTag; the module never reads it
  uint32_t op;           //  4  operation code (lock bias in hundreds)
  uint8_t* posBlock;     //  8  -> 128 bytes
  uint8_t* data;         // 16  data buffer
  uint32_t* dataLen;     // 24  data length, in and out
  uint32_t dataBufSize;  // 32  room of the data buffer
  uint32_t keyBufSize;   // 36  room of the key buffer
  uint8_t* key;          // 40  key buffer
  uint32_t* keyLen;      // 48  key length, in and out
  int32_t keyNumber;     // 56
  uint16_t status;       // 60
  uint16_t flags;        // 62  kBuiltByEngine, kBuiltForClient
  void* client;          // 64  the engine's session of the request's client
  uint16_t reserved;     // 72  0
};

// One entry of the service table handed to hookStartup.
struct HookItem {
  uint32_t id;
  void* fn;
};

#pragma pack(pop)

static_assert(sizeof(EngineRequestBlock) == 74);
static_assert(offsetof(EngineRequestBlock, op) == 4 && offsetof(EngineRequestBlock, posBlock) == 8 &&
              offsetof(EngineRequestBlock, data) == 16 && offsetof(EngineRequestBlock, dataLen) == 24 &&
              offsetof(EngineRequestBlock, dataBufSize) == 32 && offsetof(EngineRequestBlock, keyBufSize) == 36 &&
              offsetof(EngineRequestBlock, key) == 40 && offsetof(EngineRequestBlock, keyLen) == 48 &&
              offsetof(EngineRequestBlock, keyNumber) == 56 && offsetof(EngineRequestBlock, status) == 60 &&
              offsetof(EngineRequestBlock, flags) == 62 && offsetof(EngineRequestBlock, client) == 64 &&
              offsetof(EngineRequestBlock, reserved) == 72);
static_assert(sizeof(HookItem) == 12);

inline constexpr uint32_t kRequestBlockTag = 0x31425245;  // "ERB1"
inline constexpr size_t kPositionBlockSize = 128;

// Bits of EngineRequestBlock::flags.
inline constexpr uint16_t kBuiltByEngine = 0x0001;   // by HOOK_BUILD_REQUEST
inline constexpr uint16_t kBuiltForClient = 0x0002;  // by HOOK_BUILD_CLIENT_REQUEST

// Service ids of the table.
inline constexpr uint32_t HOOK_BUILD_REQUEST = 0x8100;
inline constexpr uint32_t HOOK_RELEASE_REQUEST = 0x8101;
inline constexpr uint32_t HOOK_PASS_REQUEST = 0x8102;
inline constexpr uint32_t HOOK_EXECUTE_REQUEST = 0x8103;
inline constexpr uint32_t HOOK_REGISTER_CALLBACK = 0x8104;
inline constexpr uint32_t HOOK_UNREGISTER_CALLBACK = 0x8105;
inline constexpr uint32_t HOOK_STARTUP_QUERY = 0x8106;
inline constexpr uint32_t HOOK_GET_CODE_PAGE = 0x810E;
inline constexpr uint32_t HOOK_BUILD_CLIENT_REQUEST = 0x8112;

extern "C" {

// The registered callback; the engine keeps the low 16 bits of the result as the
// request's final status.
using HookCallback = uint32_t (*)(EngineRequestBlock* block);

// The module's three entries.
using HookInitFn = int32_t (*)(uint32_t version, const void* request, void* response, uint32_t* out);
using HookStartupFn = int32_t (*)(const HookItem* items, uint32_t count);
using HookCleanUpFn = int32_t (*)(uint32_t unused);

// The services, by id.
using HookBuildRequestFn = int32_t (*)(EngineRequestBlock* block, uint32_t op, void* pos, void* data,
                                       uint32_t* dataLenPtr, uint32_t dataLen, void* key, uint32_t* keyLenPtr,
                                       uint32_t keyLen, int32_t keyNo, const uint8_t* clientId16);  // 0x8100, 0x8112
using HookReleaseRequestFn = int32_t (*)(EngineRequestBlock* block);                               // 0x8101
using HookRunRequestFn = uint16_t (*)(EngineRequestBlock* block);                                  // 0x8102, 0x8103
using HookCallbackServiceFn = int32_t (*)(HookCallback callback);                                  // 0x8104, 0x8105
using HookStartupQueryFn = int32_t (*)(int32_t one, uint32_t* out);                                // 0x8106
using HookGetCodePageFn = int32_t (*)(const EngineRequestBlock* block, uint32_t* codePage);        // 0x810E

}  // extern "C"

// The exported names of the three entries.
inline constexpr const char* kHookInitName = "lpHookInit";
inline constexpr const char* kHookStartupName = "hookStartup";
inline constexpr const char* kHookCleanUpName = "hookClnUp";

// The hand-shake. Request (HookInitRequest), packed: i16 kind, i64 time stamp, 8 header
// bytes, u8 length L, L bytes of variable part.
inline constexpr uint32_t kHookInitVersion = 2;
inline constexpr int16_t kHookInitKind = 1;
inline constexpr size_t kHookInitKindOffset = 0;
inline constexpr size_t kHookInitTimeOffset = 2;
inline constexpr size_t kHookInitHeaderOffset = 10;
inline constexpr size_t kHookInitHeaderSize = 8;
inline constexpr size_t kHookInitLengthOffset = 18;
inline constexpr size_t kHookInitVariableOffset = 19;
inline constexpr size_t kHookInitMaxRequestSize = kHookInitVariableOffset + 255;

// Response (HookInitResponse), 27 bytes: u16 0, u16 HOOK_INIT_MAGIC, u32 date product,
// u32 byte sum, u32 time-of-day product, the 11-byte signature.
inline constexpr size_t kHookInitResponseSize = 27;
inline constexpr size_t kHookInitMagicOffset = 2;
inline constexpr size_t kHookInitDateOffset = 4;
inline constexpr size_t kHookInitSumOffset = 8;
inline constexpr size_t kHookInitClockOffset = 12;
inline constexpr size_t kHookInitSignatureOffset = 16;
inline constexpr uint16_t HOOK_INIT_MAGIC = 0x534B;
inline constexpr char kHookInitSignature[] = "VQHOOKEH002";  // 11 bytes sent, no terminator
static_assert(sizeof kHookInitSignature - 1 == kHookInitResponseSize - kHookInitSignatureOffset);

// The out word the module writes in every call of lpHookInit.
inline constexpr uint32_t kHookInitOutWord = 4096;

using HookInitResponse = std::array<uint8_t, kHookInitResponseSize>;

// The response a module must give to `request` (its whole bytes). False when the
// request is shorter than its own length byte says, or its time stamp has no local
// calendar time; the kind is not looked at (the module checks it).
inline bool expectedHookInitResponse(std::span<const uint8_t> request, HookInitResponse& response) {
  if (request.size() < kHookInitVariableOffset) return false;
  size_t end = kHookInitVariableOffset + request[kHookInitLengthOffset];
  if (request.size() < end) return false;
  int64_t stamp = 0;
  for (size_t i = 0; i < 8; ++i) stamp |= int64_t(request[kHookInitTimeOffset + i]) << (8 * i);
  time_t clock = time_t(stamp);
  struct tm local {};
  if (localtime_r(&clock, &local) == nullptr) return false;
  uint32_t sum = 0;
  for (size_t i = kHookInitTimeOffset; i < end; ++i) sum += request[i];
  uint32_t date = uint32_t(local.tm_year + 1900) * uint32_t(local.tm_mon + 1) * uint32_t(local.tm_mday);
  uint32_t dayTime = uint32_t(local.tm_hour + 1) * uint32_t(local.tm_min + 1) * uint32_t(local.tm_sec + 1);
  auto put16 = [&](size_t at, uint16_t v) {
    response[at] = uint8_t(v);
    response[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) response[at + i] = uint8_t(v >> (8 * i));
  };
  put16(0, 0);
  put16(kHookInitMagicOffset, HOOK_INIT_MAGIC);
  put32(kHookInitDateOffset, date);
  put32(kHookInitSumOffset, sum);
  put32(kHookInitClockOffset, dayTime);
  std::memcpy(response.data() + kHookInitSignatureOffset, kHookInitSignature, sizeof kHookInitSignature - 1);
  return true;
}

}  // namespace vcde::hook
