#include "platform/win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/command_line.h"
#include "platform/win32/environment.h"
#include "platform/win32/fault_seams.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace vqwin {

namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_kill(int pidfd, int signal) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// A process seen through its pidfd: a child we started (reaped through its pidfd only,
// never by waitpid(-1), so the host's other children stay its own), or another process
// opened by its id, which we only watch: its exit code cannot be read here.
class ProcessObject final : public KernelObject, public PollableObject {
 public:
  ProcessObject(pid_t pid, int pidfd, bool our_child) : pid_(pid), pidfd_(pidfd), our_child_(our_child) {}
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  ~ProcessObject() override {
    if (!our_child_ || reaped_ || reap_locked(false)) {
      close(pidfd_);
      return;
    }
    // Closing the last handle leaves the child running, as on Windows; a detached
    // waiter reaps it when it ends, so no zombie stays behind.
    int fd = pidfd_;
    try {
      std::thread([fd] {
        siginfo_t info{};
        while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) != 0 && errno == EINTR) {
        }
        close(fd);
      }).detach();
    } catch (...) {
      close(fd);  // no thread to spare: the child becomes a zombie until we exit
    }
  }

  pid_t pid() const { return pid_; }

  bool try_pass(WaitWatch&) override { return wait(0) == WAIT_OBJECT_0; }
  int poll_fd() override { return pidfd_; }

  DWORD wait(DWORD milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      if (reaped_) return WAIT_OBJECT_0;
    }
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      int timeout = -1;
      if (milliseconds != INFINITE) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        long long left = static_cast<long long>(milliseconds) - spent.count();
        if (left < 0) left = 0;
        timeout = static_cast<int>(left < INT_MAX ? left : INT_MAX);
      }
      pollfd fd{pidfd_, POLLIN, 0};
      int rc = poll(&fd, 1, timeout);
      if (rc > 0) break;
      if (rc == 0) {
        if (milliseconds != INFINITE && timeout < INT_MAX) return WAIT_TIMEOUT;
        continue;  // a limit longer than poll takes: wait on
      }
      if (errno != EINTR) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
    }
    std::lock_guard lock(mutex_);
    if (!reaped_) reap_locked(true);
    return WAIT_OBJECT_0;
  }

  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    if (!reaped_) reap_locked(false);
    return code_;
  }

  bool terminate(UINT code) {
    std::lock_guard lock(mutex_);
    if (reaped_ || reap_locked(false)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    terminate_code_ = code;
    if (pidfd_kill(pidfd_, SIGKILL) != 0 && errno != ESRCH) {
      terminate_code_.reset();
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  }

 private:
  // Takes the child's status when it has ended (waiting for that when `ended` says the
  // pidfd already reported it). Caller holds mutex_.
  bool reap_locked(bool ended) {
    if (!our_child_) {
      pollfd fd{pidfd_, POLLIN, 0};
      if (!ended && poll(&fd, 1, 0) <= 0) return false;
      reaped_ = true;
      code_ = 0;  // ended; its code belongs to its parent
      return true;
    }
    siginfo_t info{};
    int options = WEXITED | (ended ? 0 : WNOHANG);
    int rc;
    while ((rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, options)) != 0 &&
           errno == EINTR) {
    }
    if (rc != 0) {
      // ECHILD: someone else reaped it (or SIGCHLD is ignored); the status is lost.
      reaped_ = true;
      code_ = terminate_code_ ? *terminate_code_ : 0xFFFFFFFF;
      return true;
    }
    if (info.si_pid == 0) return false;  // still running
    reaped_ = true;
    if (info.si_code == CLD_EXITED) {
      code_ = static_cast<DWORD>(info.si_status);
    } else if (terminate_code_ && info.si_status == SIGKILL) {
      code_ = *terminate_code_;
    } else {
      code_ = 128 + static_cast<DWORD>(info.si_status);
    }
    return true;
  }

  const pid_t pid_;
  const int pidfd_;
  const bool our_child_;
  std::mutex mutex_;
  bool reaped_ = false;                  // guarded by mutex_
  DWORD code_ = STILL_ACTIVE;            // guarded by mutex_
  std::optional<UINT> terminate_code_;  // guarded by mutex_
};

// The children CreateProcessW started that still have a handle here, by process id, so
// that OpenProcess of one answers the same object (its exit code included).
struct Children {
  std::mutex mutex;
  std::map<pid_t, std::weak_ptr<ProcessObject>> by_pid;  // guarded by mutex
};

Children& children() {
  static Children* children = new Children;  // never destroyed: handles may outlive statics
  return *children;
}

void remember_child(const std::shared_ptr<ProcessObject>& process) {
  Children& all = children();
  std::lock_guard lock(all.mutex);
  std::erase_if(all.by_pid, [](const auto& entry) { return entry.second.expired(); });
  all.by_pid[process->pid()] = process;
}

std::shared_ptr<ProcessObject> child_of_pid(pid_t pid) {
  Children& all = children();
  std::lock_guard lock(all.mutex);
  auto it = all.by_pid.find(pid);
  return it == all.by_pid.end() ? nullptr : it->second.lock();
}

// The child's main thread: waitable like the process (it ends with it).
class ProcessThreadObject final : public KernelObject {
 public:
  explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  DWORD wait(DWORD milliseconds) override { return process_->wait(milliseconds); }

 private:
  const std::shared_ptr<ProcessObject> process_;
};

bool ends_with_exe(std::u16string_view name) { return name.size() > 4 && iends_with_ascii(name, u".exe"); }

bool has_folder(std::u16string_view name) {
  return name.find_first_of(u"\\/") != std::u16string_view::npos || (name.size() >= 2 && name[1] == u':');
}

// The host path of the program. False with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
// or the mapping's error.
bool find_program(std::u16string_view name, bool search, std::string& out) {
  std::vector<std::u16string> names{std::u16string(name)};
  if (ends_with_exe(name)) names.emplace_back(name.substr(0, name.size() - 4));
  struct stat st;
  if (search && !has_folder(name)) {
    // As Windows looks for a program named without a folder: the main program's
    // folder, the current directory, then PATH.
    std::vector<std::string> folders;
    if (!main_program_path().empty()) folders.push_back(host_parent(main_program_path()));
    std::string cwd;
    if (host_path(current_directory(), cwd)) folders.push_back(cwd);
    std::string path_list;
    for (auto& entry : environment_entries()) {
      if (entry.starts_with("PATH=")) path_list = entry.substr(5);
    }
    for (size_t begin = 0; begin <= path_list.size();) {
      size_t end = path_list.find(':', begin);
      if (end == std::string::npos) end = path_list.size();
      std::string folder = path_list.substr(begin, end - begin);
      if (!folder.empty() && folder[0] == '/') folders.push_back(folder);  // relative entries are a trap
      begin = end + 1;
    }
    for (auto& folder : folders) {
      for (auto& candidate : names) {
        auto utf8 = to_utf8(candidate);
        if (!utf8) continue;
        std::string path = folder + "/" + *utf8;
        if (stat(path.c_str(), &st) == 0) {
          out = std::move(path);
          return true;
        }
      }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path;
    if (!host_path(names[i], path)) {
      if (i == 0) error = GetLastError();
      continue;
    }
    if (stat(path.c_str(), &st) == 0) {
      out = std::move(path);
      return true;
    }
    if (i == 0 && stat(host_parent(path).c_str(), &st) != 0) error = ERROR_PATH_NOT_FOUND;
  }
  SetLastError(error);
  return false;
}

// "a=b\0c=d\0\0" in UTF-16 or UTF-8 into entries; '='-led entries (Windows' per-drive
// directories) have no host form and are left out.
bool parse_environment(const void* block, bool unicode, std::vector<std::string>& out) {
  if (unicode) {
    for (auto* p = static_cast<const WCHAR*>(block); *p;) {
      std::u16string_view entry = wide_view(p);
      p += entry.size() + 1;
      if (entry.front() == u'=' || entry.find(u'=') == std::u16string_view::npos) continue;
      auto utf8 = to_utf8(entry);
      if (!utf8) return false;
      out.push_back(std::move(*utf8));
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p;) {
      std::string_view entry(p);
      p += entry.size() + 1;
      if (entry.front() == '=' || entry.find('=') == std::string_view::npos) continue;
      out.emplace_back(entry);
    }
  }
  return true;
}

DWORD error_of_spawn(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// posix_spawn's attribute and action records, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  SpawnSetup() {
    attr_ok = posix_spawnattr_init(&attr) == 0;
    actions_ok = posix_spawn_file_actions_init(&actions) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

BOOL create_process(LPCWSTR application, LPWSTR command_line, BOOL inherit_handles, DWORD flags, LPVOID environment,
                    LPCWSTR current_directory_name, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  if (!startup || !info || (!application && !command_line)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (startup->dwFlags & STARTF_USESTDHANDLES) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::u16string_view line = command_line ? wide_view(command_line) : wide_view(application);
  std::vector<std::u16string> args = split_command_line(line);
  if (args.empty()) args.emplace_back(wide_view(application));
  std::u16string_view program = application ? wide_view(application) : std::u16string_view(args.front());
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (program.size() > kMaxFilePath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::string executable;
  if (!find_program(program, application == nullptr, executable)) return FALSE;
  struct stat st;
  if (stat(executable.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }

  // The child starts in the stand-in's current directory unless another is given.
  std::string folder;
  if (current_directory_name) {
    if (!host_path(wide_view(current_directory_name), folder) || stat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  } else {
    DWORD saved = GetLastError();
    if (!host_path(current_directory(), folder)) folder.clear();  // then it inherits ours
    SetLastError(saved);
  }

  std::vector<std::string> argv_utf8;
  for (auto& arg : args) {
    auto utf8 = to_utf8(arg);
    if (!utf8) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    argv_utf8.push_back(std::move(*utf8));
  }
  std::vector<std::string> env;
  if (environment) {
    if (!parse_environment(environment, (flags & CREATE_UNICODE_ENVIRONMENT) != 0, env)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  } else {
    env = environment_entries();
  }
  std::vector<char*> argv;
  for (auto& arg : argv_utf8) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.attr_ok || !setup.actions_ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The child starts with default signal dispositions and no blocked signals, not
  // with whatever the host ignores or blocks (SIGPIPE is commonly ignored).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short spawn_flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (flags & DETACHED_PROCESS) {
    spawn_flags |= POSIX_SPAWN_SETSID;
  } else if (flags & CREATE_NEW_PROCESS_GROUP) {
    spawn_flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setflags(&setup.attr, spawn_flags);
  if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str()) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Without inheritance the child gets only standard input, output and error.
  if (!inherit_handles && posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }

  pid_t pid = 0;
  int rc = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) {
    SetLastError(error_of_spawn(rc));
    return FALSE;
  }
  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    // Without a pidfd the child could not be waited for safely: take it back.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto process = std::make_shared<ProcessObject>(pid, pidfd, true);
  remember_child(process);
  HandleTable& handles = HandleTable::instance();
  HANDLE process_handle = handles.insert(process);
  HANDLE thread_handle = process_handle ? handles.insert(std::make_shared<ProcessThreadObject>(process)) : nullptr;
  if (!thread_handle) {
    // No handle to report it by: a child nobody can see must not run on.
    process->terminate(1);
    if (process_handle) handles.close(process_handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  info->hProcess = process_handle;
  info->hThread = thread_handle;
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the process id
  return TRUE;
}

}  // namespace

bool is_process_handle(HANDLE handle) { return HandleTable::instance().get<ProcessObject>(handle) != nullptr; }

std::optional<uid_t> ProcessUid(DWORD pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::optional<uid_t> uid;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    unsigned real = 0, effective = 0;
    if (std::sscanf(line, "Uid: %u %u", &real, &effective) == 2) {
      uid = static_cast<uid_t>(effective);
      break;
    }
  }
  std::fclose(file);
  return uid;
}

}  // namespace vqwin

using namespace vqwin;

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inherit_handles, DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    STARTUPINFOW* startup_info, PROCESS_INFORMATION* process_information) {
  return api_barrier(FALSE, [&] {
    return create_process(application, command_line, inherit_handles, creation_flags, environment, current_directory,
                          startup_info, process_information);
  });
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  return api_barrier(FALSE, [&]() -> BOOL {
    std::shared_ptr<ProcessObject> object;
    if (process != kCurrentProcessPseudoHandle) {
      object = HandleTable::instance().get<ProcessObject>(process);
      if (!object) return FALSE;
    }
    if (!exit_code) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *exit_code = object ? object->exit_code() : STILL_ACTIVE;
    return TRUE;
  });
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (process == kCurrentProcessPseudoHandle) std::_Exit(static_cast<int>(exit_code));
    auto object = HandleTable::instance().get<ProcessObject>(process);
    if (!object) return FALSE;
    return object->terminate(exit_code) ? TRUE : FALSE;
  });
}

DWORD GetProcessId(HANDLE process) {
  return api_barrier(DWORD{0}, [&]() -> DWORD {
    if (process == kCurrentProcessPseudoHandle) return static_cast<DWORD>(getpid());
    auto object = HandleTable::instance().get<ProcessObject>(process);
    return object ? static_cast<DWORD>(object->pid()) : 0;
  });
}

HANDLE OpenProcess(DWORD, BOOL, DWORD pid) {
  return api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    if (pid == 0 || pid > static_cast<DWORD>(INT_MAX) || seam_reports_dead(static_cast<pid_t>(pid))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (auto child = child_of_pid(static_cast<pid_t>(pid))) return HandleTable::instance().insert(std::move(child));
    int pidfd = pidfd_open(static_cast<pid_t>(pid));
    if (pidfd < 0) {
      SetLastError(errno == ESRCH || errno == EINVAL ? ERROR_INVALID_PARAMETER
                   : errno == EMFILE || errno == ENFILE || errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                                                           : ERROR_ACCESS_DENIED);
      return nullptr;
    }
    HANDLE handle = HandleTable::instance().insert(std::make_shared<ProcessObject>(static_cast<pid_t>(pid), pidfd, false));
    return handle;
  });
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }

void ExitProcess(UINT exit_code) { std::exit(static_cast<int>(exit_code)); }
