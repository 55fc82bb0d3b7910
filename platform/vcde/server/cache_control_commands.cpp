/*
 * Turns the words of a control command into calls on the shared CacheControls or on the cache
 * sessions. runCacheControlCommand picks a handler by the first word, and the handler checks the
 * word count and every number before it changes anything, so a refused command has no effect. An
 * empty optional means the command is not one of these, while a refusal is an answer with a status
 * and a text.
 */
#include "platform/vcde/server/cache_control_commands.h"

#include <charconv>

#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

constexpr uint16_t kStatusRefused = 1;
// Status of a push to a file that no cache session has open.
constexpr uint16_t kStatusNotServed = 3;

// The whole text must be a number that fits T: "", "12x" and, for uint16_t, "70000" all fail. *out
// may be written even on failure ("12x" leaves 12), so callers must not use it then.
template <typename T>
bool parseNumber(const std::string& text, T* out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

ControlAnswer refused(std::string text) { return {kStatusRefused, std::move(text), false}; }

ControlAnswer cacheLog(const std::vector<std::string>& a) {
  CacheControls& controls = CacheControls::instance();
  if (a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
    controls.setLogging(a[1] == "on");
    return {0, a[1] == "on" ? "cache log on" : "cache log off", false};
  }
  if (a.size() == 2 && a[1] == "dump") return {0, controls.dump(), false};
  return refused("usage: cache-log on|off|dump");
}

ControlAnswer cacheFault(const std::vector<std::string>& a) {
  uint32_t sub = 0;
  uint16_t status = 0;
  uint32_t times = CacheControls::kAlways;
  // The size test comes first because the later operands index a[1] to a[3]. Without a fifth word
  // `times` stays kAlways; an explicit 0 is accepted and removes the fault.
  if (a.size() < 4 || a.size() > 5 || a[1] != "sub" || !parseNumber(a[2], &sub) || !parseNumber(a[3], &status) ||
      (a.size() == 5 && !parseNumber(a[4], &times))) {
    return refused("usage: cache-fault sub <n> <status> [times]");
  }
  CacheControls::instance().setSubFault(sub, status, times);
  return {};
}

ControlAnswer cachePush(const std::vector<std::string>& a, CacheSessions& cache) {
  uint32_t page = 0, kind = 0;
  if (a.size() != 4 || !parseNumber(a[2], &page) || !parseNumber(a[3], &kind)) {
    return refused("usage: cache-push <path> <page> <kind>");
  }
  ClientPath path;
  std::span<const uint8_t> name(reinterpret_cast<const uint8_t*>(a[1].data()), a[1].size());
  // A non-zero result means the path was not found. The push goes by the canonical path, not by
  // the spelling typed.
  if (ClientPath::locate(name, ClientPath::Use::kExistingFile, &path)) return refused("no such file: " + a[1]);
  if (!cache.delivery().push(path.canonical, page, kind)) {
    return {kStatusNotServed, "no cache session has the file open", false};
  }
  return {};
}

// Reads a[1] unchecked, so the caller must pass at least two words. A setting not known here gives
// nullopt, not a refusal.
std::optional<ControlAnswer> cacheSet(const std::vector<std::string>& a) {
  CacheControls& controls = CacheControls::instance();
  uint16_t first = 0, second = 0;
  if (a[1] == "cache-version") {
    if (a.size() != 4 || !parseNumber(a[2], &first) || !parseNumber(a[3], &second)) {
      return refused("usage: set cache-version A B");
    }
    controls.setCacheVersion(first, second);
    return ControlAnswer{};
  }
  if (a[1] == "nl-version-length") {
    // The range is checked here because setVersionLength would quietly cut 9 down to 8.
    if (a.size() != 3 || !parseNumber(a[2], &first) || first > CacheControls::kVersionLength) {
      return refused("usage: set nl-version-length N (0-8)");
    }
    controls.setVersionLength(first);
    return ControlAnswer{};
  }
  if (a[1] == "page-compress") {
    if (a.size() != 3 || (a[2] != "on" && a[2] != "off")) return refused("usage: set page-compress on|off");
    controls.setPageCompress(a[2] == "on");
    return ControlAnswer{};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ControlAnswer> runCacheControlCommand(const std::vector<std::string>& a, CacheSessions& cache) {
  if (a.empty()) return std::nullopt;
  // Extra words make this fall through to nullopt, whereas the commands below answer wrong
  // arguments with their usage.
  if (a[0] == "cache-sessions" && a.size() == 1) return ControlAnswer{0, cache.listing(), false};
  if (a[0] == "cache-log") return cacheLog(a);
  if (a[0] == "cache-fault") return cacheFault(a);
  if (a[0] == "cache-push") return cachePush(a, cache);
  if (a[0] == "set" && a.size() >= 2) return cacheSet(a);
  return std::nullopt;
}

}  // namespace vcde::server
