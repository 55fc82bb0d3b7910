#include "platform/vcde/server/control_commands.h"

#include <charconv>

#include "platform/vcde/server/continuous_operation_controls.h"
#include "platform/vcde/server/file_dump.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/utf.h"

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

using Controls = ContinuousOperationControls;

ControlAnswer fault(const std::vector<std::string>& a) {
  Controls& controls = Controls::instance();
  if (a.size() == 2 && a[1] == "clear") {
    clearZmiFaults();
    controls.clearFaults();
    return {};
  }
  uint16_t status = 0;
  uint32_t times = Controls::kAlways;
  if (a.size() >= 3 && a.size() <= 4 && a[1] == "co-request-status" && parseNumber(a[2], &status) &&
      (a.size() == 3 || parseNumber(a[3], &times))) {
    controls.setRequestFault(status, times);
    return {};
  }
  if (a.size() >= 4 && a.size() <= 5 && (a[1] == "start" || a[1] == "end") && parseNumber(a[3], &status) &&
      (a.size() == 4 || parseNumber(a[4], &times)) && vqwin::is_valid_utf8(a[2])) {
    std::string error;
    if (!controls.addFileFault(a[1] == "start" ? Controls::Phase::kStart : Controls::Phase::kEnd,
                               vqwin::to_utf16(a[2]), status, times, &error)) {
      return refused("bad pattern: " + error);
    }
    return {};
  }
  return refused(
      "usage: fault start|end <pattern> <status> [times] | fault co-request-status <status> [times] | fault clear");
}

ControlAnswer set(const std::vector<std::string>& a) {
  uint32_t ms = 0;
  if (a.size() == 3 && a[1] == "rollin-delay-ms" && parseNumber(a[2], &ms)) {
    Controls::instance().setRollInDelay(ms);
    return {};
  }
  if (a.size() == 3 && a[1] == "co-support" && (a[2] == "on" || a[2] == "off")) {
    Controls::instance().setSupported(a[2] == "on");
    return {};
  }
  return refused("usage: set rollin-delay-ms N | set co-support on|off");
}

ControlAnswer coList() {
  std::string text;
  for (const auto& file : Controls::instance().continuousFiles()) {
    text += vqwin::to_utf8_replacing(file.windowsPath) + "\t" + file.deltaHostPath + "\n";
  }
  return {0, std::move(text), false};
}

}  // namespace

ControlAnswer runControlCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return refused("empty command");
  const std::string& command = arguments[0];
  if (command == "shutdown" && arguments.size() == 1) return {0, {}, true};
  if (command == "zmi-fault") return zmiFault(arguments);
  if (command == "fault") return fault(arguments);
  if (command == "set") return set(arguments);
  if (command == "co-list" && arguments.size() == 1) return coList();
  if (command == "dump") return dumpFile(arguments);
  return refused("unknown command: " + command);
}

}  // namespace vcde::server
