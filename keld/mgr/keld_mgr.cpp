/*
 * Runs one keldmgr command against the KeldCache service and prints the outcome as numbered
 * messages. RunKeldMgr finds the verbose switch and hands the first argument to Manager, whose
 * service commands begin by checking that KeldCache exists. Starting and stopping go through the
 * service control manager, enabling and disabling write the service's Start value in the registry,
 * and a query reads both. Failed look-ups travel as a thrown UTF-16 text, which RunKeldMgr catches
 * and prints.
 */
#include "keld/mgr/keld_mgr.h"

#include <string>
#include <vector>

#include "keld/mgr/format_msg.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"
#include "platform/win32/utf.h"

namespace keld::mgr {
namespace {

using Values = std::vector<std::u16string>;

constexpr const char16_t* kKeldCache = u"KeldCache";
constexpr const char16_t* kTransactional = u"Velqor.SQL (transactional)";
constexpr const char16_t* kRelational = u"Velqor.SQL (relational)";
constexpr const char16_t* kKeldCacheKey = u"SYSTEM\\CurrentControlSet\\Services\\KeldCache";

std::u16string Number(unsigned long long value) { return vqwin::to_utf16(std::to_string(value)); }

// "<system text> (<number>)" of `error` in the user's language.
std::u16string ErrorText(DWORD error) { return SystemText(error) + u" (" + Number(error) + u")"; }

// Compares whole strings, folding ASCII letters only. "-QUERY" matches "-query", but "-q" does
// not, because its terminator meets 'u'. Reaching a terminator with the characters equal means
// both strings end there.
bool SameCommand(const char* argument, const char* command) {
  for (;; ++argument, ++command) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*argument) != lower(*command)) return false;
    if (!*argument) return true;
  }
}

class Manager {
 public:
  Manager(std::FILE* out, bool verbose) : out_(out), verbose_(verbose) {}

  void Run(const char* command) {
    if (SameCommand(command, "-query")) {
      Query();
    } else if (SameCommand(command, "-start")) {
      Start();
    } else if (SameCommand(command, "-stop")) {
      Stop();
    } else if (SameCommand(command, "-enable")) {
      SetStartup(SERVICE_AUTO_START, u"SERVICE_AUTO_START");
    } else if (SameCommand(command, "-disable")) {
      SetStartup(SERVICE_DISABLED, u"SERVICE_DISABLED");
    } else if (SameCommand(command, "-help") || SameCommand(command, "-h") || SameCommand(command, "-?") ||
               SameCommand(command, "/?")) {
      Help();
    } else {
      Print(13, {u"keldmgr -h"});
    }
  }

  void Help() {
    Print(24);
    std::fputs("Syntax: keldmgr -query | -start | -stop | -enable | -disable | -help \n\n", out_);
    const char16_t* commands[] = {u"-query", u"-start", u"-stop", u"-enable", u"-disable", u"-help"};
    // Messages 25 to 30 describe the commands in the order of the array, so the two have to be
    // changed together.
    for (uint32_t i = 0; i < 6; ++i) Print(25 + i, {kKeldCache, commands[i]});
  }

 private:
  void Print(uint32_t id, const Values& values = {}) { std::fputs(FormatMsgId(id, values).c_str(), out_); }
  void Trace(uint32_t id, const Values& values = {}) {
    if (verbose_) Print(id, values);
  }

  static std::u16string StateName(DWORD state) {
    // Indexed by the service state: SERVICE_STOPPED (1) gives message 21 and SERVICE_RUNNING (4)
    // gives 20. Entry 0 is for CurrentState's failure value, and states of 8 or more give message
    // 23.
    static constexpr uint32_t kNames[] = {22, 21, 17, 18, 20, 15, 16, 19};
    const std::string name = FormatMsgId(state < 8 ? kNames[state] : 23);
    return vqwin::to_utf16(name);
  }

  // Opens the manager and the service with full access; throws the system text of a
  // failed display-name look-up. Handles that could not be opened stay null.
  void OpenNamedService(const char16_t* name, SC_HANDLE& manager, SC_HANDLE& service) {
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
      const DWORD error = GetLastError();
      Print(51, {SystemText(error), Number(error)});
    }
    WCHAR display[256];
    DWORD size = 256;
    // The look-up doubles as the test that the service exists. A null manager also gets here and
    // fails, so when the manager can't be opened message 51 is printed and the exception follows.
    if (!GetServiceDisplayNameW(manager, name, display, &size)) {
      // The error text is made before CloseServiceHandle, which could change the last error.
      const std::u16string thrown = ErrorText(GetLastError());
      if (manager) CloseServiceHandle(manager);
      manager = nullptr;
      throw thrown;
    }
    service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
    // Unlike a failed look-up, this does not throw. Callers go on with a null service, for which
    // CurrentState gives 0 and start or stop requests fail.
    if (!service) {
      const DWORD error = GetLastError();
      Print(52, {name, SystemText(error), Number(error)});
    }
  }

  static void Close(SC_HANDLE manager, SC_HANDLE service) {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }

  // Opens the service and closes it again just to learn whether it exists; `throws` picks between
  // an exception and false for a missing one. A service that exists but can't be opened still
  // counts as present, after message 52.
  bool CheckingForService(const char16_t* name, bool throws) {
    Trace(44, {name, throws ? u"1" : u"0"});
    try {
      SC_HANDLE manager = nullptr;
      SC_HANDLE service = nullptr;
      OpenNamedService(name, manager, service);
      Close(manager, service);
    } catch (const std::u16string&) {
      if (throws) throw;
      Trace(46);
      return false;
    }
    Trace(45);
    return true;
  }

  void CheckForKeldCacheService() {
    Trace(42, {kKeldCache, u"1"});
    try {
      CheckingForService(kKeldCache, true);
    } catch (const std::u16string&) {
      Print(8, {kKeldCache});
      // Passes the original text on, so the command ends and RunKeldMgr prints that text after
      // message 8.
      throw;
    }
  }

  DWORD CurrentState(SC_HANDLE service) {
    SERVICE_STATUS status{};
    // No service state has the value 0, so it can stand for a failed query.
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
  }

  bool ServiceInState(const char16_t* name, DWORD state) {
    Trace(38, {name});
    // A missing service gives false here instead of the exception that OpenNamedService would
    // throw. False thus means missing, in another state or not readable, which is why Active tests
    // for existence separately.
    if (!CheckingForService(name, false)) return false;
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    OpenNamedService(name, manager, service);
    const DWORD current = CurrentState(service);
    Print(43, {name, StateName(current)});
    Close(manager, service);
    return current == state;
  }

  // Exists and is not stopped.
  bool Active(const char16_t* name) { return CheckingForService(name, false) && !ServiceInState(name, SERVICE_STOPPED); }

  void Start() {
    CheckForKeldCacheService();
    Trace(31, {kKeldCache});
    if (ServiceInState(kKeldCache, SERVICE_RUNNING)) {
      Print(4, {kKeldCache});
      return;
    }
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    OpenNamedService(kKeldCache, manager, service);
    Print(12, {kKeldCache});
    const bool started = StartServiceW(service, 0, nullptr);
    // The state is read once, without waiting. A service that is still starting gets no message 2,
    // though verbose output shows its state.
    const DWORD state = CurrentState(service);
    Trace(32, {started ? u"1" : u"0"});
    Trace(33, {kKeldCache, StateName(state), Number(state)});
    if (started && state == SERVICE_RUNNING) Print(2, {kKeldCache});
    Close(manager, service);
  }

  void Stop() {
    CheckForKeldCacheService();
    Trace(35, {kKeldCache});
    if (ServiceInState(kKeldCache, SERVICE_STOPPED)) {
      Print(5, {kKeldCache});
      return;
    }
    // Stopping is refused while either SQL service exists in a state other than stopped, including
    // pending states and a state that can't be read. A service that isn't installed does not block
    // it. If both are active, only the transactional one is reported.
    if (Active(kTransactional)) {
      Print(7, {kTransactional, kKeldCache});
      return;
    }
    if (Active(kRelational)) {
      Print(6, {kRelational, kKeldCache});
      return;
    }
    Trace(34, {kKeldCache});
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    OpenNamedService(kKeldCache, manager, service);
    Print(11, {kKeldCache});
    SERVICE_STATUS status{};
    const bool stopped = ControlService(service, SERVICE_CONTROL_STOP, &status);
    const DWORD state = CurrentState(service);
    Trace(50, {stopped ? u"1" : u"0"});
    Trace(33, {kKeldCache, StateName(state), Number(state)});
    // As in Start, an accepted request is not enough: a service still in its stop pending state
    // gets no message 3.
    if (stopped && state == SERVICE_STOPPED) Print(3, {kKeldCache});
    Close(manager, service);
  }

  static LSTATUS WriteRegistryDword(const char16_t* key, const char16_t* name, DWORD value) {
    HKEY opened;
    // Opens the key if it exists and creates it otherwise, so callers that need the service to
    // exist must check that first, as SetStartup does.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(opened);
    return status;
  }

  LSTATUS ReadRegistryDword(const char16_t* key, const char16_t* name, DWORD& value) {
    HKEY opened;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened);
    if (status == ERROR_SUCCESS) {
      DWORD type = 0;
      DWORD size = sizeof value;
      status = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
      // Data of another type or size is refused even though the query succeeded, for example a
      // 4-byte REG_BINARY. `value` may have been overwritten by then, so callers use it only on
      // ERROR_SUCCESS.
      if (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value)) status = ERROR_INVALID_DATA;
      RegCloseKey(opened);
    }
    if (status != ERROR_SUCCESS) {
      Trace(49, {Number(status)});
    } else {
      Trace(48, {key, Number(value)});
    }
    return status;
  }

  // Changes only the stored start type: after -disable a running cache keeps running, and -enable
  // does not start it.
  void SetStartup(DWORD value, const char16_t* name) {
    CheckForKeldCacheService();
    Trace(36, {kKeldCache, name, Number(value)});
    const LSTATUS status = WriteRegistryDword(kKeldCacheKey, u"Start", value);
    // Registry functions return their error and don't promise to set the last error, so it is
    // stored explicitly.
    SetLastError(static_cast<DWORD>(status));
    Trace(47, {Number(status)});
    if (status == ERROR_SUCCESS) Print(1);
  }

  bool PrintKeldCacheState() {
    Trace(38, {kKeldCache});
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    OpenNamedService(kKeldCache, manager, service);
    const DWORD state = CurrentState(service);
    Close(manager, service);
    Trace(39);
    DWORD start = 0;
    const LSTATUS status = ReadRegistryDword(kKeldCacheKey, u"Start", start);
    if (status != ERROR_SUCCESS) {
      Trace(41, {Number(status)});
      // Query learns the reason for a false result through GetLastError, so the status is stored
      // after the trace, whose own calls could replace it.
      SetLastError(static_cast<DWORD>(status));
      return false;
    }
    Trace(40);
    // Only the two types that -enable and -disable write have names here; a demand start (3), for
    // instance, shows as unsupported.
    const std::u16string mode = start == SERVICE_AUTO_START ? u"Enabled"
                                : start == SERVICE_DISABLED ? u"Disabled"
                                                            : u"UNSUPPORTED STARTUP MODE";
    Print(10, {StateName(state), mode, kKeldCache});
    return true;
  }

  void Query() {
    CheckForKeldCacheService();
    if (!PrintKeldCacheState()) {
      Trace(37);
      Print(9, {ErrorText(GetLastError())});
    }
  }

  std::FILE* const out_;
  const bool verbose_;
};

}  // namespace

int RunKeldMgr(int argc, const char* const* argv, std::FILE* out) {
  bool verbose = false;
  // The switch counts in any position, but the command is always the first argument. "-stop -v"
  // stops the cache with traces, while "-v -stop" runs "-v" as a command and prints message 13.
  for (int i = 1; i < argc; ++i) verbose = verbose || SameCommand(argv[i], "-v");
  Manager manager(out, verbose);
  try {
    if (argc < 2) {
      manager.Help();
    } else {
      manager.Run(argv[1]);
    }
  } catch (const std::u16string& text) {
    std::fprintf(out, "%s\n", vqwin::to_utf8_replacing(text).c_str());
  }
  std::fflush(out);
  // The result is 0 even after a failure, so a caller can tell success only from the printed text.
  return 0;
}

}  // namespace keld::mgr
