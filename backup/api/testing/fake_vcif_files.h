// The test side of the fake client interface's file mode (fake_vcif.h): the script a
// test writes beside the installed fake before a program of another process loads
// it, and the trace that program's calls leave there.
//
// Plain functions on the calling thread; they block on the disk only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/api/testing/fake_vcif.h"

namespace vlbackupapi::testing {

// One scripted answer of the file mode: with a reply, the handler's reply character
// and a zero byte; without one (0), the buffers stay as the caller sent them.
struct FakeVcifFileAnswer {
  uint32_t operation;
  uint16_t status;
  char reply = 0;
};

// One traced call of vcdeID: the operation, the key number and the first data byte
// (the command letter of a backup command, or the reply its reset carries).
struct FakeVcifTracedCall {
  uint32_t operation;
  int32_t keyNumber;
  char letter;

  bool operator==(const FakeVcifTracedCall&) const = default;
};

// Writes the script beside the fake installed in `folder` (a host path), replacing
// any earlier one.
inline void writeFakeVcifScript(const std::string& folder, const std::vector<FakeVcifFileAnswer>& answers) {
  std::ofstream script(folder + "/" + kFakeVcifScriptName, std::ios::trunc);
  for (const FakeVcifFileAnswer& answer : answers) {
    script << answer.operation << ' ' << answer.status;
    if (answer.reply != 0) script << ' ' << answer.reply;
    script << '\n';
  }
}

// The vcdeID calls the trace in `folder` holds, in order (none when it is missing).
inline std::vector<FakeVcifTracedCall> readFakeVcifTrace(const std::string& folder) {
  std::vector<FakeVcifTracedCall> calls;
  std::ifstream trace(folder + "/" + kFakeVcifTraceName);
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    std::string entry, data;
    FakeVcifTracedCall call{};
    if (!(fields >> entry >> call.operation >> call.keyNumber) || entry != "vcdeID") continue;
    fields >> data;
    call.letter = data.size() >= 2 ? char(std::stoi(data.substr(0, 2), nullptr, 16)) : 0;
    calls.push_back(call);
  }
  return calls;
}

// Removes the trace in `folder`, so that the next run starts a fresh one.
inline void removeFakeVcifTrace(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove(folder + "/" + kFakeVcifTraceName, ignored);
}

}  // namespace vlbackupapi::testing
