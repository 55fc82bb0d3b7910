#include "platform/vcde/server/control_commands.h"

#include <charconv>

#include "platform/vcde/zmi/zmi_service.h"

namespace vcde::server {

namespace {

constexpr uint16_t kStatusRefused = 1;

template <typename T>
bool parseNumber(const std::string& text, T* out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

ControlAnswer refused(std::string text) { return {kStatusRefused, std::move(text), false}; }

ControlAnswer zmiFault(const std::vector<std::string>& a) {
  if (a.size() == 2 && a[1] == "clear") {
    clearZmiFaults();
    return {};
  }
  uint16_t status = 0;
  uint32_t times = kZmiFaultAlways;
  if (a.size() < 3 || a.size() > 4 || !parseNumber(a[2], &status) || (a.size() == 4 && !parseNumber(a[3], &times))) {
    return refused("usage: zmi-fault <Entry> <status> [times] | zmi-fault clear");
  }
  if (!setZmiFault(a[1], status, times)) return refused("no management entry named " + a[1]);
  return {};
}

}  // namespace

ControlAnswer runControlCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return refused("empty command");
  const std::string& command = arguments[0];
  if (command == "shutdown" && arguments.size() == 1) return {0, {}, true};
  if (command == "zmi-fault") return zmiFault(arguments);
  if (command == "fault" && arguments.size() == 2 && arguments[1] == "clear") {
    clearZmiFaults();
    return {};
  }
  if (command == "fault") return refused("continuous-operation faults are not served by this engine");
  return refused("unknown command: " + command);
}

}  // namespace vcde::server
