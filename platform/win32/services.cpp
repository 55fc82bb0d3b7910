/*
 * Answers the Windows service calls from three sources: the registry for which services exist and
 * how they are configured, a host process for drivers, and small state files for other services. A
 * caller opens the manager, then a service, and the service handle keeps the name, type and
 * granted access that later calls rely on. Start, stop and status then branch on the type: drivers
 * become requests to the host, while for the others only the recorded state is read or changed.
 */
#include "platform/win32/services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ksim/host/host_protocol.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace {

// The most a caller who is not an administrator may ask for on a service; one bit beyond these
// refuses the open.
constexpr DWORD kReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | GENERIC_READ;

class ScManager : public vqwin::KernelObject {
 public:
  explicit ScManager(bool administrator) : administrator(administrator) {}
  // Settled when the manager is opened; OpenServiceW goes by this value and does not check the
  // user again.
  const bool administrator;
};

class ScService : public vqwin::KernelObject {
 public:
  ScService(std::u16string name, DWORD type, DWORD access) : name(std::move(name)), type(type), access(access) {}
  const std::u16string name;
  // Read from the registry once, at open, so a later change of the type there does not reach
  // handles already open.
  const DWORD type;
  const DWORD access;

  // A request to the host about this service: nullopt when no host runs. The handle
  // keeps its connection for the next request; while another thread uses it (a start
  // that waits for its driver's entry), a request goes on a connection of its own.
  std::optional<ksim::host::Answer> Ask(ksim::host::Operation operation) {
    const ksim::host::Request request{operation, name};
    // Only tries the lock: the holder keeps it for its whole request, and waiting here would hold
    // up a status query until a slow start had finished.
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard) return ksim::host::AskHost(vqwin::kordb_root(), request);
    // The first attempt may fail on a kept connection whose host has gone; the second uses a new
    // one. If that fails too, no host is taken to be running.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!connection_ || !connection_->connected()) {
        connection_ = std::make_unique<ksim::host::HostConnection>(vqwin::kordb_root());
      }
      // An answer that reports a failure is returned as well; only a missing answer leads to
      // another attempt.
      if (auto answer = connection_->Ask(request)) return answer;
      // The host that served this connection has gone; a new one may run now.
      connection_.reset();
    }
    return std::nullopt;
  }

 private:
  std::mutex lock_;
  std::unique_ptr<ksim::host::HostConnection> connection_;  // guarded by lock_
};

SC_HANDLE ToScHandle(HANDLE handle) { return reinterpret_cast<SC_HANDLE>(handle); }
HANDLE FromScHandle(SC_HANDLE handle) { return reinterpret_cast<HANDLE>(handle); }

// Root, or the owner of the root directory. If the directory cannot be examined, for instance
// because it does not exist yet, only root counts.
bool IsAdministrator() {
  if (::geteuid() == 0) return true;
  struct stat info{};
  return ::stat(vqwin::kordb_root().c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

// Returns false so that a caller can set the error and leave in one statement, also from functions
// that return BOOL.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

std::u16string ServiceKey(std::u16string_view name) {
  return u"SYSTEM\\CurrentControlSet\\Services\\" + std::u16string(name);
}

// The service's key open for reading, or null with the last error 1060.
struct Key {
  HKEY key = nullptr;
  ~Key() {
    if (key) RegCloseKey(key);
  }
};

bool OpenKey(std::u16string_view name, Key& key) {
  // A backslash would make the name a path to a deeper key, so it is refused before the registry
  // is asked. Whatever the registry's own error, the caller sees only that the service does not
  // exist.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) {
    // Keeps the destructor from closing a key that was never opened.
    key.key = nullptr;
    return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  return true;
}

// A value that is missing, of another type or not exactly four bytes long gives nullopt, and the
// caller picks the default.
std::optional<DWORD> ReadDword(HKEY key, const char16_t* value) {
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data) {
    return std::nullopt;
  }
  return data;
}

std::optional<std::u16string> ReadText(HKEY key, const char16_t* value) {
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes; the second
  // reads the text.
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  std::u16string text(size / sizeof(WCHAR), u'\0');
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may have become shorter between the two queries. The size is in bytes, so 10 means 5
  // characters. Stored text may or may not include its terminator, so trailing nulls are dropped
  // afterwards.
  text.resize(std::min<size_t>(text.size(), size / sizeof(WCHAR)));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Compares the whole value rather than single bits, so a type combined with other flags does not
// count as a driver.
bool IsDriver(DWORD type) { return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER; }

// An own-process service's record: its state as a decimal number, in a file whose
// name spells the service's UTF-8 bytes in hexadecimal (any name, no path tricks).
std::string RecordPath(std::u16string_view name) {
  std::string file = vqwin::kordb_root() + "/scm/";
  // Two hexadecimal digits and snprintf's terminator. The name "Ab" becomes "4162".
  char digits[3];
  for (unsigned char c : vqwin::to_utf8_replacing(name)) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    file += digits;
  }
  return file;
}

DWORD ReadRecord(std::u16string_view name) {
  std::ifstream in(RecordPath(name));
  DWORD state = SERVICE_STOPPED;
  // A missing file, text that is no number and a number outside the known states all read as
  // stopped, so a service never started needs no record.
  if (!(in >> state) || state < SERVICE_STOPPED || state > SERVICE_PAUSED) return SERVICE_STOPPED;
  return state;
}

bool WriteRecord(std::u16string_view name, DWORD state) {
  std::error_code error;
  // The error is not examined here: without the directory the file below cannot be opened, and the
  // check after the flush reports it.
  std::filesystem::create_directories(vqwin::ensure_kordb_root() + "/scm", error);
  const std::string path = RecordPath(name);
  // The state is written beside the record and renamed over it, so a reader finds either the old
  // record or the new one, never half of one.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << state << '\n';
    // Buffered output may fail only when it is flushed, so the check comes after that. The block
    // then closes the file before the rename.
    if (!out.flush()) return Fail(ERROR_CANTWRITE);
  }
  std::filesystem::rename(temporary, path, error);
  return error ? Fail(ERROR_CANTWRITE) : true;
}

// A driver's request to the host; nullopt with ERROR_NOT_READY when the machine is off.
std::optional<ksim::host::Answer> AskHost(ScService& service, ksim::host::Operation operation) {
  auto answer = service.Ask(operation);
  if (!answer) SetLastError(ERROR_NOT_READY);
  return answer;
}

// The Windows error of a host's result.
DWORD ErrorOf(const ksim::host::Answer& answer) {
  using ksim::host::Result;
  // There is no default label: kBadRequest and a value outside the enumeration both end at the
  // invalid parameter below.
  switch (answer.result) {
    case Result::kDone:
      return ERROR_SUCCESS;
    case Result::kNotReady:
      return ERROR_NOT_READY;
    case Result::kAlreadyRunning:
      return ERROR_SERVICE_ALREADY_RUNNING;
    // A driver still in transition and one whose unload failed look the same to the caller: it
    // cannot take the control now.
    case Result::kPending:
    case Result::kUnloadFailed:
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    case Result::kNotRunning:
      return ERROR_SERVICE_NOT_ACTIVE;
    case Result::kNoUnload:
      return ERROR_INVALID_SERVICE_CONTROL;
    case Result::kNoImage:
      return ERROR_FILE_NOT_FOUND;
    case Result::kEntryFailed:
      // A failed DriverEntry's status.
      if (answer.status == 0xC00000BBu) return ERROR_NOT_SUPPORTED;            // STATUS_NOT_SUPPORTED
      if (answer.status == 0xC000009Au) return ERROR_NO_SYSTEM_RESOURCES;      // STATUS_INSUFFICIENT_RESOURCES
      // Any other entry status becomes a general failure; the exact status is not passed on.
      return ERROR_GEN_FAILURE;
    case Result::kRefused:
      return ERROR_ACCESS_DENIED;
    case Result::kBadRequest:
      break;
  }
  return ERROR_INVALID_PARAMETER;
}

DWORD CurrentState(ScService& service) {
  if (!IsDriver(service.type)) return ReadRecord(service.name);
  // Asks the service directly, not through AskHost, because a missing host is no error here:
  // without one, the driver is reported as stopped.
  auto answer = service.Ask(ksim::host::Operation::kState);
  return answer && answer->result == ksim::host::Result::kDone ? answer->state : SERVICE_STOPPED;
}

void Fill(const ScService& service, DWORD state, LPSERVICE_STATUS status) {
  // ControlService passes its caller's pointer straight on, so null is accepted and nothing is
  // written.
  if (!status) return;
  *status = {};
  status->dwServiceType = service.type;
  status->dwCurrentState = state;
  status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

}  // namespace

namespace vqwin {

bool set_service_record(LPCWSTR name, DWORD state) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) return Fail(ERROR_INVALID_PARAMETER);
  Key key;
  // Opened only to prove that the service is registered; a record is not written for an unknown
  // name.
  if (!OpenKey(name, key)) return false;
  return WriteRecord(name, state);
}

}  // namespace vqwin

SC_HANDLE OpenSCManagerW(LPCWSTR /*machine*/, LPCWSTR /*database*/, DWORD access) {
  const bool administrator = IsAdministrator();
  // Removes the rights anyone may have; if a bit is left over, the request needs an administrator.
  if (!administrator && (access & ~(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | GENERIC_READ))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return ToScHandle(vqwin::HandleTable::instance().insert(std::make_shared<ScManager>(administrator)));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  auto opened = vqwin::HandleTable::instance().get<ScManager>(FromScHandle(manager));
  if (!opened) return nullptr;
  // Uses the answer stored in the manager handle. Rights are checked before the name, so a refused
  // caller does not learn whether the service exists.
  if (!opened->administrator && (access & ~kReadRights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Key key;
  if (!OpenKey(name, key)) return nullptr;
  // Without a usable Type value the service counts as an own-process one and is handled through
  // its record file.
  const DWORD type = ReadDword(key.key, u"Type").value_or(SERVICE_WIN32_OWN_PROCESS);
  return ToScHandle(vqwin::HandleTable::instance().insert(std::make_shared<ScService>(name, type, access)));
}

BOOL GetServiceDisplayNameW(SC_HANDLE manager, LPCWSTR name, LPWSTR display, LPDWORD size) {
  if (!vqwin::HandleTable::instance().get<ScManager>(FromScHandle(manager))) return FALSE;
  if (!name || !size) return Fail(ERROR_INVALID_PARAMETER);
  Key key;
  if (!OpenKey(name, key)) return FALSE;
  // A service without a display name is shown under its key name.
  const std::u16string text = ReadText(key.key, u"DisplayName").value_or(name);
  // The buffer needs room for the terminator, but the size reported leaves it out. For a text of 7
  // characters, a size of 7 fails and returns 7, so the caller must pass at least 8 the next time.
  if (!display || *size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size());
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(text.begin(), text.end(), display);
  display[text.size()] = 0;
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  auto service = vqwin::HandleTable::instance().get<ScService>(FromScHandle(handle));
  if (!service) return FALSE;
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  Fill(*service, CurrentState(*service), status);
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE handle, DWORD /*argument_count*/, LPCWSTR* /*arguments*/) {
  auto service = vqwin::HandleTable::instance().get<ScService>(FromScHandle(handle));
  if (!service) return FALSE;
  if (!(service->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
  {
    // The block closes the key before the host is asked, since a load can wait for the driver's
    // entry.
    Key key;
    if (!OpenKey(service->name, key)) return FALSE;
    // The start type is read afresh, so disabling a service also affects handles already open. A
    // missing value does not equal SERVICE_DISABLED and lets the start go on.
    if (ReadDword(key.key, u"Start") == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  }
  if (IsDriver(service->type)) {
    auto answer = AskHost(*service, ksim::host::Operation::kLoad);
    if (!answer) return FALSE;
    return answer->result != ksim::host::Result::kDone ? Fail(ErrorOf(*answer)) : TRUE;
  }
  const DWORD state = ReadRecord(service->name);
  if (state == SERVICE_RUNNING) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  // Neither running nor stopped, so paused or between states: a start is refused.
  if (state != SERVICE_STOPPED) return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  return WriteRecord(service->name, SERVICE_RUNNING);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  auto service = vqwin::HandleTable::instance().get<ScService>(FromScHandle(handle));
  if (!service) return FALSE;
  // Stop is the one control handled. Others are refused before the access check, so they give this
  // error even on a handle without the stop right.
  if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!(service->access & SERVICE_STOP)) return Fail(ERROR_ACCESS_DENIED);
  if (IsDriver(service->type)) {
    auto answer = AskHost(*service, ksim::host::Operation::kUnload);
    if (!answer) return FALSE;
    // Filled before the result is examined, so a caller whose stop was refused still gets the
    // state that the host reported.
    Fill(*service, answer->state, status);
    return answer->result != ksim::host::Result::kDone ? Fail(ErrorOf(*answer)) : TRUE;
  }
  const DWORD state = ReadRecord(service->name);
  if (state == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  if (state != SERVICE_RUNNING && state != SERVICE_PAUSED) return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // The status is filled only after the record is written; a failed write leaves the caller's
  // structure untouched.
  if (!WriteRecord(service->name, SERVICE_STOPPED)) return FALSE;
  Fill(*service, SERVICE_STOPPED, status);
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  const HANDLE raw = FromScHandle(handle);
  // Accepts only the two kinds made here, so a handle to some other object is refused and stays
  // open.
  if (!vqwin::HandleTable::instance().get<ScManager>(raw) && !vqwin::HandleTable::instance().get<ScService>(raw)) {
    return FALSE;
  }
  return vqwin::HandleTable::instance().close(raw) ? TRUE : FALSE;
}
