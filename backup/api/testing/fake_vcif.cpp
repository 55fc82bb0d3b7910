// The scriptable fake client interface library (see fake_vcif.h).
#include "backup/api/testing/fake_vcif.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// C linkage keeps the names unmangled for lookup by plain name, and default visibility exports
// them even when the build hides symbols.
#define VCIF_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

// Guards a held call against a test that never releases it.
constexpr auto kHoldGuard = std::chrono::seconds(30);

// All state shared by the entries and the control functions, guarded by `lock`. `changed` signals
// both a newly held call and a release, so each waiter checks its own condition.
struct Script {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<FakeVcifCall> trace;
  std::map<uint32_t, std::deque<FakeVcifAnswer>> answers;
  uint16_t adminStatus = 0;
  uint32_t adminAnswer = 0;
  bool adminHold = false;
  uint32_t held = 0;
  uint64_t releases = 0;
  // File mode: where every call is appended; empty when the library has no script.
  std::string traceFile;
};

Script& script() {
  // Created on first use, which may be the load-time constructor below, and never freed, so calls
  // still running while the process exits find it intact.
  static Script* const s = new Script;  // lives as long as the process
  return *s;
}

// Appends one line to the trace file of the file mode; `s.lock` is held.
void appendToTraceFile(Script& s, const std::string& line) {
  if (s.traceFile.empty()) return;
  // Opening and closing around each line hands it to the system at once, so another process can
  // read it while this one still runs or is blocked in a held call.
  if (FILE* trace = std::fopen(s.traceFile.c_str(), "a")) {
    std::fprintf(trace, "%s\n", line.c_str());
    std::fclose(trace);
  }
}

std::string traceLine(const FakeVcifCall& call) {
  std::ostringstream line;
  if (call.entry == kFakeVcifAdminCall) {
    line << "VcdeidAdmin " << call.adminFunction;
    return line.str();
  }
  line << "vcdeID " << call.operation << ' ' << call.keyNumber << ' ';
  // Data "C\0" in a 2-byte buffer, sent with operation 42 and key number 0, gives "vcdeID 42 0
  // 4300". A null buffer shows no bytes, whatever its stated size.
  const size_t shown = call.dataAddress ? std::min<size_t>(call.dataBufferSize, sizeof call.data) : 0;
  char hex[3];
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", call.data[i]);
    line << hex;
  }
  return line.str();
}

// One script line, "<operation> <status> [<reply>]"; false for a line that is none.
bool parseScriptLine(const std::string& text, uint32_t* operation, FakeVcifAnswer* answer) {
  std::istringstream fields(text);
  std::string reply;
  // Both numbers must parse: "42" alone is rejected, while "42 0 A" gives status 0 and the reply
  // bytes 'A' and 0.
  if (!(fields >> *operation >> answer->status)) return false;
  if (fields >> reply) {
    answer->writeReply = true;
    answer->reply[0] = uint8_t(reply[0]);
    answer->reply[1] = reply.size() > 1 ? uint8_t(reply[1]) : 0;
    answer->dataLength = 2;
  }
  return true;
}

// The file mode starts when the library is loaded, before any call can come.
__attribute__((constructor)) void readScriptBesideLibrary() {
  Dl_info library{};
  // The address of a function in this library yields the path it was loaded under, which locates
  // the script of this particular installation.
  if (!dladdr(reinterpret_cast<void*>(&fake_vcif_reset), &library) || !library.dli_fname) return;
  const std::string path = library.dli_fname;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::ifstream in(folder + "/" + kFakeVcifScriptName);
  if (!in) return;
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  for (std::string text; std::getline(in, text);) {
    uint32_t operation = 0;
    FakeVcifAnswer answer{};
    if (parseScriptLine(text, &operation, &answer)) s.answers[operation].push_back(answer);
  }
  // Set only once a script was opened, so even an empty script turns the trace file on.
  // fake_vcif_reset drops the queued answers but keeps this path.
  s.traceFile = folder + "/" + kFakeVcifTraceName;
}

// Blocks until the next release; `guard` holds the script's lock.
void holdCall(Script& s, std::unique_lock<std::mutex>& guard) {
  // The count is noted before waiting. If it is 4, this call goes on at 5, and a call held after
  // that release waits for 6; a plain flag would let later calls slip through.
  uint64_t release = s.releases;
  ++s.held;
  s.changed.notify_all();
  // Waiting gives up the lock, so other calls and the control functions can proceed. After the
  // guard time the call simply continues with its answer.
  s.changed.wait_for(guard, kHoldGuard, [&] { return s.releases != release; });
  --s.held;
}

}  // namespace

#ifndef FAKE_VCIF_WITHOUT_VCDEID
// Records the request first, then takes its answer, and only then holds, throws or replies. A test
// can therefore inspect a held call in the trace before releasing it.
VCIF_ENTRY uint16_t vcdeID(uint32_t op, void* pos, void* data, uint32_t* dataLen, uint32_t dataBufSize, void* key,
                           uint32_t* keyLen, uint32_t keyBufSize, int32_t keyNo, void* clientRecord) {
  Script& s = script();
  std::unique_lock<std::mutex> guard(s.lock);
  FakeVcifCall call{};
  call.entry = kFakeVcifRecordCall;
  call.operation = op;
  if (pos) std::memcpy(call.positionBlock, pos, sizeof call.positionBlock);
  if (data) std::memcpy(call.data, data, std::min<size_t>(dataBufSize, sizeof call.data));
  call.dataLength = dataLen ? *dataLen : 0;
  call.dataBufferSize = dataBufSize;
  // Widening before the addition keeps a size of 0xFFFFFFFF from wrapping to 0. A size of 255
  // copies 256 bytes, so the caller's key buffer must have one byte more than the size it passes.
  if (key) std::memcpy(call.key, key, std::min<size_t>(size_t(keyBufSize) + 1, sizeof call.key));
  call.keyLength = keyLen ? *keyLen : 0;
  call.keyBufferSize = keyBufSize;
  call.keyNumber = keyNo;
  if (clientRecord) std::memcpy(call.clientRecord, clientRecord, sizeof call.clientRecord);
  call.positionAddress = pos;
  call.dataAddress = data;
  call.keyAddress = key;
  call.clientAddress = clientRecord;
  call.dataLengthAddress = dataLen;
  call.keyLengthAddress = keyLen;
  s.trace.push_back(call);
  appendToTraceFile(s, traceLine(call));

  FakeVcifAnswer answer{};
  auto queued = s.answers.find(op);
  if (queued != s.answers.end() && !queued->second.empty()) {
    // Copied and removed before any hold, because the lock is given up there and a reset may clear
    // the queues meanwhile.
    answer = queued->second.front();
    queued->second.pop_front();
  }
  if (answer.hold) holdCall(s, guard);
  // The hold comes first, so an answer with both flags blocks and then throws; unwinding releases
  // the lock.
  if (answer.raise) throw std::runtime_error("fake client interface failure");
  // A null or shorter buffer gets no reply and keeps its length word, but the status is still
  // returned.
  if (answer.writeReply && data && dataBufSize >= 2) {
    std::memcpy(data, answer.reply, 2);
    if (dataLen) *dataLen = answer.dataLength;
  }
  return answer.status;
}
#endif

// The answer word and status are read after the hold, so values set while the call is blocked are
// the ones it returns. The length word is only recorded, not changed.
VCIF_ENTRY uint16_t VcdeidAdmin(int32_t f, int32_t a, int32_t b, uint32_t* ans, uint32_t* len) {
  Script& s = script();
  std::unique_lock<std::mutex> guard(s.lock);
  FakeVcifCall call{};
  call.entry = kFakeVcifAdminCall;
  call.adminFunction = f;
  call.adminLength = len ? *len : 0;
  s.trace.push_back(call);
  appendToTraceFile(s, traceLine(call));
  if (s.adminHold) holdCall(s, guard);
  if (ans) *ans = s.adminAnswer;
  return s.adminStatus;
}

// Bound by the binding, never called by the backup API.
VCIF_ENTRY int32_t DBUGetInfo(void*, void*, void*, void*, void*, void*, void*) { return 1; }
VCIF_ENTRY int32_t DBUSetInfo(void*, void*, void*, void*, void*) { return 1; }
VCIF_ENTRY int32_t DBUStop(void*) { return 1; }
VCIF_ENTRY int32_t DBUGetVersion(void*, void*, void*, void*, void*) { return 1; }
VCIF_ENTRY int32_t HcmCtrl(void*, void*, void*) { return 1; }

// Advancing the release count lets blocked calls go. `held` is left alone because each woken call
// lowers it itself; zeroing it here would make those decrements wrap around.
void fake_vcif_reset() {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  s.trace.clear();
  s.answers.clear();
  s.adminStatus = 0;
  s.adminAnswer = 0;
  s.adminHold = false;
  ++s.releases;
  s.changed.notify_all();
}

void fake_vcif_push_answer(uint32_t operation, const FakeVcifAnswer* answer) {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  s.answers[operation].push_back(*answer);
}

void fake_vcif_set_admin(uint16_t status, uint32_t answerWord, bool hold) {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  s.adminStatus = status;
  s.adminAnswer = answerWord;
  // Affects calls that arrive later; one already blocked still needs a release.
  s.adminHold = hold;
}

uint32_t fake_vcif_trace_size() {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<uint32_t>(s.trace.size());
}

bool fake_vcif_trace_at(uint32_t index, FakeVcifCall* call) {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  // Beyond the end, `*call` stays as it was.
  if (index >= s.trace.size()) return false;
  *call = s.trace[index];
  return true;
}

bool fake_vcif_wait_held(uint32_t count, uint32_t timeoutMs) {
  Script& s = script();
  std::unique_lock<std::mutex> guard(s.lock);
  // The wait gives up the lock, without which no call could enter and be held. A count of 0 is met
  // at once.
  return s.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return s.held >= count; });
}

void fake_vcif_release() {
  Script& s = script();
  std::lock_guard<std::mutex> guard(s.lock);
  // A release with nothing held is not saved up: the next held call starts from the new count and
  // still blocks.
  ++s.releases;
  s.changed.notify_all();
}
