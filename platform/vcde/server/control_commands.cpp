/*
 * Carries out the text commands given to a running engine: injecting faults, changing settings,
 * tracing requests, keeping simulated servers and listing files. The dispatcher at the end picks a
 * handler by the first word and passes on the whole argument list, so a[0] is the command itself
 * and a[1] its first argument. Handlers check the count and form of the arguments before they
 * touch the process-wide controls, so a malformed command changes nothing. An answer carries a
 * status, a text and a flag that only shutdown sets.
 */
#include "platform/vcde/server/control_commands.h"

#include <charconv>
#include <optional>

#include "platform/vcde/server/continuous_operation_controls.h"
#include "platform/vcde/server/engine_version.h"
#include "platform/vcde/server/extended_read.h"
#include "platform/vcde/server/file_dump.h"
#include "platform/vcde/server/request_faults.h"
#include "platform/vcde/server/request_trace.h"
#include "platform/vcde/store/lock_table.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/simulated_servers.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr uint16_t kStatusRefused = 1;

// True only when the whole text is a number that fits T: "12x", "+5" and an empty text fail, and
// so does "70000" for a uint16_t. A failure can still write to *out ("12x" stores 12), so callers
// must not use the value then.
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

// "zmi-server add <name> [--user U --password P] [--engine-type N] [--platform N]",
// "zmi-server remove <name>".
ControlAnswer zmiServer(const std::vector<std::string>& a) {
  const char* usage =
      "usage: zmi-server add <name> [--user U --password P] [--engine-type N] [--platform N] | "
      "zmi-server remove <name>";
  if (a.size() == 3 && a[1] == "remove") {
    if (!zmi::simulatedServers().remove(a[2])) return refused("no simulated server named " + a[2]);
    return {};
  }
  if (a.size() < 3 || a[1] != "add" || a[2].empty() || !vqwin::is_valid_utf8(a[2])) return refused(usage);
  zmi::SimulatedServer server;
  // Kept apart from server.password, so that a second --password is noticed even after an empty
  // one and the check below knows that one was given.
  bool password = false;
  for (size_t i = 3; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return refused(usage);
    const std::string& value = a[i + 1];
    // A repeated --user or --password fails its own test, falls to the last branch and is refused.
    // A repeated --engine-type or --platform is accepted, and the last value counts.
    if (a[i] == "--user" && !server.user) {
      server.user = value;
    } else if (a[i] == "--password" && !password) {
      server.password = value;
      password = true;
    } else if (!(a[i] == "--engine-type" && parseNumber(value, &server.information.engineType)) &&
               !(a[i] == "--platform" && parseNumber(value, &server.information.platformCode))) {
      return refused(usage);
    }
  }
  // Tested after the loop, so that the two options may come in either order. --user alone is
  // accepted, --password alone is not.
  if (password && !server.user) return refused(usage);
  zmi::simulatedServers().add(a[2], std::move(server));
  return {};
}

using Controls = ContinuousOperationControls;

// "fault op <op> [--key K] [--path GLOB] <status> [times]"; answers what was set.
ControlAnswer faultOp(const std::vector<std::string>& a) {
  const char* usage = "usage: fault op <op> [--key K] [--path GLOB] <status> [times]";
  RequestFaults::Fault f;
  std::string pattern = "any";
  if (a.size() < 4 || !parseNumber(a[2], &f.operation)) return refused(usage);
  // Steps over the option pairs and stops at the first other word, which must be the status. For
  // "fault op 3 --key 255 80 2" i goes from 3 to 5 and left is 7 - 5 = 2, so 80 is the status and
  // 2 the times.
  size_t i = 3;
  for (; i + 1 < a.size() && (a[i] == "--key" || a[i] == "--path"); i += 2) {
    int32_t key = 0;
    if (a[i] == "--key") {
      // The key number as the signed byte or its unsigned form (-1 or 255).
      if (f.keyNumber || !parseNumber(a[i + 1], &key) || key < -128 || key > 255) return refused(usage);
      // 255 becomes -1 and 130 becomes -126, while -128 to 127 stay as they are.
      f.keyNumber = int8_t(uint8_t(key));
    } else {
      if (!f.pathPattern.empty() || a[i + 1].empty() || !vqwin::is_valid_utf8(a[i + 1])) return refused(usage);
      f.pathPattern = vqwin::to_utf16(a[i + 1]);
      pattern = a[i + 1];
    }
  }
  size_t left = a.size() - i;
  if (left < 1 || left > 2 || !parseNumber(a[i], &f.status) || (left == 2 && !parseNumber(a[i + 1], &f.times))) {
    return refused(usage);
  }
  std::string error;
  if (!RequestFaults::instance().add(f, &error)) return refused(error);
  // The example above answers "op 3 key=-1 path=any answers 80 2 time(s)", with the key in its
  // signed form.
  return {0,
          "op " + std::to_string(f.operation) + " key=" + (f.keyNumber ? std::to_string(*f.keyNumber) : "any") +
              " path=" + pattern + " answers " +
              std::to_string(f.status) + " " +
              (f.times == RequestFaults::kAlways ? std::string("until cleared") : std::to_string(f.times) + " time(s)"),
          false};
}

ControlAnswer fault(const std::vector<std::string>& a) {
  Controls& controls = Controls::instance();
  if (a.size() == 2 && a[1] == "clear") {
    // Clears three stores of faults together, including those set with zmi-fault.
    clearZmiFaults();
    controls.clearFaults();
    RequestFaults::instance().clear();
    return {};
  }
  if (a.size() >= 2 && a[1] == "op") return faultOp(a);
  uint16_t status = 0;
  uint32_t times = Controls::kAlways;
  // The numbers are parsed only after a[1] has matched, so status and times still hold their
  // starting values when the start and end forms are tried below.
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
      "usage: fault start|end <pattern> <status> [times] | fault co-request-status <status> [times] | "
      "fault op <op> [--key K] [--path GLOB] <status> [times] | fault clear");
}

// "set version v.r.L v.r.L v.r.L"; answers the records as set.
ControlAnswer setVersion(const std::vector<std::string>& a) {
  // Relies on set() having checked for five arguments, so that a[2] to a[4] exist. The records are
  // collected first and set together, so one bad record leaves the version as it was.
  EngineVersion::Records records;
  std::string text = "version";
  for (size_t i = 0; i < records.size(); ++i) {
    std::optional<VersionRecord> record = VersionRecord::parse(a[2 + i]);
    if (!record) return refused("usage: set version v.r.L v.r.L v.r.L (0 or 0.0.0 for a zero record)");
    records[i] = *record;
    text += " " + record->text();
  }
  EngineVersion::instance().set(records);
  return {0, std::move(text), false};
}

// Each form tests count, name and value together, so a bad value falls through to the usage text
// at the end; version alone answers with its own.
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
  if (a.size() == 5 && a[1] == "version") return setVersion(a);
  if (a.size() == 3 && a[1] == "lock-wait-ms" && parseNumber(a[2], &ms)) {
    store::LockTable::setWaitLimit(std::chrono::milliseconds(ms));
    return {};
  }
  uint16_t rejects = 0;
  // 0 is refused here, and 65536 by parseNumber because it does not fit 16 bits.
  if (a.size() == 3 && a[1] == "reject-max" && parseNumber(a[2], &rejects) && rejects != 0) {
    setRejectMaximum(rejects);
    return {};
  }
  uint32_t number = 0;
  if (a.size() == 3 && a[1] == "engine-type" && parseNumber(a[2], &number)) {
    zmi::setLocalEngineType(number);
    return {};
  }
  if (a.size() == 3 && a[1] == "platform-code" && parseNumber(a[2], &number)) {
    zmi::setLocalPlatformCode(number);
    return {};
  }
  return refused(
      "usage: set rollin-delay-ms N | set co-support on|off | set version v.r.L v.r.L v.r.L | set engine-type N | "
      "set platform-code N | set lock-wait-ms N | set reject-max N (1-65535)");
}

ControlAnswer trace(const std::vector<std::string>& a) {
  RequestTrace& trace = RequestTrace::instance();
  if (a.size() == 2 && a[1] == "on") {
    trace.start();
    return {0, "tracing on", false};
  }
  if (a.size() == 2 && a[1] == "off") {
    trace.stop();
    return {0, "tracing off, " + std::to_string(trace.size()) + " line(s) kept", false};
  }
  // The dump is cut to what one reply frame can hold behind its header.
  if (a.size() == 2 && a[1] == "dump") return {0, trace.dump(kMaxControlReplyFrame - wire::kReplyHeaderSize), false};
  return refused("usage: trace on|off|dump");
}

ControlAnswer coList() {
  std::string text;
  // With no file in continuous operation the text stays empty and the status is still 0.
  for (const auto& file : Controls::instance().continuousFiles()) {
    text += vqwin::to_utf8_replacing(file.windowsPath) + "\t" + file.deltaHostPath + "\n";
  }
  return {0, std::move(text), false};
}

}  // namespace

ControlAnswer runControlCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return refused("empty command");
  const std::string& command = arguments[0];
  // shutdown and co-list take no arguments; with one they fall through to "unknown command".
  if (command == "shutdown" && arguments.size() == 1) return {0, {}, true};
  if (command == "trace") return trace(arguments);
  if (command == "zmi-fault") return zmiFault(arguments);
  if (command == "zmi-server") return zmiServer(arguments);
  if (command == "fault") return fault(arguments);
  if (command == "set") return set(arguments);
  if (command == "co-list" && arguments.size() == 1) return coList();
  if (command == "dump") return dumpFile(arguments);
  return refused("unknown command: " + command);
}

}  // namespace vcde::server
