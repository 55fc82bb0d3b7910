// keld::testing::KeldControl: the cache's user control codes as typed calls, sent
// through "\\.\KeldCache" from a user session as a management program sends them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ksim/io/user_path.h"

namespace keld::testing {

class KeldControl {
 public:
  // Opens the control device; open_status() tells whether it did.
  explicit KeldControl(ksim::UserSession& user);
  ~KeldControl();
  KeldControl(const KeldControl&) = delete;
  KeldControl& operator=(const KeldControl&) = delete;

  NTSTATUS open_status() const { return open_status_; }

  ksim::IoctlAnswer Send(ULONG code, std::span<const uint8_t> input = {}, ULONG output = 0);
  ksim::IoctlAnswer Flush() { return Send(0xD917000C); }
  // The path and its NUL.
  ksim::IoctlAnswer AddFileDefault(std::u16string_view path);
  // {policy, name bytes with the NUL, the name and its NUL}.
  ksim::IoctlAnswer AddFile(ULONG policy, std::u16string_view name);
  ksim::IoctlAnswer RemoveFile(std::u16string_view name);
  ksim::IoctlAnswer ListTracked(ULONG output) { return Send(0xD9170040, {}, output); }
  ksim::IoctlAnswer ListCached(ULONG flag, ULONG output);
  ksim::IoctlAnswer Status(ULONG output = 12) { return Send(0xD917004C, {}, output); }
  ksim::IoctlAnswer Statistics(ULONG output = 472) { return Send(0xD9170050, {}, output); }
  ksim::IoctlAnswer Settings(ULONG output = 200) { return Send(0xD9170054, {}, output); }
  ksim::IoctlAnswer Clear() { return Send(0xD917005C); }

  // The input of the add and remove codes: a u32, a u16 name length in bytes and the
  // name's characters from offset 6, as given (a test adds the NUL or leaves it out).
  static std::vector<uint8_t> NamedInput(ULONG word, uint16_t name_bytes, std::u16string_view characters);
  // The little-endian u32 at `offset` of an answer's bytes.
  static ULONG WordAt(const ksim::IoctlAnswer& answer, size_t offset);

 private:
  ksim::UserSession& user_;
  HANDLE handle_ = nullptr;
  NTSTATUS open_status_;
};

}  // namespace keld::testing
