// The scriptable fake of the engine's client interface library, for the backup API's
// tests: libfake_w64vcif.so exports the seven entries by their plain names, answers
// each request from a script and records every call with its argument bytes.
//
// A test links the library (so it can steer it through the control entries below)
// and installs it as `<InstallDir64>\bin\libw64vcif.so`; the binding then opens the
// same file and so the same instance. The fixture variant libfake_w64vcif_novcdeid.so
// lacks `vcdeID`. All entries are thread-safe (one lock inside); a held answer blocks
// its caller until fake_vcif_release, at most 30 seconds.
//
// File mode, for programs in other processes: when the file kFakeVcifScriptName lies
// beside the library as the process loaded it (so each installation, and each test
// root, has its own), the library queues its answers from there when it is loaded and
// appends every call to the file kFakeVcifTraceName beside it, besides its trace in
// memory. fake_vcif_files.h writes the script and reads the trace. The script has one
// answer per line, "<operation> <status> [<reply>]": a reply of one or two characters
// becomes the first two data bytes (a missing second one a zero byte) with the data
// length 2; without one the buffers stay untouched. The trace has one call per line:
// "vcdeID <operation> <key number> <data bytes on entry in hex, up to the buffer size
// and at most 16>" or "VcdeidAdmin <function>".
#pragma once

#include <cstdint>

#define FAKE_VCIF_API extern "C" __attribute__((visibility("default")))

// The files of the file mode, beside the library.
inline constexpr char kFakeVcifScriptName[] = "fake_vcif.script";
inline constexpr char kFakeVcifTraceName[] = "fake_vcif.trace";

// Which entry a traced call went to.
enum FakeVcifEntry : uint32_t {
  kFakeVcifRecordCall = 0,  // vcdeID
  kFakeVcifAdminCall = 6,   // VcdeidAdmin
};

// One traced call: the arguments and the bytes their buffers held on entry.
struct FakeVcifCall {
  uint32_t entry;
  // vcdeID
  uint32_t operation;
  uint8_t positionBlock[128];
  uint8_t data[16];  // the first bytes of the data buffer (up to its size)
  uint32_t dataLength;
  uint32_t dataBufferSize;
  uint8_t key[256];  // the first bytes of the key buffer (up to its size plus one)
  uint32_t keyLength;
  uint32_t keyBufferSize;
  int32_t keyNumber;
  uint8_t clientRecord[32];
  const void* positionAddress;
  const void* dataAddress;
  const void* keyAddress;
  const void* clientAddress;
  const void* dataLengthAddress;
  const void* keyLengthAddress;
  // VcdeidAdmin
  int32_t adminFunction;
  uint32_t adminLength;  // the length word on entry
};

// One scripted answer.
struct FakeVcifAnswer {
  uint16_t status;
  // When set, the first two data bytes become `reply` and the data length `dataLength`
  // (the engine stand-in leaves both untouched for an unanswered command).
  bool writeReply;
  uint8_t reply[2];
  uint32_t dataLength;
  // Blocks the call until fake_vcif_release.
  bool hold;
  // Throws a C++ exception out of the entry, as a misbehaving library would.
  bool raise;
};

// Clears the trace, the scripts and any hold; VcdeidAdmin answers status 0 with the
// answer word 0 again.
FAKE_VCIF_API void fake_vcif_reset();
// Queues `answer` for the next vcdeID request with `operation` (per operation, in
// order). Without a queued answer a request gets status 0 and its buffers untouched.
FAKE_VCIF_API void fake_vcif_push_answer(uint32_t operation, const FakeVcifAnswer* answer);
// What VcdeidAdmin answers from now on (status and answer word), and whether it holds.
FAKE_VCIF_API void fake_vcif_set_admin(uint16_t status, uint32_t answerWord, bool hold);
// The calls so far; fake_vcif_trace_at copies one, false beyond the end.
FAKE_VCIF_API uint32_t fake_vcif_trace_size();
FAKE_VCIF_API bool fake_vcif_trace_at(uint32_t index, FakeVcifCall* call);
// Waits until `count` calls are held (false after `timeoutMs`), and lets them all go.
FAKE_VCIF_API bool fake_vcif_wait_held(uint32_t count, uint32_t timeoutMs);
FAKE_VCIF_API void fake_vcif_release();
