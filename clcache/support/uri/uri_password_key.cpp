/*
 * Turns the configured or built-in key into the one cipher that the process shares.
 * UriPasswordCipher runs load through the holder's once_flag, and load leaves the cipher pointer
 * null when a setting exists but does not decode. Callers get a bare pointer that g_holder owns. A
 * diagnostics callback has to be set before the first codec call, because a bad setting is
 * reported only during the load.
 */
#include "clcache/support/uri/uri_password_key.h"

#include <string.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/vq_registry.h"

namespace {

constexpr const char16_t* kKeyPath = u"Software\\Velqor Software\\Database URIs\\Settings";
constexpr const char16_t* kValueName = u"PasswordKey";
constexpr int32_t kKeyBytes = vq::crypto::BlowFish::kMaxKeyLength;

// Used when the setting is absent; generated once from a random source.
constexpr uint8_t kDefaultKey[kKeyBytes] = {
    0x2B, 0xAC, 0x32, 0xBC, 0x62, 0x83, 0x98, 0xF4, 0x36, 0x32, 0x48, 0xE1, 0xAB, 0x9E,
    0x96, 0x3E, 0x3E, 0x35, 0xDC, 0x3C, 0x70, 0x51, 0xE1, 0xE5, 0xDC, 0x4D, 0xF0, 0xD4,
    0x51, 0xD2, 0x35, 0x1B, 0x91, 0xF9, 0x13, 0xB1, 0x38, 0xA6, 0xE0, 0xD0, 0x66, 0xFB,
    0x38, 0x0F, 0x3E, 0xAA, 0xD5, 0x61, 0x48, 0x52, 0xCF, 0xBF, 0x99, 0xA8, 0x39, 0x17,
};

// Atomic, so the hook can be changed while another thread is loading the key.
std::atomic<UriDiagnosticsCallback> g_diagnostics{nullptr};

// A once_flag cannot be reset, so flag and cipher live together and are replaced together.
struct KeyHolder {
  std::once_flag once;
  std::unique_ptr<vq::crypto::BlowFish> cipher;  // null: the codec is disabled
};

KeyHolder* g_holder = new KeyHolder;  // never freed: codec calls may come at exit

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void report(const std::string& message) {
  if (UriDiagnosticsCallback callback = g_diagnostics.load()) callback(message.c_str());
}

// Decodes the setting's text into `key`; false when it is not 112 hex digits.
bool decodeKey(const char16_t* text, size_t length, uint8_t* key) {
  // Counted in characters: two digits for each of the 56 bytes.
  if (length != 2 * kKeyBytes) return false;
  for (int32_t i = 0; i < kKeyBytes; ++i) {
    const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

void load(KeyHolder& holder) {
  uint32_t type = 0, size = 0;
  // With no buffer, this call only asks for the size in bytes.
  VQRESULT found = VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, kKeyPath, kValueName, &type, nullptr, &size);
  if (found < 0) {
    // Absent (or unreadable): the built-in default.
    holder.cipher = std::make_unique<vq::crypto::BlowFish>(kDefaultKey, kKeyBytes);
    return;
  }
  // One unit more than the stored size, so there is room for a terminator that the stored text may
  // lack.
  std::vector<char16_t> text(size / sizeof(char16_t) + 1, 0);
  uint32_t read = static_cast<uint32_t>(text.size() * sizeof(char16_t));
  found = VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, kKeyPath, kValueName, &type, text.data(), &read);
  size_t length = 0;
  if (found >= 0 && type == VQ_REG_TEXT) {
    while (length < text.size() && text[length] != 0) ++length;
  } else {
    length = read;
  }
  uint8_t key[kKeyBytes];
  const bool valid = found >= 0 && type == VQ_REG_TEXT && decodeKey(text.data(), length, key);
  // explicit_bzero, because an optimiser may drop a plain memset on memory that is not read again.
  explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  if (valid) holder.cipher = std::make_unique<vq::crypto::BlowFish>(key, kKeyBytes);
  explicit_bzero(key, sizeof key);
  if (!valid) report("URI password key setting is invalid (length " + std::to_string(length) + ")");
}

}  // namespace

void SetUriDiagnostics(UriDiagnosticsCallback callback) { g_diagnostics.store(callback); }

const vq::crypto::BlowFish* UriPasswordCipher() {
  KeyHolder& holder = *g_holder;
  // Threads that arrive during the load wait here until it is done.
  std::call_once(holder.once, [&] { load(holder); });
  return holder.cipher.get();
}

void ForgetUriPasswordKeyForTesting() {
  // Pointers handed out earlier are invalid from here on.
  delete g_holder;
  g_holder = new KeyHolder;
}
