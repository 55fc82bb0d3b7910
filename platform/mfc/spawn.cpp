/*
 * Starts another program and returns at once. _spawnlp gathers its listed arguments into an array
 * for _spawnvp, which checks them, joins them into one command line, settles which file to run and
 * calls CreateProcessW. Errors leave through fail, which sets errno and answers -1. On success the
 * caller owns the process handle and has to close it.
 */
#include "platform/mfc/spawn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/utf.h"

namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  // A directory can pass the X_OK test too, so the regular file check is needed as well.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool ends_with_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return suffix == ".exe";
}

// The folders a bare name is looked for in: the main program's, then PATH's absolute
// entries.
std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  std::string main = vqwin::main_program_path();
  // The index of the last slash is also the folder's length: "/opt/app/main" gives "/opt/app".
  folders.push_back(main.substr(0, main.rfind('/')));
  const char* path = std::getenv("PATH");
  std::string entries = path ? path : "";
  size_t start = 0;
  // An empty tail still gets its pass, and start = end + 1 then ends the loop. "/a::b" splits into
  // "/a", "" and "b", of which only "/a" is kept.
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string entry = entries.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') folders.push_back(entry);
    start = end + 1;
  }
  return folders;
}

// The Windows path of the program to start, none when a bare name is found nowhere.
std::optional<std::u16string> program_path(const std::string& program) {
  // A separator or colon anywhere skips the search; whether the file exists is then left to
  // CreateProcessW.
  if (program.find_first_of("\\/:") != std::string::npos) return vqwin::to_utf16(program);
  std::vector<std::string> names = {program};
  if (ends_with_exe(program)) names.push_back(program.substr(0, program.size() - 4));
  // Folder order outranks spelling: "x" in the first folder is taken before "x.exe" in a later
  // one.
  for (const std::string& folder : search_folders()) {
    for (const std::string& name : names) {
      std::string candidate = folder + "/" + name;
      if (executable_file(candidate)) return vqwin::windows_path(candidate);
    }
  }
  return std::nullopt;
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    // Codes without a case of their own are reported as EINVAL.
    default:
      return EINVAL;
  }
}

intptr_t fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

intptr_t _spawnvp(int mode, const char* program, const char* const* argv) {
  if (mode != _P_NOWAIT || !program || !*program || !argv || !argv[0]) return fail(EINVAL);
  std::vector<std::u16string> arguments;
  for (const char* const* arg = argv; *arg; ++arg) {
    if (!vqwin::is_valid_utf8(*arg)) return fail(EINVAL);
    arguments.push_back(vqwin::to_utf16(*arg));
  }
  std::optional<std::u16string> line = vqwin::join_command_line(arguments);
  if (!line) return fail(EINVAL);
  std::optional<std::u16string> application = program_path(program);
  if (!application) return fail(ENOENT);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = 1;  // SW_SHOWNORMAL
  PROCESS_INFORMATION started{};
  // The command line goes in through data() because CreateProcessW takes a writable buffer for it.
  if (!CreateProcessW(application->c_str(), line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return fail(errno_of(GetLastError()));
  }
  // Only the process handle is handed out, so the thread handle would leak with each start if it
  // stayed open.
  CloseHandle(started.hThread);
  return reinterpret_cast<intptr_t>(started.hProcess);
}

intptr_t _spawnlp(int mode, const char* program, const char* arg0, ...) {
  std::vector<const char*> argv = {arg0};
  // A null arg0 already ends the list, so nothing may be read after it; _spawnvp then refuses the
  // empty argv with EINVAL.
  if (arg0) {
    va_list list;
    va_start(list, arg0);
    while (const char* arg = va_arg(list, const char*)) argv.push_back(arg);
    va_end(list);
  }
  argv.push_back(nullptr);
  return _spawnvp(mode, program, argv.data());
}
