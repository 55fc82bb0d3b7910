// vqsc: the service manager's records for operators and tests.
//
//   vqsc state NAME STATE   sets an own-process service's state (a number 1-7 or
//                           stopped, start_pending, stop_pending, running,
//                           continue_pending, pause_pending, paused)
//   vqsc query NAME         prints "NAME: STATE (n)"
//
// Exit status 0 done, 1 failed (the system's text on stderr), 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/services.h"
#include "platform/win32/utf.h"

namespace {

constexpr const char* kStateNames[] = {"stopped",          "start_pending", "stop_pending", "running",
                                       "continue_pending", "pause_pending", "paused"};

int Usage() {
  std::fputs("usage: vqsc state NAME STATE | vqsc query NAME\n", stderr);
  return 2;
}

int Failed(const char* what) {
  const DWORD error = GetLastError();
  const auto text = vqwin::system_message(error, kLangEnglish);
  std::string line = text ? vqwin::to_utf8_replacing(*text) : std::string("error\r\n");
  line.erase(line.find('\r'));
  std::fprintf(stderr, "vqsc: %s: %s (%u)\n", what, line.c_str(), error);
  return 1;
}

DWORD ParseState(const char* text) {
  for (DWORD state = 1; state <= 7; ++state) {
    if (std::strcmp(text, kStateNames[state - 1]) == 0) return state;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(text, &end, 10);
  return *text && !*end && number >= 1 && number <= 7 ? static_cast<DWORD>(number) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::u16string name = vqwin::to_utf16(argv[2]);
  if (command == "state" && argc == 4) {
    const DWORD state = ParseState(argv[3]);
    if (!state) return Usage();
    return vqwin::set_service_record(name.c_str(), state) ? 0 : Failed("state");
  }
  if (command == "query" && argc == 3) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return Failed("open the service manager");
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    const bool done = service && QueryServiceStatus(service, &status);
    const int result = done ? 0 : Failed("query");
    if (done && status.dwCurrentState >= 1 && status.dwCurrentState <= 7) {
      std::printf("%s: %s (%u)\n", argv[2], kStateNames[status.dwCurrentState - 1], status.dwCurrentState);
    }
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
  }
  return Usage();
}
