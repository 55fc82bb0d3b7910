// FakeZmi: a management library without a library, for tests of the binding that link
// the package's archive. Made, it becomes the binding's loader (zmi_loader.h) with
// nothing bound; gone, it unbinds and puts the previous loader back.
//
// Its 24 entries answer a scripted status or raise, in the order scripted, and 0 once
// the script of an entry is used up; each call is counted and its arguments kept as
// texts (8-bit texts as they are, numbers in decimal, out-pointers left out).
// VlConnectServer hands out the handles 101, 102, ... on success. The library can be
// absent (its load fails with ERROR_MOD_NOT_FOUND) and single entries missing.
// Thread-safe: every call and every script step runs under one lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/core/zmi_loader.h"

namespace vl::testing {

class FakeZmi : public zmi::ZmiLoader {
 public:
  FakeZmi();
  ~FakeZmi() override;
  FakeZmi(const FakeZmi&) = delete;
  FakeZmi& operator=(const FakeZmi&) = delete;

  void SetPresent(bool present);
  void RemoveEntry(const std::string& entry);
  // The next `times` calls of the entry answer `status`.
  void Answer(const std::string& entry, uint16_t status, int times = 1);
  // The next call of the entry raises vcl::Exception.
  void Raise(const std::string& entry);

  int Calls(const std::string& entry) const;
  std::vector<std::vector<std::string>> Arguments(const std::string& entry) const;
  int Loads() const;
  int Frees() const;

  // The entries' side.
  uint16_t Enter(int entry, std::vector<std::string> arguments);
  int32_t NextHandle();

  void* Load(const char16_t* name) override;
  zmi::ZmiEntryAddress Lookup(void* module, const char* name) override;
  void Free(void* module) override;

 private:
  struct Step {
    uint16_t status = 0;
    bool raise = false;
  };
  struct EntryState {
    bool missing = false;
    std::deque<Step> script;
    int calls = 0;
    std::vector<std::vector<std::string>> arguments;
  };
  EntryState& State(const std::string& entry);
  const EntryState* Find(const std::string& entry) const;

  mutable std::mutex mutex_;
  bool present_ = true;
  int loads_ = 0;
  int frees_ = 0;
  int32_t next_handle_ = 101;
  std::map<std::string, EntryState> entries_;
  zmi::ZmiLoader* previous_ = nullptr;
};

}  // namespace vl::testing
