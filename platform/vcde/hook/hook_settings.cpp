/*
 * Turns environment variables into HookSettings through one strict parser: text that is not one
 * whole integer changes nothing, so the defaults from the header stand unless a value parses.
 */
#include "platform/vcde/hook/hook_settings.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vcde::hook {

namespace {

std::optional<long long> number(std::string_view text) {
  std::string s(text);
  // For empty text strtoll leaves end at the terminator and returns 0, so without this test it
  // would pass as the number 0.
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

std::optional<long long> numberSetting(const char* name) {
  const char* text = std::getenv(name);
  return text ? number(text) : std::nullopt;
}

}  // namespace

HookSettings HookSettings::fromEnvironment() {
  HookSettings s;
  if (auto v = numberSetting("VCDE_HANDSHAKE_VERSION")) s.handshakeVersion = uint32_t(*v);
  if (auto v = numberSetting("VCDE_HANDSHAKE_KIND")) s.handshakeKind = int16_t(*v);
  if (auto v = numberSetting("VCDE_STARTUP_QUERY_RESULT")) s.startupQueryResult = int32_t(*v);
  if (const char* omit = std::getenv("VCDE_HOOK_OMIT")) {
    std::string_view rest(omit);
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      // "0x8106,,5" adds 33030 and 5; the empty entry between the commas is dropped.
      if (auto id = number(rest.substr(0, comma))) s.omittedItems.push_back(uint32_t(*id));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return s;
}

}  // namespace vcde::hook
