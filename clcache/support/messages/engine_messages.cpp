/*
 * Turns a message number and its arguments into a line of UTF-8 and writes it at the level its
 * severity maps to. The number becomes a key, the text source supplies a pattern for it, format
 * fills the pattern in and writeLine passes the result on. Client errors and guarded dumps first
 * pass one shared rate guard, so either can use up the other's share of a window. Bundle and log
 * open on first use, and a failed open is not tried again.
 */
#include "clcache/support/messages/engine_messages.h"

#include <cstdio>
#include <cstring>

#include "backup/api/vlqr_log.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "core/vq_string.h"

namespace {

// Cuts at `limit` bytes without splitting a UTF-8 sequence.
void cutUtf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // For "ab", C3, A9 and limit 3, text[3] is the continuation byte A9, so end steps back to 2 and
  // the whole character goes.
  size_t end = limit;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::u16string keyOf(uint32_t n) {
  std::string digits = std::to_string(n);
  return u"VCDE_STR_" + std::u16string(digits.begin(), digits.end());
}

std::atomic<VcdeEngineMessages*> g_override{nullptr};

}  // namespace

VcdeBundleTexts::~VcdeBundleTexts() {
  if (bundle_) static_cast<vq::i18n::StringBundle*>(bundle_)->Release();
}

bool VcdeBundleTexts::text(const std::u16string& key, std::u16string* text) {
  std::call_once(openOnce_, [this] {
    try {
      vq::Reference<vq::i18n::StringBundle> bundle = vq::i18n::StringBundle::getBundle(vq::String(u"Vaultcore"));
      // detach moves the reference into bundle_ for the destructor to release; otherwise it would
      // end with this scope.
      if (bundle) bundle_ = bundle.detach();
    } catch (...) {
      // A set that cannot be had is remembered as missing.
    }
    // Runs inside call_once, so the callback must not look up a text, which would enter openOnce_
    // again. reportBundleFailure therefore writes a fixed line.
    if (!bundle_ && reportFailure_) reportFailure_();
  });
  if (!bundle_) return false;
  try {
    vq::String found = static_cast<vq::i18n::StringBundle*>(bundle_)->getString(vq::String(key.c_str()));
    // Null data counts as a text that was found but is empty.
    const char16_t* data = found.getData();
    *text = data ? std::u16string(data) : std::u16string();
    return true;
  } catch (...) {
    return false;
  }
}

VcdeProductLog::~VcdeProductLog() {
  if (handle_) VlqrLogClose(&handle_);
}

void VcdeProductLog::write(int32_t level, const std::string& text) {
  std::call_once(openOnce_, [this] {
    if (VlqrLogOpen(&handle_, nullptr, u"VCDE", nullptr) != 0) handle_ = nullptr;
  });
  if (!handle_) return;
  std::lock_guard<std::mutex> lock(writeMutex_);
  VlqrLogWrite(handle_, level, text.c_str());
}

// The window is fixed, not sliding: a message at 0 ms opens it, nine more may follow, and the
// first at 60000 ms or later opens the next, even if it repeats the last one.
bool VcdeRateGuard::admit(uintptr_t item, uint32_t value, uint32_t message, uint64_t nowMs) {
  constexpr auto relaxed = std::memory_order_relaxed;
  bool started = started_.load(relaxed);
  // The flag is needed because 0 is a valid time, so windowStart_ alone cannot say that no window
  // has begun.
  if (!started || nowMs - windowStart_.load(relaxed) >= kWindowMs) {
    started_.store(true, relaxed);
    windowStart_.store(nowMs, relaxed);
    inWindow_.store(1, relaxed);
  } else {
    // Compared with the last admitted message only, so A, B, A all pass. A dropped repeat does not
    // add to the count.
    if (lastItem_.load(relaxed) == item && lastValue_.load(relaxed) == value && lastMessage_.load(relaxed) == message)
      return false;
    if (inWindow_.load(relaxed) >= kPerWindow) return false;
    inWindow_.fetch_add(1, relaxed);
  }
  lastItem_.store(item, relaxed);
  lastValue_.store(value, relaxed);
  lastMessage_.store(message, relaxed);
  return true;
}

std::string VcdeUtf8Of(const std::u16string& text) {
  size_t needed = VQUnicodeToAnsi(nullptr, text.c_str(), 0);
  if (needed == SIZE_MAX) return {};
  // One byte beyond the measured length is room for the terminator; resize then keeps the length
  // the second call reports.
  std::string out(needed + 1, '\0');
  out.resize(VQUnicodeToAnsi(out.data(), text.c_str(), out.size()));
  return out;
}

std::u16string VcdeEngineMessages::text(uint32_t n) {
  std::u16string found;
  return texts_.text(keyOf(n), &found) ? found : std::u16string();
}

bool VcdeEngineMessages::text(uint32_t n, char16_t* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  std::u16string found;
  bool have = texts_.text(keyOf(n), &found);
  // One unit is reserved for the terminator, so a buffer of 4 takes at most 3. A missing text
  // gives length 0 and leaves the buffer empty but terminated.
  size_t length = have ? std::min(found.size(), size - 1) : 0;
  std::memcpy(buffer, found.data(), length * sizeof(char16_t));
  buffer[length] = 0;
  return have;
}

bool VcdeEngineMessages::text(uint32_t n, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  std::u16string found;
  bool have = texts_.text(keyOf(n), &found);
  std::string narrow = have ? VcdeUtf8Of(found) : std::string();
  cutUtf8(narrow, size - 1);
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return have;
}

std::string VcdeEngineMessages::format(uint32_t n, std::initializer_list<std::string_view> arguments) {
  std::string pattern = VcdeUtf8Of(text(n));
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      size_t close = pattern.find('}', i);
      // Accepts one or two characters between the braces: close - i is 2 for {0} and 3 for {10}.
      // {} and {100} stay in the line as they are.
      if (close != std::string::npos && close > i + 1 && close - i <= 3) {
        std::string digits = pattern.substr(i + 1, close - i - 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
          size_t index = std::stoul(digits);
          // An index without an argument leaves nothing behind: {2} vanishes when two arguments
          // are given.
          if (index < arguments.size()) out += arguments.begin()[index];
          // Scanning goes on in the pattern and not in the inserted text, so braces inside an
          // argument are never expanded.
          i = close;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  cutUtf8(out, kTextLimit);
  return out;
}

void VcdeEngineMessages::log(int32_t severity, uint32_t n, std::initializer_list<std::string_view> arguments) {
  std::string line = format(n, arguments);
  if (severity == 22) beep();
  writeLine(levelOf(severity), line);
}

void VcdeEngineMessages::logDump(bool guarded, uint32_t n, const void* buffer, size_t length) {
  // Address and length identify the dump, not its content: the same buffer with changed bytes
  // still counts as a repeat.
  if (guarded && !guard_.admit(reinterpret_cast<uintptr_t>(buffer), uint32_t(length), n, clock_.engineMilliseconds()))
    return;
  writeLine(2, format(n, {}));
  beep();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (size_t at = 0; at < length; at += 16) {
    // With a four-digit offset a full line takes 17 characters of heading, 47 of hex and the
    // terminator, 65 of these 72.
    char line[16 + 16 * 3 + 8];
    int used = std::snprintf(line, sizeof line, "        +0x%04zx: ", at);
    size_t end = std::min(length, at + 16);
    for (size_t i = at; i < end; ++i)
      used += std::snprintf(line + used, sizeof line - size_t(used), i == at + 15 ? "%02x" : "%02x ", bytes[i]);
    writeLine(2, line);
  }
}

void VcdeEngineMessages::logClientError(uint32_t n, const void* client, std::string_view clientName,
                                        std::string_view text) {
  // The value is a constant 0, so a different text for the same client and number still counts as
  // a repeat.
  if (!guard_.admit(reinterpret_cast<uintptr_t>(client), 0, n, clock_.engineMilliseconds())) return;
  std::string line = n == 2039 ? format(n, {clientName, text}) : format(n, {text});
  beep();
  writeLine(4, line);
}

void VcdeEngineMessages::checkFailure(std::string_view text, std::string_view sourceFile, uint32_t line) {
  if (!checkFailures_.load()) return;
  // Only "/" separates here: "a/b.cpp" becomes "b.cpp", while a path with backslashes alone is
  // kept whole.
  size_t slash = sourceFile.rfind('/');
  std::string_view file = slash == std::string_view::npos ? sourceFile : sourceFile.substr(slash + 1);
  log(22, 2137, {text, file, std::to_string(line)});
}

void VcdeEngineMessages::reportBundleFailure() {
  beep();
  writeLine(4, kBundleFailure);
}

VcdeEngineMessages& VcdeMessages() {
  // Looked at on each call, before the static below, so the engine's own set is not built while an
  // override is in place.
  if (VcdeEngineMessages* installed = g_override.load()) return *installed;
  // Made once and never destroyed: messages may be logged until the process ends.
  static VcdeEngineMessages* engine = [] {
    static VcdeEngineMessages* self = nullptr;
    // The callback reads self, which is assigned two lines later; that works because the bundle
    // opens at the first look-up and not in this constructor.
    static VcdeBundleTexts* texts = new VcdeBundleTexts([] { self->reportBundleFailure(); });
    static VcdeProductLog* log = new VcdeProductLog;
    self = new VcdeEngineMessages(*texts, *log, VcdeEngineClock());
    return self;
  }();
  return *engine;
}

VcdeMessagesOverride::VcdeMessagesOverride(VcdeEngineMessages& messages) : previous_(g_override.exchange(&messages)) {}

// Puts back what the constructor found, so nested overrides must end in reverse order.
VcdeMessagesOverride::~VcdeMessagesOverride() { g_override.store(previous_); }
