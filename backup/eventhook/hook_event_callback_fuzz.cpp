// Fuzz entry for the engine callback: any operation code, key number, backup state and
// engine answer, data lengths around the buffer's size, and any data bytes, among them
// long lists of names. Nothing may escape, and every answer must be one the dispatch
// gives: the engine's, 22, 88 or 101, and a command's reply a reply character.
//
// Input: byte 0 the operation (a table index or, from 8 on, the byte itself), byte 1 the
// key number (signed), byte 2 the state (low 2 bits; 4 a state outside 0-3), what the
// engine answers (bits 3-4: 0, 3, 88 or a thrown exception) and, when bit 5 is set, the
// data (up to 32 bytes) repeated to kManyNames names; byte 3 how far the data length
// falls short of the buffer (0xFF: a null buffer); the rest the data buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vcde::hook::EngineRequestBlock;

constexpr uint32_t kOperations[] = {0, 64, 42, 142, 242, 200, 164, 5};
constexpr uint16_t kAnswers[] = {0, 3, 88};
// Long enough to cross every buffer's growth while one input stays well under a second
// (the dispatch tests hand on and log a list of 100,000 names).
constexpr size_t kManyNames = 1000;
// Longer texts are not repeated, so that one input stays a few megabytes.
constexpr size_t kLongestRepeated = 32;

struct Harness {
  Harness() : started(VQCLLibInit() == 0) {}
  // The handler's files and settings stay inside a root of their own.
  vqwin::testing::TempRoot root;
  sweh::testing::FakeEngineHost host;
  bool started;
};

void check(bool holds) {
  if (!holds) std::abort();
}

bool isReply(uint8_t byte) { return byte >= '0' && byte <= '5'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static Harness* harness = new Harness;
  if (!harness->started || size < 4) return 0;
  const uint32_t op = input[0] < 8 ? kOperations[input[0]] : input[0];
  const int32_t key = int8_t(input[1]);
  const uint8_t mode = input[2];
  const bool nullBuffer = input[3] == 0xFF;

  std::vector<uint8_t> data(input + 4, input + size);
  if ((mode & 0x20) != 0 && !data.empty() && data.size() <= kLongestRepeated) {
    const std::vector<uint8_t> name = data;
    data.reserve((name.size() + 1) * kManyNames);
    for (size_t i = 1; i < kManyNames; ++i) {
      data.push_back(',');
      data.insert(data.end(), name.begin(), name.end());
    }
  }
  const uint32_t shortBy = nullBuffer ? 0 : input[3] % 8;
  const uint32_t dataLen = uint32_t(data.size()) > shortBy ? uint32_t(data.size()) - shortBy : 0;
  if (nullBuffer) data.clear();

  CStateMgr::release();
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  if (state) state->setState(static_cast<BackupState>((mode & 0x04) != 0 ? 7 : mode & 0x03));

  const uint32_t answerIndex = (mode >> 3) & 0x03;
  const bool throws = answerIndex == 3;
  const uint16_t answer = throws ? 0 : kAnswers[answerIndex];
  harness->host.clearCalls();
  harness->host.pass = [throws, answer](EngineRequestBlock*) -> uint16_t {
    if (throws) throw std::runtime_error("scripted engine failure");
    return answer;
  };

  sweh::testing::InterceptedRequest request(op, key, data, dataLen);
  EngineRequestBlock* block = request.block();
  const bool command = isBackupOnCommand(block) || isBackupOffCommand(block) || isBackupStatusCommand(block);
  const uint8_t letter = command ? data[0] : 0;
  const uint32_t result = hookEventCallback(block);

  check(result == answer || result == 0 || result == 22 || result == 88 || result == 101);
  if (command) {
    check(request.data()[0] == letter || isReply(request.data()[0]));
    if (throws) check(result == (dataLen >= 2 ? 0u : 101u));
  } else if (throws) {
    check(result == 101 || result == 88);
  }
  return 0;
}
