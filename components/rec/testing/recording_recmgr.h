// RecordingRecmgr: for a test's duration, puts recording entries in place of the call
// table's (components/rec/recmgr_api.h). Every call is logged with its arguments (texts
// copied, out-arguments as the call left them) and its answer, then calls through to
// the real library, unless a script rule says "the n-th call of X answers S": then the
// rule's fill (if any) writes the out-arguments and the library is not called.
//
// One recorder at a time; its calls come from the test's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/rec/recmgr_api.h"

namespace vlrec::testing {

struct RecordedCall {
  std::string name;
  // Each argument as text: numbers in decimal, texts in double quotes, a handle slot
  // as "slot", a buffer as "buffer".
  std::vector<std::string> args;
  // What the call wrote: the handle in a slot, the text in a buffer.
  std::string out;
  int32_t status = 0;
  // "Name(arg, arg, ...)".
  std::string Text() const;
};

class RecordingRecmgr {
 public:
  // Gets the pointer arguments of the call, in order.
  using Fill = std::function<void(std::span<void* const> pointers)>;

  RecordingRecmgr();
  ~RecordingRecmgr();
  RecordingRecmgr(const RecordingRecmgr&) = delete;
  RecordingRecmgr& operator=(const RecordingRecmgr&) = delete;

  // The `nth` call of `name` (counted from 1; 0: every call without a rule of its own)
  // answers `status` after `fill`, without calling the library.
  void Script(std::string name, int nth, int32_t status, Fill fill = {});

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  std::vector<RecordedCall> CallsOf(std::string_view name) const;
  void Clear() { calls_.clear(); }

  // For the recording entries.
  struct Rule {
    std::string name;
    int nth;
    int32_t status;
    Fill fill;
  };
  static RecordingRecmgr& Current();
  // The rule for the next call of `name`, nil when it calls through; counts the call.
  const Rule* Next(const std::string& name);
  void Log(RecordedCall call) { calls_.push_back(std::move(call)); }
  const RecmgrCalls& Real() const { return real_; }

 private:
  RecmgrCalls real_;
  std::vector<Rule> rules_;
  std::vector<RecordedCall> calls_;
};

}  // namespace vlrec::testing
