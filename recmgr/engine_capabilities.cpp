/*
 * Turns the engine's version answers into two process-wide flags. The first TvrnDecideCapabilities
 * call runs both queries under the once flag, while racing callers wait for it to finish. The
 * readers only load the atomics, so they answer false until a decision has been made.
 */
#include "recmgr/engine_capabilities.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct Record {
  uint8_t version;
  uint8_t revision;
};

// Offsets 0 and 2 of a 5-byte record are the low bytes of version and revision; the third record
// starts at byte 10.
Record recordAt(const uint8_t* answer, int index) { return {answer[5 * index], answer[5 * index + 2]}; }

// Version 8.50 or later, by the low bytes.
bool atLeast850(Record r) { return r.version >= 9 || (r.version == 8 && r.revision >= 50); }

struct Decision {
  std::once_flag once;
  std::atomic<bool> supportsUri{false};
  std::atomic<bool> isVersion850{false};
};

// Replaced only by the test seam, while nothing else uses it.
std::unique_ptr<Decision>& decision() {
  static std::unique_ptr<Decision> current = std::make_unique<Decision>();
  return current;
}

}  // namespace

bool TvrnVersionSupportsUri(const uint8_t* answer) {
  Record second = recordAt(answer, 1);
  Record third = recordAt(answer, 2);
  if (third.version != 0) return atLeast850(third);
  // Only an all-zero version and revision of the third record lets the second decide.
  const uint8_t* t = answer + 10;
  // The version's low byte is already known to be zero here, so only its high byte and the
  // revision remain to be checked.
  bool thirdEmpty = t[1] == 0 && t[2] == 0 && t[3] == 0;
  return thirdEmpty && atLeast850(second);
}

bool TvrnVersionIsLocal850(const uint8_t* answer) { return atLeast850(recordAt(answer, 1)); }

void TvrnDecideCapabilities(const TvrnVersionQuery& query) {
  Decision& d = *decision();
  std::call_once(d.once, [&] {
    uint8_t answer[kTvrnVersionAnswerBytes] = {};
    if (query(answer, sizeof answer) == 0) d.supportsUri.store(TvrnVersionSupportsUri(answer));
    uint8_t second[kTvrnVersionAnswerBytes] = {};
    if (query(second, sizeof second) == 0) d.isVersion850.store(TvrnVersionIsLocal850(second));
  });
}

bool TvrnSupportsUri() { return decision()->supportsUri.load(); }
bool TvrnIsVersion850() { return decision()->isVersion850.load(); }

// A used once_flag cannot be reset, so the whole Decision is replaced.
void TvrnForgetCapabilities() { decision() = std::make_unique<Decision>(); }
