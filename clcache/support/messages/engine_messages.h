// VcdeEngineMessages: the engine's messages by number. The text of message n comes from
// the message set "Vaultcore" under "VCDE_STR_" + n, with the arguments put in for its
// placeholders {0}, {1}, ... (never a format string: a text cannot make the engine read
// arguments it was not given); the line goes to the product log at the level of its
// severity: 4 -> 2, 22 -> 4 with a beep, any other -> 1. Beeps are counted, not sounded.
//
// Texts and log are seams: VcdeBundleTexts opens the set on first use (a failed open is
// remembered and reported once), VcdeProductLog opens "vlqr.log" for the component
// "VCDE" on first use (without it messages are dropped). Every member is thread-safe.
// The rate guard is lock-free: a race lets at most one message more through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "clcache/support/messages/engine_clock.h"

struct VlqrLogHandle;

// UTF-16 to UTF-8 (an unpaired surrogate gives the empty text).
std::string VcdeUtf8Of(const std::u16string& text);

class VcdeMessageTexts {
 public:
  virtual ~VcdeMessageTexts() = default;
  // The text of `key`, or false when there is none (the set is missing or lacks it).
  virtual bool text(const std::u16string& key, std::u16string* text) = 0;
};

class VcdeMessageLog {
 public:
  virtual ~VcdeMessageLog() = default;
  // Appends one entry (UTF-8) at level 1, 2 or 4.
  virtual void write(int32_t level, const std::string& text) = 0;
};

// The set "Vaultcore" of the string bundles. `reportFailure` is called once, when the
// first open fails.
class VcdeBundleTexts : public VcdeMessageTexts {
 public:
  explicit VcdeBundleTexts(std::function<void()> reportFailure) : reportFailure_(std::move(reportFailure)) {}
  ~VcdeBundleTexts() override;
  bool text(const std::u16string& key, std::u16string* text) override;

 private:
  std::function<void()> reportFailure_;
  std::once_flag openOnce_;
  void* bundle_ = nullptr;  // the set's StringBundle, referenced; null when the open failed
};

// The product log "vlqr.log" for the component "VCDE".
class VcdeProductLog : public VcdeMessageLog {
 public:
  ~VcdeProductLog() override;
  void write(int32_t level, const std::string& text) override;

 private:
  std::once_flag openOnce_;
  std::mutex writeMutex_;  // one handle is used by one thread at a time
  VlqrLogHandle* handle_ = nullptr;
};

// Drops a repeat of the last (item, value, message) within a 60-second window and every
// message after the window's tenth.
class VcdeRateGuard {
 public:
  static constexpr uint64_t kWindowMs = 60000;
  static constexpr uint32_t kPerWindow = 10;

  bool admit(uintptr_t item, uint32_t value, uint32_t message, uint64_t nowMs);

 private:
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> windowStart_{0};
  std::atomic<uint32_t> inWindow_{0};
  std::atomic<uintptr_t> lastItem_{0};
  std::atomic<uint32_t> lastValue_{0};
  std::atomic<uint32_t> lastMessage_{0};
};

class VcdeEngineMessages {
 public:
  static constexpr size_t kTextLimit = 1023;  // 1024-character buffers with the terminator
  static constexpr const char* kBundleFailure =
      "Failed to load resource bundle (VCDERB).  Register using VQREGSVR.";

  // Neither `texts`, `log` nor `clock` is owned.
  VcdeEngineMessages(VcdeMessageTexts& texts, VcdeMessageLog& log, EngineClock& clock)
      : texts_(texts), log_(log), clock_(clock) {}

  static int32_t levelOf(int32_t severity) { return severity == 4 ? 2 : severity == 22 ? 4 : 1; }

  // The text of message n: empty when there is none. The buffer forms cut it to the
  // buffer and answer false when there is none (an empty text is left).
  std::u16string text(uint32_t n);
  bool text(uint32_t n, char16_t* buffer, size_t size);
  bool text(uint32_t n, char* buffer, size_t size);
  // The text of n in UTF-8 with the arguments in place, at most kTextLimit bytes.
  std::string format(uint32_t n, std::initializer_list<std::string_view> arguments);

  void log(int32_t severity, uint32_t n, std::initializer_list<std::string_view> arguments = {});
  // Message n, a beep, then the bytes in lines of 16 at level 2, each line headed by
  // its offset from the buffer's start. Guarded: dropped by the rate guard as a whole.
  void logDump(bool guarded, uint32_t n, const void* buffer, size_t length);
  // Message 2039 (client name, text) or 2111 (text), rate-guarded per client, at
  // level 4 with a beep.
  void logClientError(uint32_t n, const void* client, std::string_view clientName, std::string_view text);
  // Message 2137 (text, file name after its last "/", line) when check failures are on.
  void checkFailure(std::string_view text, std::string_view sourceFile, uint32_t line);
  void setCheckFailures(bool on) { checkFailures_.store(on); }
  // The bundle-failure line, once per process of messages, with a beep.
  void reportBundleFailure();

  // One entry as it stands, at a product-log level.
  void writeLine(int32_t level, const std::string& text) { log_.write(level, text); }

  void beep() { beeps_.fetch_add(1); }
  uint32_t beeps() const { return beeps_.load(); }
  VcdeRateGuard& rateGuard() { return guard_; }
  EngineClock& clock() { return clock_; }

 private:
  VcdeMessageTexts& texts_;
  VcdeMessageLog& log_;
  EngineClock& clock_;
  VcdeRateGuard guard_;
  std::atomic<uint32_t> beeps_{0};
  std::atomic<bool> checkFailures_{false};
};

// The engine's messages: the bundle, the product log and the engine clock, unless a
// test installed others with VcdeMessagesOverride.
VcdeEngineMessages& VcdeMessages();

class VcdeMessagesOverride {
 public:
  explicit VcdeMessagesOverride(VcdeEngineMessages& messages);
  ~VcdeMessagesOverride();
  VcdeMessagesOverride(const VcdeMessagesOverride&) = delete;
  VcdeMessagesOverride& operator=(const VcdeMessagesOverride&) = delete;

 private:
  VcdeEngineMessages* previous_;
};
