/*
 * Serves the named sequences through a C interface. A handle is the address of an OpenSequence,
 * kept in the library's set from open until close; the set tells close which handles are its own.
 * Comparison reads the sequence straight from the handle without the lock, so a handle must stay
 * open until the comparisons using it have returned.
 */
#include "platform/vlcoll/vlcoll.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/vlcoll/named_sequences.h"

namespace {

using vq::vlcoll::NamedSequence;

struct OpenSequence {
  NamedSequence sequence;
  int32_t value;  // the caller's, recorded
};

struct Library {
  std::mutex mutex;
  std::unordered_set<const OpenSequence*> open;  // the handles given and not closed
  std::atomic<void*> vcdeEntry{nullptr};
  std::atomic<uintptr_t> context{0};
};

Library& library() {
  static Library* instance = new Library;  // outlives every caller's static teardown
  return *instance;
}

}  // namespace

int32_t ISRInitVcde(void* vcdeEntry, uintptr_t context) {
  library().vcdeEntry = vcdeEntry;
  library().context = context;
  return 0;
}

int32_t ISROpen2(const char16_t name[16], int32_t value, uintptr_t* handle) {
  if (!name || !handle) return -1;
  std::string ascii;
  // Reads exactly 16 units whatever they hold, so the caller must pad the name with blanks; a zero
  // would count as a character and match no name.
  for (size_t i = 0; i < vq::vlcoll::kSequenceNameLength; ++i) {
    if (name[i] > 0x7F) return -1;  // every name is ASCII
    ascii += char(name[i]);
  }
  std::optional<NamedSequence> sequence = vq::vlcoll::namedSequence(ascii);
  if (!sequence) return -1;
  auto* opened = new (std::nothrow) OpenSequence{*sequence, value};
  if (!opened) return -2;
  {
    std::lock_guard lock(library().mutex);
    // A failed insert becomes -2 here, so that the exception doesn't leave through the C
    // interface.
    try {
      library().open.insert(opened);
    } catch (const std::bad_alloc&) {
      delete opened;
      return -2;
    }
  }
  *handle = reinterpret_cast<uintptr_t>(opened);
  return 0;
}

int32_t ISRstrcmpEx(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, uintptr_t handle,
                    uint32_t form) {
  const auto* opened = reinterpret_cast<const OpenSequence*>(handle);
  // A null pointer counts as an empty string, whatever its length says.
  std::span<const uint8_t> x(a, a ? aLength : 0), y(b, b ? bLength : 0);
  // Handle 0 compares as kBinary.
  return vq::vlcoll::compareNamed(opened ? opened->sequence : NamedSequence::kBinary, x, y, form);
}

int32_t ISRClose(uintptr_t handle) {
  const auto* opened = reinterpret_cast<const OpenSequence*>(handle);
  {
    std::lock_guard lock(library().mutex);
    // The set is searched by address alone, so an unknown handle is refused without being read.
    if (library().open.erase(opened) == 0) return -1;
  }
  delete opened;
  return 0;
}
