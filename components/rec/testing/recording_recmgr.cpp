/*
 * Swaps the entries of the record-access call table for functions of one shape: describe the
 * arguments, let Answer take a script rule or the saved real entry, note what the call wrote, and
 * log it. The entries are plain functions with no context argument, so they find the live recorder
 * through the file's `current` pointer, which the constructor sets and the destructor clears. Next
 * numbers a call by the log, so an entry must ask for its rule before it logs itself.
 */
#include "components/rec/testing/recording_recmgr.h"

#include <cstring>
#include <stdexcept>

namespace vlrec::testing {
namespace {

RecordingRecmgr* current = nullptr;

// A null pointer gives null without quotes, so it differs in the log from the text "null".
std::string Quoted(const char* text) { return text == nullptr ? "null" : "\"" + std::string(text) + "\""; }

// Runs the rule for this call, or the real entry.
template <class Real>
int32_t Answer(const std::string& name, std::initializer_list<void*> pointers, Real real) {
  // The rule points into rules_, so a fill must not call Script: a growing vector would move the
  // rule while it is in use.
  const RecordingRecmgr::Rule* rule = RecordingRecmgr::Current().Next(name);
  if (rule == nullptr) return real();
  std::vector<void*> list(pointers);
  if (rule->fill) rule->fill(list);
  return rule->status;
}

int32_t BeginSession(void* slot, const char* user, const char* password, const char* third) {
  RecordedCall call{"RovaBeginSession", {"slot", Quoted(user), Quoted(password), Quoted(third)}, {}, 0};
  RecordingRecmgr& recorder = RecordingRecmgr::Current();
  call.status = Answer(call.name, {slot}, [&] { return recorder.Real().RovaBeginSession(slot, user, password, third); });
  // The slot is copied out whatever the status, so after a failed call this is the value the slot
  // was left with.
  if (slot != nullptr) {
    uint32_t handle = 0;
    std::memcpy(&handle, slot, sizeof handle);
    call.out = std::to_string(handle);
  }
  recorder.Log(std::move(call));
  // The call was moved into the log, so its status is read back from there.
  return recorder.Calls().back().status;
}

int32_t EndSession(uint32_t session) {
  RecordedCall call{"RovaEndSession", {std::to_string(session)}, {}, 0};
  RecordingRecmgr& recorder = RecordingRecmgr::Current();
  call.status = Answer(call.name, {}, [&] { return recorder.Real().RovaEndSession(session); });
  recorder.Log(call);
  return call.status;
}

int32_t SetSessionOption(uint32_t session, int32_t kind, intptr_t value, intptr_t fourth) {
  RecordedCall call{"RovaSetSessionOption",
                    {std::to_string(session), std::to_string(kind), std::to_string(value), std::to_string(fourth)},
                    {},
                    0};
  RecordingRecmgr& recorder = RecordingRecmgr::Current();
  call.status =
      Answer(call.name, {}, [&] { return recorder.Real().RovaSetSessionOption(session, kind, value, fourth); });
  recorder.Log(call);
  return call.status;
}

int32_t GetExtErrStr(uint32_t session, int32_t code, char* buffer, int32_t size, int32_t* length) {
  RecordedCall call{"RovaGetExtErrStr",
                    {std::to_string(session), std::to_string(code), "buffer", std::to_string(size), "length"},
                    {},
                    0};
  RecordingRecmgr& recorder = RecordingRecmgr::Current();
  call.status = Answer(call.name, {buffer, length},
                       [&] { return recorder.Real().RovaGetExtErrStr(session, code, buffer, size, length); });
  // strnlen stops at `size`, so a buffer filled without a terminating zero is not read past its
  // end.
  if (buffer != nullptr && size > 0) call.out.assign(buffer, strnlen(buffer, size_t(size)));
  recorder.Log(call);
  return call.status;
}

}  // namespace

std::string RecordedCall::Text() const {
  std::string text = name + "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
  return text + ")";
}

RecordingRecmgr::RecordingRecmgr() : real_(RecmgrApi()) {
  // A second recorder would save the recording entries as the real ones, and a call through would
  // then call itself without end. The throw comes before the table is changed, so the first
  // recorder stays in force.
  if (current != nullptr) throw std::logic_error("one RecordingRecmgr at a time");
  current = this;
  RecmgrApi() = RecmgrCalls{&BeginSession, &EndSession, &SetSessionOption, &GetExtErrStr};
}

RecordingRecmgr::~RecordingRecmgr() {
  RecmgrApi() = real_;
  current = nullptr;
}

RecordingRecmgr& RecordingRecmgr::Current() {
  if (current == nullptr) throw std::logic_error("a recording entry without its RecordingRecmgr");
  return *current;
}

void RecordingRecmgr::Script(std::string name, int nth, int32_t status, Fill fill) {
  rules_.push_back(Rule{std::move(name), nth, status, std::move(fill)});
}

// The number is one more than the logged calls of that name: after two logged calls this is the
// third, and a rule with nth 3 wins over one with 0, whatever their order. Of several rules with 0
// the last one counts. Clear empties the log, so numbering starts again at 1.
const RecordingRecmgr::Rule* RecordingRecmgr::Next(const std::string& name) {
  int nth = 1;
  for (const RecordedCall& call : calls_) nth += call.name == name ? 1 : 0;
  const Rule* every = nullptr;
  for (const Rule& rule : rules_) {
    if (rule.name != name) continue;
    if (rule.nth == nth) return &rule;
    if (rule.nth == 0) every = &rule;
  }
  return every;
}

std::vector<RecordedCall> RecordingRecmgr::CallsOf(std::string_view name) const {
  std::vector<RecordedCall> found;
  for (const RecordedCall& call : calls_) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

}  // namespace vlrec::testing
