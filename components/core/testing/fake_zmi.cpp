/*
 * Plays the management library for the binding. Lookup hands out addresses of static functions,
 * and each of these turns its arguments into texts and passes them to Enter on the living FakeZmi,
 * which records the call and plays the next scripted step. An entry's number ties it all together:
 * it is the place in kEntries, the template argument of the function and the index into
 * ZmiEntryNames, whose name is the key of the recorded state.
 */
#include "components/core/testing/fake_zmi.h"

#include <atomic>
#include <stdexcept>
#include <type_traits>

#include "components/core/zmi.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/win32/win_types.h"

namespace vl::testing {
namespace {

// The entries are plain functions without a context argument, so this is how they reach their
// object. It is atomic because they read it before they take any lock.
std::atomic<FakeZmi*> current{nullptr};

FakeZmi& Current() {
  FakeZmi* fake = current.load();
  if (fake == nullptr) throw std::logic_error("a fake management entry ran without its FakeZmi");
  return *fake;
}

// A null text is shown in its own way, so that a test can tell it from an empty one.
std::string Show(const char* text) { return text != nullptr ? std::string(text) : std::string("(nil)"); }
template <class T>
  requires std::is_integral_v<T>
std::string Show(T value) {
  return std::to_string(static_cast<int64_t>(value));
}

// Left undefined on purpose: only functions that return uint16_t match the specialization below,
// and any other signature fails to compile.
template <int I, class Function>
struct FakeEntry;

// Out-pointers are left out of the arguments kept.
template <int I, class... Args>
struct FakeEntry<I, uint16_t(Args...)> {
  // The index is part of the type, so two entries with the same signature still get separate
  // functions and report their own numbers.
  static uint16_t Call(Args... args) {
    std::vector<std::string> shown;
    auto keep = [&shown](auto value) {
      // Of the pointers, only const char* is kept; a plain char* counts as an output buffer. A
      // call with the text "srv", the number 5 and a char* buffer is kept as "srv" and "5".
      if constexpr (!std::is_pointer_v<decltype(value)> || std::is_same_v<decltype(value), const char*>) {
        shown.push_back(Show(value));
      }
    };
    (keep(args), ...);
    return Current().Enter(I, std::move(shown));
  }
};

// Written by hand because it has a result to fill in. On a failing status or a scripted raise the
// handle is left untouched and no handle number is used up.
uint16_t Connect(const char* server, const char* user, const char* password, int32_t* handle) {
  uint16_t status = Current().Enter(0, {Show(server), Show(user), Show(password)});
  if (status == 0) *handle = Current().NextHandle();
  return status;
}

template <int I, class Function>
zmi::ZmiEntryAddress Address() {
  // The cast drops the signature, so the caller has to cast back to exactly this one before
  // calling.
  return reinterpret_cast<zmi::ZmiEntryAddress>(&FakeEntry<I, Function>::Call);
}

// In the binding's order. The library's prototypes: the wrappers' own, but VlStop takes
// its 0 by value.
const zmi::ZmiEntryAddress kEntries[] = {
    reinterpret_cast<zmi::ZmiEntryAddress>(&Connect),
    Address<1, decltype(::VlDisconnect)>(),
    Address<2, decltype(::VlGetServerName)>(),
    Address<3, decltype(::VlStart)>(),
    Address<4, uint16_t(int32_t)>(),
    Address<5, decltype(::VlGetDbNamesData)>(),
    Address<6, decltype(::VlFreeDbNamesData)>(),
    Address<7, decltype(::VlGetDbName)>(),
    Address<8, decltype(::VlCreateDatabase)>(),
    Address<9, decltype(::VlDropDatabase)>(),
    Address<10, decltype(::VlModifyDatabase)>(),
    Address<11, decltype(::VlCheckDbInfo)>(),
    Address<12, decltype(::VlGetDbServerName)>(),
    Address<13, decltype(::VlGetDbFlags)>(),
    Address<14, decltype(::VlGetDbDictionaryPath)>(),
    Address<15, decltype(::VlGetDbDataPath)>(),
    Address<16, decltype(::VlGetDSN)>(),
    Address<17, decltype(::VlCountDSNs)>(),
    Address<18, decltype(::VlListDSNs)>(),
    Address<19, decltype(::VlCreateDSN)>(),
    Address<20, decltype(::VlDeleteDSN)>(),
    Address<21, decltype(::VlGetDSNEx)>(),
    Address<22, decltype(::VlModifyDSN)>(),
    Address<23, decltype(::VlGetEngineInformation)>(),
};

}  // namespace

FakeZmi::FakeZmi() {
  // Whatever the previous loader had bound is released before this one takes over, so that no old
  // address stays in use.
  zmi::UnloadZmiLibrary();
  previous_ = zmi::SetZmiLoader(this);
  current.store(this);
}

FakeZmi::~FakeZmi() {
  // Unbinding comes first, while this object is still the loader and can still be reached; only
  // then is the previous loader put back.
  zmi::UnloadZmiLibrary();
  zmi::SetZmiLoader(previous_);
  current.store(nullptr);
}

void FakeZmi::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void FakeZmi::RemoveEntry(const std::string& entry) {
  std::lock_guard lock(mutex_);
  State(entry).missing = true;
}

void FakeZmi::Answer(const std::string& entry, uint16_t status, int times) {
  std::lock_guard lock(mutex_);
  // Steps join the end of the script, after those already waiting. The entry's name is not
  // checked, so a misspelled one is accepted and its script is never played.
  for (int i = 0; i < times; ++i) State(entry).script.push_back({status, false});
}

void FakeZmi::Raise(const std::string& entry) {
  std::lock_guard lock(mutex_);
  State(entry).script.push_back({0, true});
}

int FakeZmi::Calls(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  const EntryState* state = Find(entry);
  return state != nullptr ? state->calls : 0;
}

std::vector<std::vector<std::string>> FakeZmi::Arguments(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  const EntryState* state = Find(entry);
  return state != nullptr ? state->arguments : std::vector<std::vector<std::string>>{};
}

int FakeZmi::Loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

int FakeZmi::Frees() const {
  std::lock_guard lock(mutex_);
  return frees_;
}

// Counts and records the call before the outcome is known, so a raising call shows up too. With
// status 7004 scripted twice and then a raise for VlConnectServer, four calls give 7004, 7004, an
// exception and 0, and the last hands out 101 as the first handle.
uint16_t FakeZmi::Enter(int entry, std::vector<std::string> arguments) {
  Step step;
  {
    std::lock_guard lock(mutex_);
    EntryState& state = State(zmi::ZmiEntryNames()[entry]);
    ++state.calls;
    state.arguments.push_back(std::move(arguments));
    if (!state.script.empty()) {
      step = state.script.front();
      state.script.pop_front();
    }
  }
  if (step.raise) throw vcl::Exception(u"scripted failure of the management library");
  return step.status;
}

int32_t FakeZmi::NextHandle() {
  std::lock_guard lock(mutex_);
  return next_handle_++;
}

void* FakeZmi::Load(const char16_t*) {
  std::lock_guard lock(mutex_);
  ++loads_;
  if (!present_) {
    // Set as a failed system load would, so that the reason can be read with GetLastError. The
    // attempt has been counted all the same.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Any non-null value would do as the module; Lookup and Free ignore it.
  return this;
}

zmi::ZmiEntryAddress FakeZmi::Lookup(void*, const char* name) {
  std::lock_guard lock(mutex_);
  const std::string wanted(name);
  const EntryState* state = Find(wanted);
  if (state != nullptr && state->missing) return nullptr;
  const std::span<const char* const> names = zmi::ZmiEntryNames();
  // Names and addresses are paired by position, so kEntries has to keep the order of
  // ZmiEntryNames. The double bound keeps the search inside both if their lengths differ.
  for (size_t i = 0; i < names.size() && i < std::size(kEntries); ++i) {
    if (wanted == names[i]) return kEntries[i];
  }
  return nullptr;
}

void FakeZmi::Free(void*) {
  std::lock_guard lock(mutex_);
  // There is nothing to release: the module is this object, which belongs to the test.
  ++frees_;
}

FakeZmi::EntryState& FakeZmi::State(const std::string& entry) { return entries_[entry]; }

// Unlike State, it adds no record, so asking about an entry that was never used changes nothing.
// Both expect the caller to hold the lock.
const FakeZmi::EntryState* FakeZmi::Find(const std::string& entry) const {
  auto it = entries_.find(entry);
  return it != entries_.end() ? &it->second : nullptr;
}

}  // namespace vl::testing
