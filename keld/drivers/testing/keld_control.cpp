/*
 * Packs arguments into the byte layouts of the cache's control codes and sends them over a single
 * device handle, held from construction to destruction. The typed calls end in Send, which passes
 * the handle on as it is, so a caller looks at open_status() first.
 */
#include "keld/drivers/testing/keld_control.h"

#include <cstring>
#include <string>

#include "keld/drivers/common/keld_tables.h"

namespace keld::testing {

// The initializers run in declaration order: handle_ must stay declared before open_status_, or
// its nullptr default would overwrite the handle that OpenDevice stores.
KeldControl::KeldControl(ksim::UserSession& user)
    : user_(user), open_status_(user.OpenDevice(u"\\\\.\\KeldCache", &handle_)) {}

KeldControl::~KeldControl() {
  if (NT_SUCCESS(open_status_)) user_.Close(handle_);
}

ksim::IoctlAnswer KeldControl::Send(ULONG code, std::span<const uint8_t> input, ULONG output) {
  return user_.Ioctl(handle_, code, input, output);
}

ksim::IoctlAnswer KeldControl::AddFileDefault(std::u16string_view path) {
  std::u16string text(path);
  text += u'\0';
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return Send(IOCTL_KELD_ADD_FILE_DEFAULT, std::span(bytes, text.size() * 2));
}

ksim::IoctlAnswer KeldControl::AddFile(ULONG policy, std::u16string_view name) {
  std::u16string text(name);
  text += u'\0';
  // The length counts the NUL: a name of 3 characters gives 8 bytes, and an input of 6 + 8 = 14.
  return Send(IOCTL_KELD_ADD_FILE, NamedInput(policy, static_cast<uint16_t>(text.size() * 2), text));
}

ksim::IoctlAnswer KeldControl::RemoveFile(std::u16string_view name) {
  std::u16string text(name);
  text += u'\0';
  return Send(IOCTL_KELD_REMOVE_FILE, NamedInput(0, static_cast<uint16_t>(text.size() * 2), text));
}

ksim::IoctlAnswer KeldControl::ListCached(ULONG flag, ULONG output) {
  uint8_t input[4];
  std::memcpy(input, &flag, sizeof input);
  return Send(IOCTL_KELD_LIST_CACHED_FILES, input, output);
}

std::vector<uint8_t> KeldControl::NamedInput(ULONG word, uint16_t name_bytes, std::u16string_view characters) {
  std::vector<uint8_t> input(6 + characters.size() * 2);
  std::memcpy(input.data(), &word, 4);
  std::memcpy(input.data() + 4, &name_bytes, 2);
  std::memcpy(input.data() + 6, characters.data(), characters.size() * 2);
  return input;
}

ULONG KeldControl::WordAt(const ksim::IoctlAnswer& answer, size_t offset) {
  ULONG word = 0;
  // An answer too short for the whole word yields 0, so a test that expects 0 should also check
  // the answer's size: offset 408 needs 412 bytes.
  if (offset + 4 <= answer.bytes.size()) std::memcpy(&word, answer.bytes.data() + offset, 4);
  return word;
}

}  // namespace keld::testing
