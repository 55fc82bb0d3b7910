// What the tests of OFF and of opened files share: a handler root laid out as
// installed with a fake engine host, fresh singletons for each test, the file table
// and "dfl.txt" as a test sees them, the log split into entries, and engine answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "platform/vcde/hook_abi.h"

namespace sweh::testing {

class OffTest : public ::testing::Test {
 protected:
  OffTest();
  ~OffTest() override;

  // Sets the state (0 on) and puts `names` into the file table and "dfl.txt", as an
  // earlier ON would have.
  void startWith(const std::vector<std::string>& names);
  void setState(int32_t state);
  int32_t state();
  uint16_t errorFlag();

  // The file table's names and the lines of "dfl.txt" ("<none>" when it is missing).
  std::set<std::string> table();
  std::string dfl();
  std::vector<LogEntry> log();

  // Turns archival logging on in the settings the handler reads.
  void setArchivalLogging();

  HandlerRoot root_;
  FakeEngineHost host_;
};

// The zero-terminated bytes of a backup command with `letter`, and two spare bytes.
std::vector<uint8_t> commandBytes(char letter);

// Answers an extended-status name query on `block` with `name`.
uint16_t answerName(vcde::hook::EngineRequestBlock* block, const std::string& name);
bool isNameQuery(const vcde::hook::EngineRequestBlock* block);
bool isContinuousOperation(const vcde::hook::EngineRequestBlock* block, int32_t key);
// Writes `answer` and a zero over the request's data buffer.
void writeAnswer(vcde::hook::EngineRequestBlock* block, const std::string& answer);
// The data buffer's text up to its first zero.
std::string dataText(const HostCall& call);

// The calls of EXECUTE that carry operation 42 with `key`.
std::vector<HostCall> coCalls(const FakeEngineHost& host, int32_t key);

}  // namespace sweh::testing
