// vqregsvr: registers or unregisters a component library in the stand-in registry of
// KORDB_ROOT, as the platform's regsvr32 does, for installers, operators and tests.
//
//   vqregsvr [-u] [-i[:cmdline]] [-n] LIBRARY
//   vqregsvr -h | --help     prints the usage
//
//   (none)   DllRegisterServer
//   -u       DllUnregisterServer
//   -i       also DllInstall(TRUE, cmdline) after registering, or DllInstall(FALSE,
//            cmdline) before unregistering with -u; cmdline is "" when not given
//   -n       with -i only: no DllRegisterServer / DllUnregisterServer
//
// LIBRARY is a Windows path ("Z:\build\bin\libfoo.so", "C:\...\foo.dll") or a host
// path ("/build/bin/libfoo.so"); a relative one is taken from the current directory.
// The library is loaded through LoadLibraryW by that absolute path, never searched
// for. Every entry a run needs is looked up before any is called, so a library that
// lacks one is left untouched. One line tells the result (stdout on success, stderr
// otherwise); nothing waits for an answer. Exit status, as regsvr32's: 0 success,
// 1 bad arguments, 3 the library does not load, 4 it lacks an entry, 5 an entry
// failed. A library that does not load is reported with the loader's reason.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"
#include "platform/win32/win_types.h"

namespace {

using RegisterEntry = HRESULT (*)();
using InstallEntry = HRESULT (*)(BOOL install, const WCHAR* commandLine);

constexpr int kSuccess = 0;
constexpr int kBadArguments = 1;
constexpr int kLoadFailed = 3;
constexpr int kEntryMissing = 4;
constexpr int kEntryFailed = 5;

constexpr const char* kUsage =
    "usage: vqregsvr [-u] [-i[:cmdline]] [-n] LIBRARY\n"
    "       vqregsvr -h | --help\n"
    "  (none) DllRegisterServer; -u DllUnregisterServer;\n"
    "  -i DllInstall(TRUE, cmdline) after registering, DllInstall(FALSE, cmdline) before\n"
    "     unregistering with -u; -n (with -i only) skips Dll(Un)RegisterServer.\n"
    "LIBRARY: a Windows or host path; the registry is the one of KORDB_ROOT.";

struct Options {
  bool help = false;
  bool unregister = false;
  bool install = false;
  bool noRegister = false;
  std::u16string commandLine;
  std::string library;
};

// False with `error` set for arguments that do not make one run.
bool parse(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg == "-u") {
      options.unregister = true;
    } else if (arg == "-n") {
      options.noRegister = true;
    } else if (arg == "-i" || arg.rfind("-i:", 0) == 0) {
      options.install = true;
      options.commandLine = vqwin::from_wtf8(arg.size() > 3 ? arg.substr(3) : std::string());
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (!options.library.empty()) {
      error = "one LIBRARY only";
      return false;
    } else {
      options.library = arg;
    }
  }
  if (options.library.empty()) {
    error = "no LIBRARY given";
    return false;
  }
  if (options.noRegister && !options.install) {
    error = "-n needs -i";
    return false;
  }
  return true;
}

// The absolute Windows form of the argument; false when it is no usable path.
bool absolutePath(const std::string& given, std::u16string& out) {
  std::u16string path = given[0] == '/' ? vqwin::windows_path(given) : vqwin::from_wtf8(given);
  return vqwin::full_windows_path(path, out);
}

std::string hex(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

struct Call {
  const char* name;
  FARPROC entry = nullptr;
};

int run(const Options& options) {
  std::u16string path;
  if (!absolutePath(options.library, path)) {
    std::fprintf(stderr, "vqregsvr: %s is no usable path (error %u)\n", options.library.c_str(),
                 static_cast<unsigned>(GetLastError()));
    return kLoadFailed;
  }
  const std::string shown = vqwin::to_utf8_replacing(path);
  // Not freed: the process ends right after, and a library's threads may still run.
  HMODULE library = LoadLibraryW(path.c_str());
  if (!library) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "vqregsvr: %s does not load (error %u): %s\n", shown.c_str(), static_cast<unsigned>(error),
                 vqwin::load_failure_reason().c_str());
    return kLoadFailed;
  }

  std::vector<Call> calls;
  const char* server = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  if (options.install && options.unregister) calls.push_back({"DllInstall"});
  if (!options.noRegister) calls.push_back({server});
  if (options.install && !options.unregister) calls.push_back({"DllInstall"});
  for (Call& call : calls) {
    call.entry = GetProcAddress(library, call.name);
    if (!call.entry) {
      std::fprintf(stderr, "vqregsvr: %s has no entry %s\n", shown.c_str(), call.name);
      return kEntryMissing;
    }
  }

  std::string done;
  for (const Call& call : calls) {
    HRESULT result;
    if (std::string(call.name) == "DllInstall") {
      BOOL install = options.unregister ? FALSE : TRUE;
      result = reinterpret_cast<InstallEntry>(call.entry)(install, options.commandLine.c_str());
    } else {
      result = reinterpret_cast<RegisterEntry>(call.entry)();
    }
    if (result < 0) {
      std::fprintf(stderr, "vqregsvr: %s in %s failed with %s\n", call.name, shown.c_str(), hex(result).c_str());
      return kEntryFailed;
    }
    done += done.empty() ? call.name : std::string(" and ") + call.name;
  }
  std::printf("vqregsvr: %s in %s succeeded\n", done.c_str(), shown.c_str());
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse(argc, argv, options, error)) {
    std::fprintf(stderr, "vqregsvr: %s\n%s\n", error.c_str(), kUsage);
    return kBadArguments;
  }
  if (options.help) {
    std::printf("%s\n", kUsage);
    return std::fflush(stdout) == 0 ? kSuccess : kBadArguments;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqregsvr: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vqregsvr: the library threw an exception\n");
  }
  return kEntryFailed;
}
